import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Yemaro

// The nest screen: wallet, balance, contract, instructions, rules, endpoints and the three
// nests. Everything it shows comes from NidoScreenState.
Page {
    id: page
    objectName: "NidoScreen"
    background: Rectangle { color: Theme.black }

    NidoScreenState {
        id: nido
        objectName: "nidoState"
    }

    header: ToolBar {
        Material.background: Theme.black
        implicitHeight: headerColumn.implicitHeight + 8
        ColumnLayout {
            id: headerColumn
            anchors.left: parent.left
            anchors.right: parent.right
            spacing: 0
            RowLayout {
                Layout.fillWidth: true
                IconButton {
                    objectName: "backButton"
                    glyph: "←"
                    tip: qsTr("Volver")
                    glyphColor: Theme.white
                    visible: Shell.canGoBack
                    onClicked: Shell.navigation.requestBack()
                }
                Label {
                    Layout.fillWidth: true
                    Layout.leftMargin: Shell.canGoBack ? 0 : 16
                    text: "🥚 Yemaro 🥚"
                    color: Theme.yellow
                    font.pixelSize: 20
                    font.bold: true
                }
            }
            RowLayout {
                visible: nido.publicAddress.length > 0
                Layout.alignment: Qt.AlignHCenter
                Label {
                    objectName: "balanceLabel"
                    text: nido.balanceText
                    color: Theme.white
                }
                IconButton {
                    objectName: "refrescarBalanceButton"
                    glyph: "⟳"
                    tip: qsTr("Refrescar Balance")
                    onClicked: nido._fetchBalance()
                }
            }
            RowLayout {
                visible: nido.publicAddress.length > 0
                Layout.alignment: Qt.AlignHCenter
                Label {
                    text: qsTr("Contrato: %1").arg(nido.contractShort)
                    color: Theme.white
                }
                IconButton {
                    symbol: "copy"
                    tip: qsTr("Copiar contrato")
                    onClicked: nido.copiarContrato()
                }
            }
            // A draw the wallet is still in, found at start-up, or how its last one ended. Above
            // the body, not in it: the player comes back here from "Mis sorteos", at the foot of
            // the body, and the draw stays in view whatever the body is scrolled to.
            RowLayout {
                objectName: "sorteoEnCursoLine"
                Layout.fillWidth: true
                Layout.maximumWidth: 600
                Layout.alignment: Qt.AlignHCenter
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 4
                visible: nido.sorteoEnCurso.visible
                spacing: 8
                Label {
                    objectName: "sorteoEnCursoText"
                    Layout.fillWidth: true
                    text: nido.sorteoEnCurso.texto
                    color: Theme.yellow
                    font.bold: true
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "verSorteoButton"
                    font.capitalization: Font.MixedCase
                    text: qsTr("Ver sorteo")
                    visible: nido.sorteoEnCurso.enCurso
                    onClicked: nido.sorteoEnCurso.ver()
                    Material.background: Theme.yellow
                    Material.foreground: Theme.black
                }
            }
        }
    }

    ScrollView {
        id: scroll
        objectName: "nidoScroll"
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
                Layout.fillWidth: true
                text: qsTr("¡Disfruta mi juego blockchain! 🎉")
                color: Theme.white
                font.pixelSize: 18
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("Sigue estos pasos para comenzar:\n\n1. 🏦 Genera tu billetera blockchain\n2. 💰 Deposita fondos en tu dirección\n3. 🎮 Elige tu nido cripto\n4. 🏆 Juega y disfruta")
                color: Theme.white
                wrapMode: Text.Wrap
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("⚠️ ADVERTENCIA IMPORTANTE:\n\nCuando generes la billetera guarda muy bien tus 12 palabras y clave privada, ya que, si no lo haces, perderás todos tus fondos sin reclamo y nadie te puede ayudar a recuperarlos.")
                color: Theme.white
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignJustify
            }
            Label {
                Layout.fillWidth: true
                text: qsTr("⚠️ ADVERTENCIA IMPORTANTE: esto no es una billetera personal.")
                color: Theme.white
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignJustify
            }

            Button {

                font.capitalization: Font.MixedCase
                id: generar
                objectName: "generarButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.minimumWidth: 200
                text: qsTr("Generar Billetera Blockchain")
                enabled: nido.canGenerateWallet
                flat: true
                onClicked: nido.generateWallet()
                FocusMark { control: generar }
                contentItem: Label {
                    text: generar.text
                    color: generar.enabled ? Theme.yellow : Theme.grey
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    Accessible.ignored: true
                }
                background: Rectangle {
                    implicitHeight: 44
                    color: "transparent"
                    radius: 8
                    border.color: generar.enabled ? Theme.yellow : Theme.grey
                    border.width: 1
                }
            }

            ColumnLayout {
                objectName: "walletSection"
                visible: nido.walletGenerated
                Layout.fillWidth: true
                spacing: 12

                ProtectedInfoBox {
                    objectName: "mnemonicBox"
                    title: qsTr("12 Palabras de Recuperación:")
                    value: nido.mnemonic
                    shown: nido.showMnemonic
                    onToggleRequested: nido.alternarMnemonic()
                    onCopyRequested: v => nido._copySecretToClipboard(v)
                }
                ProtectedInfoBox {
                    objectName: "privateKeyBox"
                    title: qsTr("Clave Privada:")
                    value: nido.privateKey
                    shown: nido.showPrivateKey
                    onToggleRequested: nido.alternarPrivateKey()
                    onCopyRequested: v => nido._copySecretToClipboard(v)
                }
                InfoBox {
                    title: qsTr("Dirección Pública:")
                    value: nido.publicAddress
                    onCopyRequested: v => nido._copyToClipboard(v)
                }
                InfoBox {
                    title: qsTr("ID de Usuario:")
                    value: nido.userId
                    onCopyRequested: v => nido._copyToClipboard(v)
                }
                InfoBox {
                    title: qsTr("Firma del ID:")
                    value: nido.userIdSignature
                    onCopyRequested: v => nido._copyToClipboard(v)
                }

                SectionBox {
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Depositar")
                        color: Theme.yellow
                        font.bold: true
                        font.pixelSize: 16
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            Layout.fillWidth: true
                            text: nido.publicAddress
                            color: Theme.white
                            wrapMode: Text.WrapAnywhere
                            horizontalAlignment: Text.AlignHCenter
                        }
                        IconButton {
                            symbol: "copy"
                            tip: qsTr("Copiar dirección")
                            onClicked: nido._copyToClipboard(nido.publicAddress)
                        }
                    }
                    DepositQrCode { text: nido.publicAddress }
                }

                SectionBox {
                    Label {
                        text: qsTr("Cómo Retirar")
                        color: Theme.yellow
                        font.bold: true
                        font.pixelSize: 16
                    }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Tienes el control de tus 12 palabras y clave privada. Puedes usar cualquier billetera Web3 compatible con EVM (como MetaMask, Trust Wallet, etc.) para gestionar tus fondos.\n\nImporta tu clave privada o frase de recuperación en una billetera segura para retirar tus fondos cuando lo desees.")
                        color: Theme.white
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignJustify
                    }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("ADVERTENCIA")
                        color: "#F44336"
                        font.bold: true
                        horizontalAlignment: Text.AlignHCenter
                    }
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("Yemaro no se hace responsable por robo o pérdida de tus 12 palabras, clave privada ni de los recursos asociados a esta cuenta.\n\nTienes el control total de tus activos mientras guardes tu frase de recuperación y tu clave privada.\n\nYemaro no almacena nada de esto en ningún sitio, ni en servidores ni en servicios externos: todo queda local en la aplicación.\n\nEsta dirección se usa para pagar las entradas de los nidos y recibe la recompensa si ganas.\n\nGuarda tus ganancias en otra billetera personal.\n\n⚠️ No hay reclamos de ningún tipo.")
                        color: Theme.white
                        wrapMode: Text.Wrap
                        horizontalAlignment: Text.AlignJustify
                    }
                }
            }

            Button {

                font.capitalization: Font.MixedCase
                id: reglasButton
                objectName: "reglasButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Ver reglas del juego")
                flat: true
                onClicked: page.abrirReglas()
                FocusMark { control: reglasButton }
                contentItem: Label {
                    text: reglasButton.text
                    color: Theme.yellow
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    Accessible.ignored: true
                }
                background: Rectangle {
                    implicitHeight: 44
                    implicitWidth: 220
                    color: "transparent"
                    radius: 8
                    border.color: Theme.white
                    border.width: 1
                }
            }

            RpcSettingsPanel {
                objectName: "rpcPanel"
                Layout.fillWidth: true
                rpc: nido.rpc
            }

            Label {
                objectName: "avisoUnNodoLabel"
                Layout.fillWidth: true
                visible: text.length > 0
                text: nido.avisoUnNodo
                color: Theme.orange
                font.pixelSize: 13
                wrapMode: Text.WordWrap
                horizontalAlignment: Text.AlignHCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }

            Label {
                Layout.fillWidth: true
                text: qsTr("Selecciona tu Nido:")
                color: Theme.white
                font.pixelSize: 18
                horizontalAlignment: Text.AlignHCenter
            }

            Button {

                font.capitalization: Font.MixedCase
                id: infoButton
                objectName: "informacionButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Mostrar información importante")
                onClicked: page.abrirInformacion()
                Material.background: "#2196F3"
                Material.foreground: Theme.white
                contentItem: RowLayout {
                    spacing: 8
                    Label { text: "ℹ"; color: Theme.white; font.bold: true; Accessible.ignored: true }
                    Label { text: infoButton.text; color: Theme.white; Accessible.ignored: true }
                }
            }

            Repeater {
                model: nido.nestLabels
                Button {
                    font.capitalization: Font.MixedCase
                    id: nestButton
                    required property string modelData
                    required property int index
                    objectName: "nido" + (index + 1) + "Button"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 260
                    text: modelData
                    enabled: nido.walletGenerated
                    onClicked: nido._mostrarOpcionesNido(index + 1, nido.nestTitles[index])
                    Material.background: enabled ? Theme.yellow : "#424242"
                    Material.foreground: Theme.black
                }
            }

            Button {
                objectName: "misSorteosButton"
                font.capitalization: Font.MixedCase
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 260
                text: qsTr("Mis sorteos")
                enabled: nido.walletGenerated
                onClicked: nido.abrirMisSorteos()
                Material.background: enabled ? Theme.blue : "#424242"
                Material.foreground: Theme.white
            }

            Item { Layout.preferredHeight: 16 }
            Footer { Layout.fillWidth: true }
            Item { Layout.preferredHeight: 16 }
        }
    }

    // Built the first time each is asked for, not with the page.
    property ReglasJuegoDialog reglas: null
    property InformacionImportanteDialog informacion: null
    Component {
        id: reglasComponent
        ReglasJuegoDialog { objectName: "reglasDialog" }
    }
    Component {
        id: informacionComponent
        InformacionImportanteDialog { objectName: "informacionDialog" }
    }
    function abrirReglas() {
        if (!reglas)
            reglas = reglasComponent.createObject(page)
        reglas.open()
    }
    function abrirInformacion() {
        if (!informacion)
            informacion = informacionComponent.createObject(page)
        informacion.open()
    }
}
