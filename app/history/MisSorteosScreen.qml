import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Yemaro

// "Mis sorteos": the wallet's entries and their results, newest first, under the totals and
// the paid hashes not used yet (to enter a basket with, or to refund) and the payments still
// being resolved. Everything it shows comes from MisSorteosScreenState.
Page {
    id: page
    objectName: "MisSorteosScreen"
    background: Rectangle { color: Theme.black }

    required property string rpcUrl
    required property string contractAddress
    required property string contractAbi
    required property string publicAddress
    required property string userId
    required property string userIdSignature
    required property int chainId

    MisSorteosScreenState {
        id: sorteos
        objectName: "misSorteosState"
        rpcUrl: page.rpcUrl
        contractAddress: page.contractAddress
        contractAbi: page.contractAbi
        publicAddress: page.publicAddress
        userId: page.userId
        userIdSignature: page.userIdSignature
        chainId: page.chainId
    }

    header: ToolBar {
        Material.background: Theme.black
        implicitHeight: Math.max(back.implicitHeight, titles.implicitHeight) + 8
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
            anchors.centerIn: parent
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
                text: qsTr("Mis sorteos")
                color: Theme.white
                font.pixelSize: 16
            }
        }
        IconButton {
            objectName: "actualizarButton"
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            glyph: "⟳"
            tip: qsTr("Actualizar")
            glyphColor: Theme.white
            enabled: !sorteos.cargando
            onClicked: sorteos.actualizar()
        }
    }

    ListView {
        id: lista
        objectName: "sorteosList"
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        clip: true
        model: sorteos.sorteos
        reuseItems: true
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

        header: ColumnLayout {
            width: lista.width
            spacing: 8

            Label {
                objectName: "avisoLabel"
                Layout.fillWidth: true
                visible: sorteos.aviso !== ""
                text: sorteos.aviso
                color: Theme.orange
                wrapMode: Text.Wrap
            }

            Button {
                objectName: "reintentarButton"
                Layout.alignment: Qt.AlignHCenter
                visible: sorteos.lecturaFallida && !sorteos.cargando
                font.capitalization: Font.MixedCase
                text: qsTr("Reintentar")
                onClicked: sorteos.actualizar()
                Material.background: Theme.yellow
                Material.foreground: Theme.black
            }

            Button {
                objectName: "volverALeerButton"
                Layout.alignment: Qt.AlignHCenter
                font.capitalization: Font.MixedCase
                text: qsTr("Volver a leer desde la blockchain")
                Accessible.name: text
                enabled: !sorteos.cargando
                onClicked: sorteos.volverALeer()
                Material.background: Theme.blueAccent
                Material.foreground: Theme.white
            }

            Label {
                objectName: "progresoLabel"
                Layout.fillWidth: true
                visible: sorteos.progreso !== "" && lista.count > 0
                text: sorteos.progreso
                color: Theme.grey
                wrapMode: Text.Wrap
            }

            GridLayout {
                objectName: "totales"
                Layout.fillWidth: true
                visible: lista.count > 0 || sorteos.acreditadoVisible
                columns: 4
                columnSpacing: 12
                Repeater {
                    model: [
                        { nombre: qsTr("Pagado"), valor: sorteos.totalPagado },
                        { nombre: qsTr("Ganado"), valor: sorteos.totalGanado },
                        { nombre: qsTr("Reembolsado"), valor: sorteos.totalReembolsado },
                        { nombre: qsTr("Por retirar"), valor: sorteos.totalPorRetirar }
                    ]
                    ColumnLayout {
                        required property var modelData
                        Layout.fillWidth: true
                        spacing: 0
                        Accessible.role: Accessible.StaticText
                        Accessible.name: modelData.nombre + ": " + modelData.valor
                        Label {
                            text: modelData.nombre
                            color: Theme.grey
                            font.pixelSize: 12
                            Accessible.ignored: true
                        }
                        Label {
                            text: modelData.valor
                            color: Theme.white
                            font.bold: true
                            Accessible.ignored: true
                        }
                    }
                }
            }

            RowLayout {
                objectName: "acreditadoRow"
                Layout.fillWidth: true
                visible: sorteos.acreditadoVisible
                Label {
                    Layout.fillWidth: true
                    text: sorteos.acreditadoTexto
                    color: Theme.white
                    wrapMode: Text.Wrap
                }
                Button {
                    objectName: "retirarButton"
                    font.capitalization: Font.MixedCase
                    text: qsTr("Retirar")
                    enabled: !sorteos.retirando
                    onClicked: sorteos.retirar()
                    Material.background: Theme.green
                    Material.foreground: Theme.white
                }
            }

            Repeater {
                model: sorteos.hashes
                RowLayout {
                    required property var modelData
                    required property int index
                    objectName: "hashSinUsar" + index
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: qsTr("🎟️ Hash pagado sin usar: %1").arg(modelData.texto)
                        color: Theme.white
                        wrapMode: Text.Wrap
                    }
                    Button {
                        objectName: "entrarHashButton"
                        font.capitalization: Font.MixedCase
                        text: qsTr("Entrar")
                        onClicked: sorteos.entrarConHash(modelData.nido, modelData.hash)
                        Material.background: Theme.yellow
                        Material.foreground: Theme.black
                    }
                    Button {
                        objectName: "reembolsarHashButton"
                        font.capitalization: Font.MixedCase
                        text: qsTr("Reembolsar")
                        Accessible.name: qsTr("Reembolsar Hash %1").arg(modelData.texto)
                        enabled: !sorteos.reembolsando
                        onClicked: sorteos.reembolsar(modelData.nido, modelData.hash)
                        Material.background: Theme.orange
                        Material.foreground: Theme.black
                    }
                }
            }

            Repeater {
                model: sorteos.pendientes
                RowLayout {
                    required property var modelData
                    required property int index
                    objectName: "pagoPendiente" + index
                    Layout.fillWidth: true
                    Label {
                        Layout.fillWidth: true
                        text: modelData.texto
                        color: Theme.white
                        wrapMode: Text.Wrap
                    }
                    Button {
                        flat: true
                        visible: modelData.enlace !== ""
                        font.capitalization: Font.MixedCase
                        text: qsTr("Ver en el explorador")
                        Material.foreground: Theme.blueAccent
                        onClicked: sorteos.abrirEnlace(modelData.enlace)
                    }
                }
            }

            Label {
                objectName: "vacioLabel"
                Layout.fillWidth: true
                visible: lista.count === 0 && text !== ""
                text: sorteos.progreso !== "" ? sorteos.progreso : sorteos.vacioTexto
                color: Theme.grey
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
            }
            Item { Layout.preferredHeight: 4 }
        }

        delegate: FilaSorteo {
            width: lista.width
            ocupado: sorteos.empujando
            onAbrir: (index) => sorteos.abrirSorteo(index)
            onAbrirEnlace: (enlace) => sorteos.abrirEnlace(enlace)
            onEmpujar: (index, accion) => sorteos.empujar(index, accion)
        }
    }
}
