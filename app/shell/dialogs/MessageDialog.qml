import QtQuick
import QtQuick.Controls
import Yemaro

AppDialog {
    id: dialog
    property string text
    defaultButton: aceptar

    contentItem: Label {
        text: dialog.text
        color: Theme.white
        wrapMode: Text.Wrap
    }
    footer: DialogButtonBox {
        background: null
        DialogButton {
            id: aceptar
            text: qsTr("Aceptar")
            onClicked: dialog.finishWith(true)
        }
    }
}
