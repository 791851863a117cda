import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Yemaro

// One entry of "Mis sorteos": basket, round, number, stake and date, the round's state with
// its result amount, the calls anyone may make for a round held up, and its page on the
// chain's explorer where the chain has one. A waiting or drawing entry opens its draw.
ItemDelegate {
    id: fila
    required property int index
    required property string titulo
    required property string detalle
    required property string estadoTexto
    required property bool enCurso
    required property string enlace
    // One map per call the round's state allows: accion (its number), nombre (its text).
    required property var acciones
    // A call for some round is under way: the buttons wait for it.
    property bool ocupado: false

    signal abrir(int index)
    signal abrirEnlace(string enlace)
    signal empujar(int index, int accion)

    objectName: "filaSorteo" + index
    hoverEnabled: enCurso
    enabled: true
    text: titulo + ". " + estadoTexto
    Accessible.name: text
    Accessible.description: detalle
    onClicked: if (enCurso) abrir(index)

    background: Rectangle {
        color: fila.enCurso && fila.hovered ? "#1E1E1E" : Theme.background
        border.color: fila.enCurso ? Theme.yellow : "#333333"
        radius: 6
    }

    contentItem: ColumnLayout {
        spacing: 2
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: fila.titulo
                color: Theme.white
                font.bold: true
                Accessible.ignored: true
            }
            Label {
                visible: fila.enCurso
                text: qsTr("Ver sorteo ›")
                color: Theme.yellow
                Accessible.ignored: true
            }
        }
        Label {
            Layout.fillWidth: true
            text: fila.detalle
            color: Theme.grey
            font.pixelSize: 12
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
        Label {
            Layout.fillWidth: true
            text: fila.estadoTexto
            color: fila.enCurso ? Theme.yellow : Theme.white
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
        // Built only for a round held up: a thousand rows scroll without them.
        Loader {
            active: fila.acciones.length > 0
            visible: active
            Layout.fillWidth: true
            sourceComponent: Flow {
                spacing: 8
                Repeater {
                    model: fila.acciones
                    Button {
                        required property var modelData
                        objectName: "accionRonda" + modelData.accion
                        font.capitalization: Font.MixedCase
                        text: modelData.nombre
                        Accessible.name: modelData.nombre + ": " + fila.titulo
                        enabled: !fila.ocupado
                        onClicked: fila.empujar(fila.index, modelData.accion)
                        Material.background: Theme.orange
                        Material.foreground: Theme.black
                    }
                }
            }
        }
        // Built only where the chain has an explorer: a thousand rows scroll without them.
        Loader {
            active: fila.enlace !== ""
            visible: active
            sourceComponent: Button {
                objectName: "enlaceExplorador"
                flat: true
                font.capitalization: Font.MixedCase
                text: qsTr("Ver en el explorador")
                Accessible.name: qsTr("Ver en el explorador: %1").arg(fila.titulo)
                Material.foreground: Theme.blueAccent
                onClicked: fila.abrirEnlace(fila.enlace)
            }
        }
    }
}
