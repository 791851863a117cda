import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yemaro

// Pick, add and delete JSON-RPC endpoints; every operation is the endpoint selection's.
ColumnLayout {
    id: panel
    required property RpcSelection rpc
    spacing: 10

    // The program's language sits with the other settings of this panel.
    LanguagePicker {
        Layout.fillWidth: true
    }

    Label {
        text: qsTr("Cambiar RPC")
        color: Theme.yellow
        font.pixelSize: 18
        font.bold: true
    }
    Label {
        Layout.fillWidth: true
        text: qsTr("⚠️ AVISO IMPORTANTE: la lista de RPCs oficiales de la BNB Chain no garantiza que siempre estén disponibles ni que no te puedan bloquear la IP. Si alguno falla o no está disponible, considera agregar uno tuyo o ajeno bajo tu propia responsabilidad.")
        color: Theme.white
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignJustify
    }
    Label {
        text: qsTr("Elegir RPC")
        color: Theme.white
    }
    ComboBox {
        id: picker
        objectName: "rpcPicker"
        Layout.fillWidth: true
        model: panel.rpc.rpcUrls
        currentIndex: panel.rpc.selectedRpcIndex
        displayText: currentIndex < 0 ? "" : currentText
        Accessible.name: qsTr("Elegir RPC")
        onActivated: index => panel.rpc._updateRpc(textAt(index), panel.rpc.chainIdOf(textAt(index)))
        delegate: ItemDelegate {
            required property string modelData
            required property int index
            width: picker.width
            text: modelData
            contentItem: Label {
                text: modelData
                elide: Text.ElideRight
                color: Theme.white
                Accessible.ignored: true
            }
        }
        contentItem: Label {
            leftPadding: 12
            text: picker.displayText
            elide: Text.ElideRight
            color: Theme.white
            verticalAlignment: Text.AlignVCenter
            Accessible.ignored: true
        }
    }
    // The switch's own text elides at the panel's width; a label beside it wraps.
    RowLayout {
        Layout.fillWidth: true
        Switch {
            objectName: "readCheckSwitch"
            checked: panel.rpc.readCheckEnabled
            Accessible.name: readCheckLabel.text
            onToggled: panel.rpc.readCheckEnabled = checked
        }
        Label {
            id: readCheckLabel
            Layout.fillWidth: true
            text: qsTr("Comprobar lo que dice la blockchain con nodos de otros operadores")
            color: Theme.white
            wrapMode: Text.Wrap
        }
    }
    Label {
        Layout.fillWidth: true
        text: qsTr("Tu dirección se envía a cada RPC consultado.")
        color: Theme.white
        wrapMode: Text.Wrap
    }
    Button {
        font.capitalization: Font.MixedCase
        objectName: "agregarRpcButton"
        text: qsTr("Agregar RPC")
        onClicked: agregar.open()
    }

    Label {
        visible: panel.rpc.addedRpcUrls.length > 0
        text: qsTr("RPCs agregados:")
        color: Theme.yellow
        font.bold: true
    }
    Repeater {
        model: panel.rpc.addedRpcUrls
        RowLayout {
            required property string modelData
            required property int index
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: modelData
                color: Theme.white
                elide: Text.ElideRight
            }
            IconButton {
                objectName: "eliminarRpc" + index
                glyph: "🗑"
                tip: qsTr("Eliminar RPC")
                glyphColor: Theme.error
                onClicked: panel.rpc._eliminarRpc(panel.rpc.builtInCount + index)
            }
        }
    }

    Label {
        text: qsTr("RPC actual")
        color: Theme.yellow
        font.bold: true
    }
    Label {
        visible: !panel.rpc.hasSelectedRpc
        text: qsTr("Ningún RPC seleccionado")
        color: Theme.white
    }
    SectionBox {
        visible: panel.rpc.hasSelectedRpc
        Label {
            Layout.fillWidth: true
            text: qsTr("URL: %1").arg(panel.rpc.selectedRpcUrl)
            color: Theme.white
            wrapMode: Text.WrapAnywhere
        }
        Label {
            text: qsTr("ChainID: %1").arg(panel.rpc.selectedRpcChainId)
            color: Theme.white
        }
    }

    AgregarRpcDialog {
        id: agregar
        objectName: "agregarRpcDialog"
        rpc: panel.rpc
    }
}
