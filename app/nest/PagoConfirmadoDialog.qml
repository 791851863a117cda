import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yemaro

// The new payment hash, shortened; both buttons go on to the basket list. It stays until
// one of them is pressed: the hash is already stored, so nothing is lost either way.
AppDialog {
    id: dialog
    objectName: "pagoConfirmadoDialog"
    property string text
    property string hashCorto
    closePolicy: Popup.NoAutoClose

    contentItem: ColumnLayout {
        spacing: 12
        Label {
            Layout.fillWidth: true
            text: dialog.text
            color: Theme.white
            wrapMode: Text.Wrap
        }
        Label {
            objectName: "hashCortoLabel"
            Layout.alignment: Qt.AlignHCenter
            text: dialog.hashCorto
            color: Theme.white
            font.bold: true
        }
    }
    footer: DialogButtonBox {
        background: null
        DialogButton {
            objectName: "continuarSinCopiarButton"
            text: qsTr("Continuar sin copiar")
            textColor: Theme.white
            onClicked: dialog.finishWith("continuar")
        }
        DialogButton {
            objectName: "copiarYContinuarButton"
            text: qsTr("Copiar y continuar")
            onClicked: dialog.finishWith("copiar")
        }
    }
}
