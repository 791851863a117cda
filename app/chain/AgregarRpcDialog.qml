import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yemaro

// The add-endpoint dialog. Its two fields are the state's texts, so they survive a tap
// outside; "Guardar" closes it only once the state has added the endpoint, after asking the
// node for its chain.
AppDialog {
    id: dialog
    required property RpcSelection rpc
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 32, 420) : 380
    title: qsTr("Agregar RPC")
    defaultButton: guardar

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
        padding: 20
        bottomPadding: 0
    }

    contentItem: GridLayout {
        columns: 2
        columnSpacing: 12
        Label { text: qsTr("URL:"); color: Theme.white }
        TextField {
            objectName: "rpcUrlField"
            Layout.fillWidth: true
            placeholderText: "https://..."
            text: dialog.rpc.rpcUrlText
            onTextEdited: dialog.rpc.rpcUrlText = text
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            Accessible.name: qsTr("URL:")
        }
        Label { text: qsTr("ChainID:"); color: Theme.white }
        TextField {
            objectName: "chainIdField"
            Layout.fillWidth: true
            placeholderText: "56"
            text: dialog.rpc.chainIdText
            onTextEdited: dialog.rpc.chainIdText = text
            inputMethodHints: Qt.ImhDigitsOnly
            Accessible.name: qsTr("ChainID:")
        }
    }

    footer: DialogButtonBox {
        background: null
        DialogButton {
            text: qsTr("Cancelar")
            textColor: Theme.white
            onClicked: {
                dialog.rpc.rpcUrlText = ""
                dialog.rpc.chainIdText = ""
                dialog.close()
            }
        }
        DialogButton {
            id: guardar
            objectName: "guardarRpcButton"
            text: dialog.rpc.checkingRpc ? qsTr("Comprobando red…") : qsTr("Guardar")
            enabled: !dialog.rpc.checkingRpc
            onClicked: dialog.rpc._guardarRpc()
        }
    }

    Connections {
        target: dialog.rpc
        function onRpcAgregado() { dialog.close() }
    }
}
