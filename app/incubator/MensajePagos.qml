import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yemaro

// The draw's payment news: orange for the warnings, green for a refund.
Rectangle {
    id: box
    property string titulo
    property string texto
    property bool reembolso: false
    readonly property color tono: reembolso ? Theme.green : "#FF9800"

    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 24
    color: "transparent"
    radius: 8
    border.color: box.tono
    border.width: 2

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        Label {
            Layout.fillWidth: true
            text: box.titulo
            color: box.tono
            font.bold: true
            font.pixelSize: 16
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            text: box.texto
            color: Theme.white
            horizontalAlignment: Text.AlignJustify
            wrapMode: Text.Wrap
        }
    }
}
