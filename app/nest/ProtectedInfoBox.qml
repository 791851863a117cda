import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yemaro

// A secret: a lock until the player asks to see it, then the value and a copy button.
Rectangle {
    id: box
    property string title
    property string value
    property bool shown: false
    signal toggleRequested()
    signal copyRequested(string value)

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 24
    color: "transparent"
    radius: 8
    border.color: Theme.white
    border.width: 1

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 6
        Label {
            text: box.title
            color: Theme.white
            font.bold: true
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            visible: !box.shown
            text: "🔒"
            color: Theme.yellow
            font.pixelSize: 24
            Accessible.name: qsTr("Oculto")
        }
        Label {
            Layout.fillWidth: true
            visible: box.shown
            text: box.shown ? box.value : ""
            color: Theme.white
            wrapMode: Text.WrapAtWordBoundaryOrAnywhere
            horizontalAlignment: Text.AlignJustify
        }
        Button {
            font.capitalization: Font.MixedCase
            Layout.alignment: Qt.AlignHCenter
            text: box.shown ? qsTr("Ocultar") : qsTr("Ver")
            onClicked: box.toggleRequested()
        }
        IconButton {
            Layout.alignment: Qt.AlignHCenter
            visible: box.shown
            symbol: "copy"
            tip: qsTr("Copiar")
            onClicked: box.copyRequested(box.value)
        }
    }
}
