import QtQuick
import QtQuick.Controls
import Yemaro

// A payment hash typed or pasted by the player. "Entrar" asks the nest state, which opens
// the basket list when the hash has the right form; otherwise the dialog stays open with the
// text as it is, so it can be corrected.
AppDialog {
    id: dialog
    objectName: "ingresarHashDialog"
    required property NidoScreenState state
    required property int nido
    property string hash

    contentItem: TextField {
        id: field
        objectName: "hashField"
        text: dialog.hash
        placeholderText: qsTr("Pega tu Hash aquí...")
        inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        selectByMouse: true
        Accessible.name: qsTr("Pega tu Hash aquí...")
    }
    footer: DialogButtonBox {
        background: null
        DialogButton {
            objectName: "cancelarHashButton"
            text: qsTr("Cancelar")
            textColor: Theme.white
            onClicked: dialog.finishWith(false)
        }
        DialogButton {
            objectName: "entrarHashButton"
            text: qsTr("Entrar")
            onClicked: if (dialog.state._entrarConHashIngresado(dialog.nido, field.text)) dialog.finishWith(true)
        }
    }
}
