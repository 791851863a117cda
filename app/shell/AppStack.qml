import QtQuick
import QtQuick.Controls

// StackView's push and pop take JavaScript arguments that C++ cannot pass; these plain
// functions are what the navigation service calls.
//
// A screen is built before it is pushed, a little between frames (an asynchronous
// incubation), so that the window keeps drawing while a page of a hundred controls comes
// together; it is pushed whole, so whatever looks at the stack sees a finished page. The
// requests are carried out in the order they came: a pop waits for the push before it.
StackView {
    id: stack

    // Requests not carried out yet, oldest first: a page to push or to replace every page
    // with (its url, params, and page once built), or {pop: true}.
    property var pending: []
    // The pages this stack built; StackView leaves a page it was given whole alive when it
    // is removed, so each is destroyed here once it has left the stack.
    property var built: []

    // Owns each page from its first object on: an item outside the window's tree, so an
    // unfinished page is neither drawn nor found, and not left to the garbage collector,
    // which could take it apart while the window itself is being torn down.
    readonly property Item nursery: Item {}

    function pushScreen(url, params) {
        build({ url: url, params: params || {}, replace: false, page: null, failed: false })
    }
    function popScreen() {
        pending.push({ pop: true })
        carryOut()
    }
    function replaceAllScreens(url, params) {
        // Nothing asked for before is seen any more.
        for (const request of pending) {
            request.cancelled = true
            if (request.page)
                request.page.destroy()
        }
        pending = []
        build({ url: url, params: params || {}, replace: true, page: null, failed: false })
    }

    // The page on top once the pending requests are carried out: the url of the last push
    // still being built, else the name (objectName) of the page on top now.
    function upcomingTop() {
        for (let i = pending.length - 1; i >= 0; --i) {
            const request = pending[i]
            if (request.failed || request.cancelled)
                continue
            if (request.pop)
                break
            return request.url.toString()
        }
        return currentItem ? currentItem.objectName : ""
    }

    function build(request) {
        pending.push(request)
        const component = Qt.createComponent(request.url, Component.Asynchronous)
        // Held by the request, so that neither is collected while the page is being built.
        request.component = component
        const incubate = () => {
            if (component.status === Component.Error) {
                console.warn(component.errorString())
                request.failed = true
                carryOut()
                return
            }
            if (component.status !== Component.Ready)
                return
            component.statusChanged.disconnect(incubate)
            // At the stack's size, so that its layout is done once, while it is built.
            const properties = Object.assign({ width: stack.width, height: stack.height }, request.params)
            const incubator = component.incubateObject(nursery, properties, Qt.Asynchronous)
            request.incubator = incubator
            const finished = () => {
                if (incubator.status === Component.Loading)
                    return
                if (incubator.status === Component.Ready) {
                    if (request.cancelled)
                        incubator.object.destroy()
                    else
                        request.page = incubator.object
                } else {
                    request.failed = true
                }
                carryOut()
            }
            if (incubator.status === Component.Loading)
                incubator.onStatusChanged = finished
            else
                finished()
        }
        if (component.status === Component.Loading)
            component.statusChanged.connect(incubate)
        else
            incubate()
    }

    // Carries out the oldest requests for as long as each is ready.
    function carryOut() {
        while (pending.length > 0) {
            const request = pending[0]
            if (!request.pop && !request.page && !request.failed)
                return
            pending.shift()
            // Behind a transition still running, at once: StackView leaves a page half way
            // out when a pop's transition interrupts a push's.
            if (request.pop) {
                if (depth > 1 && busy)
                    pop(StackView.Immediate)
                else if (depth > 1)
                    pop()
            } else if (request.page) {
                built.push(request.page)
                if (request.replace) {
                    clear(StackView.Immediate)
                    push(request.page, {}, StackView.Immediate)
                } else if (busy) {
                    push(request.page, {}, StackView.Immediate)
                } else {
                    push(request.page)
                }
            }
        }
        Qt.callLater(releaseRemoved)
    }

    function releaseRemoved() {
        if (busy)
            return
        const kept = []
        for (const page of built) {
            if (find(item => item === page))
                kept.push(page)
            else
                page.destroy()
        }
        built = kept
    }

    // Later, not at once: a pop's transition may not have begun when the depth changes.
    onBusyChanged: Qt.callLater(releaseRemoved)
    onDepthChanged: Qt.callLater(releaseRemoved)
}
