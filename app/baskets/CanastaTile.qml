import QtQuick
import QtQuick.Controls
import Yemaro

// One basket: its number, its fill ("3/10") and its label; the border carries its state.
// Every tile can be tapped, a finished one too.
AbstractButton {
    id: tile
    property int numero
    property string relleno
    property string etiqueta
    property color colorBorde: Theme.green
    property color colorRelleno: Theme.white

    objectName: "canasta" + numero
    text: qsTr("Canasta %1").arg(numero)
    implicitHeight: 96
    implicitWidth: 72
    hoverEnabled: true
    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.description: relleno

    background: Rectangle {
        color: tile.down ? "#1FFFFFFF" : (tile.hovered ? "#0FFFFFFF" : "transparent")
        radius: 8
        border.color: tile.colorBorde
        border.width: tile.visualFocus ? 3 : 2
    }
    contentItem: Column {
        spacing: 2
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: tile.numero
            color: Theme.white
            font.pixelSize: 20
            font.bold: true
            Accessible.ignored: true
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: tile.relleno
            color: tile.colorRelleno
            font.pixelSize: 15
            Accessible.ignored: true
        }
        Label {
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: tile.etiqueta
            color: Theme.white
            font.pixelSize: 12
            elide: Text.ElideRight
            Accessible.ignored: true
        }
    }
}
