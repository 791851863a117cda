import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yemaro

// The amount, the most the network fee can cost, and the warning that a payment cannot be
// undone. Only "Pagar" pays; a tap outside pays nothing.
AppDialog {
    id: dialog
    objectName: "confirmarPagoDialog"
    property string text
    property string comision
    property string advertencia
    answer: false

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            Layout.fillWidth: true
            text: dialog.text
            color: Theme.white
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "comisionRedLabel"
            Layout.fillWidth: true
            visible: text.length > 0
            text: dialog.comision
            color: Theme.white
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            text: dialog.advertencia
            color: Theme.yellow
            font.bold: true
            wrapMode: Text.Wrap
        }
    }
    footer: DialogButtonBox {
        background: null
        DialogButton {
            objectName: "cancelarPagoButton"
            text: qsTr("Cancelar")
            textColor: Theme.white
            onClicked: dialog.finishWith(false)
        }
        DialogButton {
            objectName: "confirmarPagoButton"
            text: qsTr("Pagar")
            onClicked: dialog.finishWith(true)
        }
    }
}
