import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Yemaro

// The incubator: follows the draw of the basket just entered, from its filling through the
// two phases to the winner, then leaves for a fresh nest screen. Everything it shows comes
// from IncubadoraState.
Page {
    id: page
    objectName: "Incubadora"
    background: Rectangle { color: Theme.black }

    required property string rpcUrl
    required property string contractAddress
    required property string contractAbi
    required property int nido
    required property int canasta
    required property int numeroDeJugador
    // A block number: beyond the range of a QML int one day, exact as a double.
    required property double bloqueEntrada
    required property string publicAddress
    // The round the entry joined, from the entry's own receipt; 0 only where no round
    // exists yet (the screenshots' empty basket): the winner's log then names it.
    required property double ronda

    // Asked by the navigation before any way back; the incubator is never popped.
    readonly property QtObject backGuard: monitor

    IncubadoraState {
        id: monitor
        objectName: "incubadoraState"
        rpcUrl: page.rpcUrl
        contractAddress: page.contractAddress
        contractAbi: page.contractAbi
        nido: page.nido
        canasta: page.canasta
        numeroDeJugador: page.numeroDeJugador
        bloqueEntrada: page.bloqueEntrada
        publicAddress: page.publicAddress
        ronda: page.ronda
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
                    objectName: "incubadoraBackButton"
                    glyph: "←"
                    tip: qsTr("Volver")
                    glyphColor: Theme.white
                    onClicked: Shell.navigation.requestBack()
                }
                Label {
                    Layout.fillWidth: true
                    text: "🥚 Yemaro 🥚"
                    color: Theme.yellow
                    font.pixelSize: 20
                    font.bold: true
                }
            }
            Label {
                objectName: "nidoCanastaLabel"
                Layout.alignment: Qt.AlignHCenter
                Layout.bottomMargin: 4
                text: qsTr("Nido %1 - Canasta %2").arg(monitor.nido).arg(monitor.canasta)
                color: Theme.white
                font.pixelSize: 16
            }
        }
    }

    ScrollView {
        id: scroll
        objectName: "incubadoraScroll"
        anchors.fill: parent
        contentWidth: availableWidth
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        ColumnLayout {
            id: body
            width: Math.min(scroll.availableWidth - 32, 600)
            x: (scroll.availableWidth - width) / 2
            spacing: 16

            Item { Layout.preferredHeight: 4 }

            // 1. The state block: the first of these that applies.
            ColumnLayout {
                objectName: "bloqueFaseCargando"
                visible: monitor.bloqueEstado === IncubadoraState.FaseCargando
                Layout.fillWidth: true
                spacing: 12
                Label {
                    Layout.fillWidth: true
                    text: qsTr("⏱️ Cargando huevos en la incubadora: %1").arg(monitor.tiempoRestanteTexto)
                    color: Theme.yellow
                    font.pixelSize: 22
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                SectionBox {
                    RowLayout {
                        Layout.fillWidth: true
                        spacing: 8
                        Label { text: "⚠️"; font.pixelSize: 20; Accessible.ignored: true }
                        Label {
                            Layout.fillWidth: true
                            text: qsTr("Sorteo seguro, íntegro e inmutable con el Sistema VRF de un Oráculo. Revisa el contrato en la blockchain.")
                            color: Theme.white
                            wrapMode: Text.Wrap
                        }
                    }
                }
            }
            Label {
                objectName: "bloqueFaseBuscando"
                visible: monitor.bloqueEstado === IncubadoraState.FaseBuscando
                Layout.fillWidth: true
                text: qsTr("🕵️ Buscando huevo ganador: %1").arg(monitor.tiempoRestanteTexto)
                color: Theme.yellow
                font.pixelSize: 22
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            AnimacionHuevos {
                objectName: "animacionHuevos"
                visible: monitor.faseCargando || monitor.faseBuscando
                Layout.alignment: Qt.AlignHCenter
                animacion: monitor.animacion
            }
            Label {
                objectName: "bloqueGracias"
                visible: monitor.bloqueEstado === IncubadoraState.Gracias
                Layout.fillWidth: true
                text: qsTr("🙏 ¡Gracias por participar!")
                color: Theme.yellow
                font.pixelSize: 22
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
            ColumnLayout {
                objectName: "bloqueParticipantes"
                Layout.alignment: Qt.AlignHCenter
                visible: monitor.bloqueEstado === IncubadoraState.Participantes
                Layout.fillWidth: true
                spacing: 12
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 8
                    Label { text: "👥"; font.pixelSize: 24; Accessible.ignored: true }
                    Label {
                        objectName: "participantesLabel"
                        text: qsTr("Participantes %1/10").arg(monitor.participantes)
                        color: Theme.white
                        font.pixelSize: 22
                        font.bold: true
                    }
                }
                Button {
                    id: infoButton
                    objectName: "incubadoraInformacionButton"
                    font.capitalization: Font.MixedCase
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Mostrar información importante")
                    onClicked: monitor.mostrarInformacion()
                    Material.background: "#2196F3"
                    Material.foreground: Theme.white
                    contentItem: RowLayout {
                        spacing: 8
                        Label { text: "ℹ"; color: Theme.white; font.bold: true; Accessible.ignored: true }
                        Label { text: infoButton.text; color: Theme.white; Accessible.ignored: true }
                    }
                }
                Label {
                    objectName: "proximaActualizacionLabel"
                    visible: monitor.mostrarProximaActualizacion
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Próxima actualización en %1s").arg(monitor.segundosProximaConsulta)
                    color: Theme.grey
                    font.pixelSize: 12
                }
            }
            ColumnLayout {
                objectName: "bloqueEsperando"
                visible: monitor.bloqueEstado === IncubadoraState.EsperandoGanador
                Layout.fillWidth: true
                spacing: 8
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "⌛"
                    font.pixelSize: 40
                    Accessible.ignored: true
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("⏳ Esperando evento del ganador...")
                    color: Theme.white
                    font.pixelSize: 18
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("La blockchain todavía no ha reflejado el evento en el nodo.")
                    color: Theme.grey
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            // 2. The winner status, while the phases run or the winner is awaited.
            ColumnLayout {
                objectName: "estadoGanador"
                Layout.alignment: Qt.AlignHCenter
                visible: monitor.mostrarEstadoGanador
                Layout.fillWidth: true
                spacing: 4
                RowLayout {
                    visible: !monitor.ganadorRegistrado
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 8
                    Label { text: "⌛"; font.pixelSize: 20; Accessible.ignored: true }
                    Label {
                        text: qsTr("⏳ Esperando evento del ganador...")
                        color: Theme.white
                    }
                }
                ColumnLayout {
                    visible: monitor.ganadorConocido
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 4
                    RowLayout {
                        Layout.alignment: Qt.AlignHCenter
                        spacing: 8
                        Label { text: "🏆"; font.pixelSize: 20; Accessible.ignored: true }
                        Label {
                            text: qsTr("El ganador fue el Nº %1").arg(monitor.numeroGanador)
                            color: Theme.yellow
                            font.bold: true
                        }
                    }
                    Label {
                        Layout.alignment: Qt.AlignHCenter
                        text: monitor.direccionGanadorCorta
                        color: Theme.white
                    }
                }
            }

            // 3. What happened to the payments, when anything went wrong or came back.
            MensajePagos {
                objectName: "mensajePagos"
                visible: monitor.mensajePagoVisible
                titulo: monitor.mensajePagoTitulo
                texto: monitor.mensajePagoTexto
                reembolso: monitor.mensajePagoReembolso
            }

            // A round a deadline voided: the message above says why; the screen leaves.
            ColumnLayout {
                objectName: "bloqueAnulada"
                Layout.alignment: Qt.AlignHCenter
                visible: monitor.bloqueEstado === IncubadoraState.Anulada
                Layout.fillWidth: true
                spacing: 8
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("🧹 Limpiando incubadora...")
                    color: Theme.white
                    font.pixelSize: 16
                }
                Label {
                    objectName: "saliendoAnuladaLabel"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Saliendo en %n segundos", "", monitor.segundosSalida)
                    color: Theme.white
                }
            }
            // 4. The player's number.
            ColumnLayout {
                objectName: "bloqueTuNumero"
                Layout.alignment: Qt.AlignHCenter
                visible: !monitor.mostrandoGanador
                Layout.fillWidth: true
                spacing: 8
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("🎯 TU NÚMERO")
                    color: Theme.yellow
                    font.pixelSize: 18
                    font.bold: true
                }
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: Math.max(160, miNumero.implicitWidth + 48)
                    implicitHeight: miNumero.implicitHeight + 24
                    color: "transparent"
                    radius: 16
                    border.color: Theme.yellow
                    border.width: 2
                    Label {
                        id: miNumero
                        objectName: "miNumeroLabel"
                        anchors.centerIn: parent
                        text: monitor.miNumero
                        color: Theme.white
                        font.pixelSize: 64
                        font.bold: true
                    }
                }
                Item { Layout.preferredHeight: 8 }
                Footer { Layout.fillWidth: true }
            }

            // 5. The winner and the way out.
            ColumnLayout {
                objectName: "bloqueGanador"
                Layout.alignment: Qt.AlignHCenter
                visible: monitor.mostrandoGanador
                Layout.fillWidth: true
                spacing: 8
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("🏆 GANADOR")
                    color: Theme.yellow
                    font.pixelSize: 18
                    font.bold: true
                }
                Rectangle {
                    Layout.alignment: Qt.AlignHCenter
                    implicitWidth: Math.max(220, ganadorColumn.implicitWidth + 48)
                    implicitHeight: ganadorColumn.implicitHeight + 24
                    color: "transparent"
                    radius: 16
                    border.color: Theme.yellow
                    border.width: 2
                    ColumnLayout {
                        id: ganadorColumn
                        anchors.centerIn: parent
                        spacing: 4
                        Label {
                            objectName: "numeroGanadorLabel"
                            Layout.alignment: Qt.AlignHCenter
                            text: monitor.numeroGanador
                            color: Theme.white
                            font.pixelSize: 48
                            font.bold: true
                        }
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            text: monitor.direccionGanadorCorta
                            color: Theme.white
                        }
                        Label {
                            Layout.alignment: Qt.AlignHCenter
                            text: qsTr("¡FELICIDADES!")
                            color: Theme.yellow
                            font.pixelSize: 20
                            font.bold: true
                        }
                    }
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 16
                    text: "🧼"
                    font.pixelSize: 36
                    Accessible.ignored: true
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("🧹 Limpiando incubadora...")
                    color: Theme.white
                    font.pixelSize: 16
                }
                Label {
                    objectName: "saliendoLabel"
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Saliendo en %n segundos", "", monitor.segundosSalida)
                    color: Theme.white
                }
            }

            Item { Layout.preferredHeight: 16 }
        }
    }

    // Over the body (the header stays visible) until the player has read it.
    AvisoParticipando {
        objectName: "avisoParticipando"
        anchors.fill: parent
        visible: monitor.mostrarMensaje
        noMostrar: monitor.noMostrarMensaje
        onNoMostrarToggled: value => monitor.noMostrarMensaje = value
        onEntendido: monitor.entendido()
    }
}
