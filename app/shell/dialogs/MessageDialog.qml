import QtQuick
import QtQuick.Controls
import Yemaro

AppDialog {
    id: dialog
    property string text

    contentItem: Label {
        text: dialog.text
        color: Theme.white
        wrapMode: Text.Wrap
    }
    footer: DialogButtonBox {
        background: null
        DialogButton {
            text: "Aceptar"
            onClicked: dialog.finishWith(true)
        }
    }
}
