import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yemaro

Page {
    id: page
    objectName: "HomeScreen"
    background: Rectangle { color: Theme.black }

    HomeScreenState {
        id: state
        objectName: "homeState"
    }

    // Built the first time it is asked for, from its file: a typed property or an inline
    // component would load the dialog's type, and every type of its dialog base, before the
    // first frame.
    property var terminos: null
    function verTerminos() {
        if (!terminos)
            terminos = Qt.createComponent("TerminosDialog.qml").createObject(page, { objectName: "terminosDialog" })
        terminos.open()
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 0

            Item { Layout.preferredHeight: 40 }

            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                text: "🥚 Yemaro 🥚"
                color: Theme.yellow
                font.pixelSize: 36
                font.bold: true
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Item { Layout.preferredHeight: 20 }

            Repeater {
                model: [qsTr("🎮 ¡Juego Blockchain Descentralizado!"), qsTr("🏆 ¡90% para el ganador!"), qsTr("¡¡Dale huevo!!")]
                Label {
                    required property string modelData
                    Layout.fillWidth: true
                    Layout.leftMargin: 16
                    Layout.rightMargin: 16
                    Layout.topMargin: 4
                    text: modelData
                    color: Theme.white
                    font.pixelSize: 18
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }

            Item { Layout.preferredHeight: 40 }

            Button {
                id: entrar
                objectName: "entrarButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.minimumWidth: 140
                Layout.maximumWidth: 250
                Layout.preferredWidth: 250
                Layout.minimumHeight: 50
                text: qsTr("Entrar al juego")
                enabled: state.terminosAceptados
                flat: true
                onClicked: state.entrarAlJuego()
                FocusMark { control: entrar }
                contentItem: Label {
                    text: entrar.text
                    color: entrar.enabled ? Theme.yellow : Theme.grey
                    font.pixelSize: 18
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    Accessible.ignored: true
                }
                background: Rectangle {
                    implicitHeight: 50
                    color: Theme.black
                    radius: 8
                    border.color: Theme.white
                    border.width: 1
                }
            }

            Item { Layout.preferredHeight: 24 }

            CheckBox {
                id: acepto
                objectName: "aceptoCheckBox"
                Layout.alignment: Qt.AlignHCenter
                Layout.maximumWidth: scroll.availableWidth - 32
                checked: state.terminosAceptados
                onToggled: state.setAceptaTerminos(checkState)
                text: qsTr("Acepto los Términos y Condiciones")
                indicator: Rectangle {
                    implicitWidth: 22
                    implicitHeight: 22
                    x: acepto.leftPadding
                    y: (acepto.height - height) / 2
                    radius: 3
                    color: acepto.checked ? Theme.yellow : Theme.white
                    Text {
                        anchors.centerIn: parent
                        text: "✓"
                        visible: acepto.checked
                        color: Theme.black
                        font.pixelSize: 16
                        font.bold: true
                        Accessible.ignored: true
                    }
                }
                contentItem: Label {
                    leftPadding: acepto.indicator.width + 10
                    text: acepto.text
                    color: Theme.white
                    font.pixelSize: 15
                    wrapMode: Text.Wrap
                    verticalAlignment: Text.AlignVCenter
                    Accessible.ignored: true
                }
            }

            Label {
                objectName: "estadoTerminos"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 6
                text: state.terminosAceptados ? qsTr("✅ Términos aceptados. Ya puedes entrar al juego.")
                                              : qsTr("Debes aceptar los Términos y Condiciones para poder jugar")
                color: state.terminosAceptados ? Theme.green : Theme.yellow
                font.pixelSize: 13
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Item { Layout.preferredHeight: 24 }

            Button {
                id: verTerminos
                objectName: "verTerminosButton"
                Layout.alignment: Qt.AlignHCenter
                Layout.preferredWidth: 250
                Layout.preferredHeight: 50
                text: qsTr("Ver Términos y Condiciones")
                flat: true
                onClicked: page.verTerminos()
                FocusMark { control: verTerminos }
                contentItem: Label {
                    text: verTerminos.text
                    color: Theme.yellow
                    font.pixelSize: 15
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    Accessible.ignored: true
                }
                background: Rectangle {
                    color: "transparent"
                    radius: 8
                    border.color: Theme.yellow
                    border.width: 1
                }
            }

            Item { Layout.preferredHeight: 60 }

            Footer {
                Layout.fillWidth: true
            }

            Item { Layout.preferredHeight: 20 }
        }
    }
}
