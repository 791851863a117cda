import QtQuick
import QtQuick.Controls
import Yemaro

Rectangle {
    id: view
    required property QmlMessageBar bar
    visible: bar.shown
    height: visible ? label.implicitHeight + 28 : 0
    color: "#323232"
    z: 500

    Label {
        id: label
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 14
        text: view.bar.text
        color: Theme.white
        wrapMode: Text.Wrap
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
    MouseArea {
        anchors.fill: parent
        onClicked: view.bar.dismiss()
    }
}
