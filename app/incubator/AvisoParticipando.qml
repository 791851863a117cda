import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yemaro

// The notice that the entry stands even if the player leaves: a card over a dimmed body
// that stays until "Entendido".
Rectangle {
    id: aviso
    property bool noMostrar: false
    signal noMostrarToggled(bool value)
    signal entendido()

    color: "#B3000000"
    z: 10

    // Nothing under the card can be reached while it is up.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        id: card
        anchors.centerIn: parent
        width: aviso.width * 0.8
        height: Math.min(cardContent.implicitHeight + 32, aviso.height - 32)
        color: Theme.black
        radius: 12
        border.color: Theme.yellow
        border.width: 2

        ScrollView {
            id: cardScroll
            anchors.fill: parent
            anchors.margins: 16
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                id: cardContent
                width: cardScroll.availableWidth
                spacing: 12
                Label {
                    Layout.fillWidth: true
                    text: qsTr("⚠️ ¡Ya estás participando!")
                    color: Theme.yellow
                    font.pixelSize: 18
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("Ya estás participando aunque salgas de la App. Lee la información importante del botón ante cualquier duda.\n\nCuando se llene la canasta inician los temporizadores para dar oportunidad a la Blockchain.\n")
                    color: Theme.white
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignJustify
                }
                CheckBox {
                    id: noMostrarBox
                    objectName: "noMostrarCheckBox"
                    Layout.fillWidth: true
                    text: qsTr("No volver a mostrar")
                    checked: aviso.noMostrar
                    onToggled: aviso.noMostrarToggled(checked)
                }
                Button {
                    id: entendidoButton
                    objectName: "entendidoAvisoButton"
                    font.capitalization: Font.MixedCase
                    Layout.alignment: Qt.AlignHCenter
                    Layout.preferredWidth: 160
                    text: qsTr("Entendido")
                    onClicked: aviso.entendido()
                    contentItem: Label {
                        text: entendidoButton.text
                        color: Theme.black
                        font.bold: true
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        Accessible.ignored: true
                    }
                    background: Rectangle {
                        implicitHeight: 44
                        radius: 8
                        color: Theme.yellow
                    }
                }
            }
        }
    }
}
