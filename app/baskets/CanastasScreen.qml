import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Yemaro

// The basket list of one nest: balance, notice, quick instructions, the ten baskets and
// the one-time welcome notice. Everything it shows comes from CanastasScreenState.
Page {
    id: page
    objectName: "CanastasScreen"
    background: Rectangle { color: Theme.black }

    required property string rpcUrl
    required property string contractAddress
    required property string contractAbi
    required property string publicAddress
    required property int nido
    required property string userId
    required property string userIdSignature
    required property string hashPago
    required property int chainId

    // Every back request asks "¿Quieres salir?" first.
    readonly property QtObject backGuard: canastas

    CanastasScreenState {
        id: canastas
        objectName: "canastasState"
        rpcUrl: page.rpcUrl
        contractAddress: page.contractAddress
        contractAbi: page.contractAbi
        publicAddress: page.publicAddress
        nido: page.nido
        userId: page.userId
        userIdSignature: page.userIdSignature
        hashPago: page.hashPago
        chainId: page.chainId
    }

    header: ToolBar {
        Material.background: Theme.black
        implicitHeight: Math.max(back.implicitHeight, titles.implicitHeight * titles.scale) + 8
        IconButton {
            id: back
            objectName: "backButton"
            anchors.left: parent.left
            anchors.verticalCenter: parent.verticalCenter
            glyph: "←"
            tip: qsTr("Volver")
            glyphColor: Theme.white
            visible: Shell.canGoBack
            onClicked: Shell.navigation.requestBack()
        }
        ColumnLayout {
            id: titles
            readonly property real room: parent.width - 2 * (back.width + 4)
            anchors.centerIn: parent
            scale: Math.min(1, room / Math.max(1, implicitWidth))
            spacing: 0
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: "🎮🥚 Yemaro 🥚🎮"
                color: Theme.yellow
                font.pixelSize: 20
                font.bold: true
            }
            Label {
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Lista de Canastas")
                color: Theme.white
                font.pixelSize: 16
            }
            RowLayout {
                Layout.alignment: Qt.AlignHCenter
                Label {
                    objectName: "balanceLabel"
                    text: canastas.balanceText
                    color: Theme.white
                }
                IconButton {
                    objectName: "refrescarBalanceButton"
                    glyph: "⟳"
                    tip: qsTr("Refrescar Balance")
                    onClicked: canastas._fetchBalance()
                }
            }
        }
    }

    ScrollView {
        id: scroll
        objectName: "canastasScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        ColumnLayout {
            id: body
            width: Math.min(scroll.availableWidth - 32, 600)
            x: (scroll.availableWidth - width) / 2
            spacing: 16

            Item { Layout.preferredHeight: 4 }

            Label {
                objectName: "avisoFinalizado"
                Layout.fillWidth: true
                text: qsTr("⚠️ IMPORTANTE: si la canasta se muestra en rojo y dice \"Finalizado\", puedes entrar, ya que, las canastas se limpian al entrar por diseño del contrato. No hay servidores para actualizar en tiempo real.\n\n")
                color: Theme.white
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignJustify
            }

            InstruccionesRapidas {
                Layout.fillWidth: true
            }

            GridLayout {
                objectName: "canastasGrid"
                Layout.fillWidth: true
                columns: 4
                columnSpacing: 8
                rowSpacing: 8
                Repeater {
                    model: canastas.canastas
                    CanastaTile {
                        required property var modelData
                        Layout.fillWidth: true
                        Layout.preferredWidth: 1
                        numero: modelData.numero
                        relleno: modelData.relleno
                        etiqueta: modelData.etiqueta
                        colorBorde: Theme[modelData.colorBorde]
                        colorRelleno: Theme[modelData.colorRelleno]
                        onClicked: canastas._entrarCanasta(numero)
                    }
                }
            }

            Item { Layout.preferredHeight: 16 }
            Footer { Layout.fillWidth: true }
            Item { Layout.preferredHeight: 16 }
        }
    }

    AvisoBienvenida {
        objectName: "avisoBienvenida"
        anchors.fill: parent
        visible: canastas.mostrarMensajeBienvenida
        maxBoxWidth: page.width * 0.8
        maxBoxHeight: Math.min(page.height * 0.85, height - 16)
        noVolverAMostrar: canastas.noVolverAMostrar
        onNoVolverAMostrarToggled: value => canastas.setNoVolverAMostrar(value)
        onEntendido: canastas.entendido()
    }
}
