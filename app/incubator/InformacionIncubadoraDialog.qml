import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yemaro

// What to know while a draw is being followed.
AppDialog {
    id: dialog
    title: qsTr("Información importante")
    height: parent ? Math.min(parent.height - 40, implicitHeight) : 600

    contentItem: ScrollView {
        id: scroll
        contentWidth: availableWidth
        clip: true
        Label {
            width: scroll.availableWidth
            color: Theme.white
            font.bold: true
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignJustify
            text: [
                qsTr("✅ Cuando el contador de participantes se llene, comienza el proceso del sorteo. Los temporizadores dan tiempo a la Blockchain para procesar las operaciones."),
                qsTr("✅ El ganador se detecta automáticamente mediante el evento de la Blockchain, y la información de espera cambia cuando llega el ganador."),
                qsTr("🔄 Como respaldo, la aplicación hace consultas periódicas por si tu RPC todavía no ha recibido el evento. Estas consultas son limitadas para no sobrecargar el nodo."),
                qsTr("⚠️ Si tu dispositivo tarda unos segundos más que otros en mostrar el ganador, no significa que haya un problema: cada dispositivo depende de la respuesta de su propio RPC y de la congestión de la red."),
                qsTr("🔒 La Blockchain y el contrato son la fuente de verdad del sorteo.")
            ].join("\n\n")
        }
    }
    footer: DialogButtonBox {
        background: null
        DialogButton {
            objectName: "cerrarInformacionIncubadoraButton"
            text: qsTr("Cerrar")
            onClicked: dialog.finishWith(true)
        }
    }
}
