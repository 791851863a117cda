import QtQuick
import QtQuick.Controls
import Yemaro

// The basket entry's message: title and text in white on the colour it is given (a Theme
// colour name), "Aceptar", and, when asked for, one more action whose text it finishes with.
AppDialog {
    id: dialog
    property string text
    property string color: "blue"
    property string accionExtra: ""
    answer: null

    background: Rectangle {
        color: Theme[dialog.color]
        radius: 10
    }
    header: Label {
        text: dialog.title
        visible: text.length > 0
        color: Theme.white
        font.pixelSize: 18
        font.bold: true
        wrapMode: Text.Wrap
        padding: 20
        bottomPadding: 0
    }
    contentItem: Label {
        text: dialog.text
        color: Theme.white
        wrapMode: Text.Wrap
    }
    footer: DialogButtonBox {
        background: null
        DialogButton {
            objectName: "accionExtraButton"
            visible: dialog.accionExtra.length > 0
            text: dialog.accionExtra
            textColor: Theme.white
            onClicked: dialog.finishWith(dialog.accionExtra)
        }
        DialogButton {
            objectName: "aceptarButton"
            text: qsTr("Aceptar")
            textColor: Theme.white
            onClicked: dialog.finishWith(true)
        }
    }
}
