import QtQuick
import QtQuick.Controls
import Yemaro

AppDialog {
    id: dialog
    property string text
    property string confirmText: qsTr("Aceptar")
    property string cancelText: qsTr("Cancelar")
    // A confirmation that gives something up ("Salir") shows its button in red.
    property bool destructive: false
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
            textColor: dialog.destructive ? Theme.red : Theme.yellow
            onClicked: dialog.finishWith(true)
        }
    }
}
