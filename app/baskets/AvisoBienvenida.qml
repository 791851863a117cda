import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Yemaro

// The welcome notice over the basket list's body: a dimmed backdrop that takes every tap,
// and a centred, scrollable box with the notices, the tick box and "Entendido".
Rectangle {
    id: aviso
    property real maxBoxWidth
    property real maxBoxHeight
    property bool noVolverAMostrar
    signal noVolverAMostrarToggled(bool value)
    signal entendido()

    color: "#B3000000"

    // Nothing under the notice reacts while it is shown.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        onWheel: wheel => wheel.accepted = true
    }

    Rectangle {
        id: box
        objectName: "avisoBienvenidaCaja"
        anchors.centerIn: parent
        width: aviso.maxBoxWidth
        height: Math.min(content.implicitHeight + 32, aviso.maxBoxHeight)
        color: Theme.black
        radius: 10
        border.color: Theme.yellow
        border.width: 1

        ScrollView {
            id: boxScroll
            anchors.fill: parent
            anchors.margins: 16
            contentWidth: availableWidth
            ScrollBar.vertical.policy: ScrollBar.AsNeeded

            ColumnLayout {
                id: content
                width: boxScroll.availableWidth
                spacing: 12

                Label {
                    Layout.fillWidth: true
                    text: qsTr("Avisos Importantes")
                    color: Theme.yellow
                    font.pixelSize: 18
                    font.bold: true
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                Label {
                    Layout.fillWidth: true
                    text: qsTr("❗ Si sales puedes usar tu Hash después; siempre que no elimines la app ni cambies la billetera actual.\n\n⚠️ Sugiero moderación con los clics de consultas a las canastas para que el Nodo no bloquee tu IP.\n\n✅ Hay reembolso bajo cierta condición. Lee las instrucciones.\n\n")
                    color: Theme.white
                    wrapMode: Text.Wrap
                }
                CheckBox {
                    objectName: "noVolverAMostrarCheckBox"
                    text: qsTr("No volver a mostrar")
                    checked: aviso.noVolverAMostrar
                    onToggled: aviso.noVolverAMostrarToggled(checked)
                }
                Button {
                    id: entendidoButton
                    objectName: "entendidoBienvenidaButton"
                    font.capitalization: Font.MixedCase
                    Layout.alignment: Qt.AlignHCenter
                    text: qsTr("Entendido")
                    Material.background: Theme.yellow
                    Material.foreground: Theme.black
                    onClicked: aviso.entendido()
                }
            }
        }
    }
}
