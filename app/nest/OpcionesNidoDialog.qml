import QtQuick
import QtQuick.Controls
import Yemaro

// What to do with a nest: enter a basket with a hash, or pay a new entry. A tap outside is
// the same as "Cancelar".
AppDialog {
    id: dialog
    objectName: "opcionesNidoDialog"
    property string text

    contentItem: Label {
        text: dialog.text
        color: Theme.white
        wrapMode: Text.Wrap
    }
    footer: DialogButtonBox {
        background: null
        DialogButton {
            objectName: "cancelarOpcionesButton"
            text: qsTr("Cancelar")
            textColor: Theme.white
            onClicked: dialog.finishWith("cancelar")
        }
        DialogButton {
            objectName: "entrarConHashButton"
            text: qsTr("Entrar con Hash")
            onClicked: dialog.finishWith("hash")
        }
        DialogButton {
            objectName: "pagarOpcionButton"
            text: qsTr("Pagar")
            onClicked: dialog.finishWith("pagar")
        }
    }
}
