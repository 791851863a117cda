import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yemaro

// A titled value with a copy button.
Rectangle {
    id: box
    property string title
    property string value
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
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: box.value
                color: Theme.white
                wrapMode: Text.WrapAtWordBoundaryOrAnywhere
                horizontalAlignment: Text.AlignJustify
            }
            IconButton {
                symbol: "copy"
                tip: qsTr("Copiar")
                onClicked: box.copyRequested(box.value)
            }
        }
    }
}
