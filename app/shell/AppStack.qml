import QtQuick
import QtQuick.Controls

// StackView's push and pop take JavaScript arguments that C++ cannot pass; these plain
// functions are what the navigation service calls.
StackView {
    function pushScreen(url, params) {
        return push(url, params)
    }
    function popScreen() {
        return pop()
    }
    function replaceAllScreens(url, params) {
        clear(StackView.Immediate)
        return push(url, params, StackView.Immediate)
    }
}
