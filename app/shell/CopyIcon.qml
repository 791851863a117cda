import QtQuick
import Yemaro

// Two overlapping sheets, the usual copy symbol, drawn so it needs no icon font.
Item {
    property color color: Theme.yellow
    implicitWidth: 18
    implicitHeight: 18
    Rectangle {
        x: 0; y: 4; width: 12; height: 14; radius: 2
        color: "transparent"; border.color: parent.color; border.width: 2
    }
    Rectangle {
        x: 6; y: 0; width: 12; height: 14; radius: 2
        color: Theme.black; border.color: parent.color; border.width: 2
    }
}
