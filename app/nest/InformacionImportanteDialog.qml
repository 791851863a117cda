import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yemaro

// What to know before paying an entry.
AppDialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 32, 520) : 400
    height: parent ? Math.min(parent.height - 32, implicitHeight) : 600
    title: qsTr("⚠️ Información importante")
    defaultButton: cerrar

    background: Rectangle {
        color: Theme.black
        radius: 10
        border.color: Theme.white
        border.width: 1
    }
    header: Label {
        text: dialog.title
        color: Theme.yellow
        font.pixelSize: 18
        font.bold: true
        wrapMode: Text.Wrap
        padding: 20
        bottomPadding: 8
    }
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
                qsTr("💳 Si ves el mensaje que dice “Sigue en proceso, revísalo en un momento...”, no vuelvas a intentar pagar. Espera a que la operación sea confirmada por el contrato y recibida por la aplicación. Si al rato intentas pagar nuevamente, la aplicación te indicará si ya tienes un Hash disponible."),
                qsTr("🔒 Un Hash que aún no has usado solo se puede aprovechar mientras no borres los datos de la aplicación ni la desinstales."),
                qsTr("⏳ Algunas operaciones tardan un poco en aparecer en la aplicación, según la confirmación de la blockchain, la congestión de la red y el RPC que estés usando."),
                qsTr("🔍 Si un pago todavía no aparece como confirmado, puedes verificarlo en la lista de eventos del contrato: busca el evento “HashGenerado”."),
                qsTr("🌐 Si las actualizaciones son lentas o hay problemas de conexión, la causa puede ser el RPC seleccionado; prueba con otro RPC disponible."),
                qsTr("⚠️ Un problema, retraso o fallo temporal del RPC no significa que tu pago se haya perdido; las operaciones confirmadas quedan en la blockchain para siempre."),
                qsTr("🔄 Si tienes dudas sobre una operación, no repitas el pago de inmediato; espera y comprueba si ya fue procesada."),
                qsTr("🔒 Nunca compartas tu frase de recuperación ni tu clave privada: quien las tenga controla tu billetera y tus fondos.")
            ].join("\n\n")
        }
    }
    footer: DialogButtonBox {
        background: null
        DialogButton {
            id: cerrar
            objectName: "cerrarInformacionButton"
            text: qsTr("Cerrar")
            onClicked: dialog.close()
        }
    }
}
