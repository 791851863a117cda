import QtQuick
import Yemaro

// The ring a control shows while it has the keyboard focus from Tab.
Rectangle {
    objectName: "focusMark"
    property Item control
    anchors.fill: parent
    anchors.margins: -2
    radius: 6
    color: "transparent"
    border.color: Theme.yellow
    border.width: 2
    visible: control && control.visualFocus
}
