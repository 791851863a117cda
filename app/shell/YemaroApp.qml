import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Yemaro

// The application: the dark theme with its colour scheme, the navigation stack with the
// home screen first, and the shell's UI services.
Rectangle {
    id: app
    color: Theme.black

    Material.theme: Material.Dark
    Material.primary: Theme.yellow
    Material.accent: Theme.yellow
    Material.foreground: Theme.white
    Material.background: Theme.black

    QmlNavigation {
        id: navigation
        objectName: "navigation"
        stack: stack
    }
    QmlDialogs {
        id: dialogs
        objectName: "dialogs"
        host: app
    }
    QmlMessageBar {
        id: messageBar
        objectName: "messageBar"
    }

    AppStack {
        id: stack
        objectName: "stack"
        anchors.fill: parent
        initialItem: HomeScreen {}
        focus: true
        Keys.onEscapePressed: navigation.requestBack()
        Keys.onBackPressed: navigation.requestBack()
    }

    // Above the dialogs and their dimmed backdrop, so a dialog's own messages are readable.
    // The overlay exists once the window does, hence no anchors to it.
    MessageBarView {
        bar: messageBar
        parent: app.Window.window ? Overlay.overlay : app
        z: 1000
        width: parent ? parent.width : 0
        y: parent ? parent.height - height : 0
    }
}
