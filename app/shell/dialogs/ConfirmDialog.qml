import QtQuick
import QtQuick.Controls
import Yemaro

AppDialog {
    id: dialog
    property string text
    property string confirmText: "Aceptar"
    property string cancelText: "Cancelar"
    answer: false
    defaultButton: confirmButton

    contentItem: Label {
        text: dialog.text
        color: Theme.white
        wrapMode: Text.Wrap
    }
    footer: DialogButtonBox {
        background: null
        DialogButton {
            text: dialog.cancelText
            textColor: Theme.white
            onClicked: dialog.finishWith(false)
        }
        DialogButton {
            id: confirmButton
            text: dialog.confirmText
            onClicked: dialog.finishWith(true)
        }
    }
}
