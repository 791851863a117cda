import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yemaro

// The terms and conditions, to read; closing it changes nothing.
AppDialog {
    id: dialog
    parent: Overlay.overlay
    x: 20
    y: 20
    width: parent ? parent.width - 40 : 400
    height: parent ? parent.height - 40 : 600
    padding: 16
    defaultButton: cerrar

    background: Rectangle {
        color: Theme.black
        radius: 10
        border.color: Theme.white
        border.width: 1
    }

    contentItem: ScrollView {
        id: scroll
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            width: scroll.availableWidth
            spacing: 16

            Label {
                objectName: "terminosText"
                Layout.fillWidth: true
                text: ShellTexts.terminos
                color: Theme.white
                font.pixelSize: 14
                lineHeight: 1.4
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
                textFormat: Text.PlainText
            }

            Button {
                id: cerrar
                objectName: "cerrarTerminosButton"
                Layout.alignment: Qt.AlignHCenter
                text: qsTr("Cerrar")
                flat: true
                onClicked: dialog.close()
                FocusMark { control: cerrar }
                contentItem: Label {
                    text: cerrar.text
                    color: Theme.yellow
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    Accessible.ignored: true
                }
                background: Rectangle {
                    implicitWidth: 120
                    implicitHeight: 40
                    color: "transparent"
                    radius: 8
                    border.color: Theme.white
                    border.width: 1
                }
            }
        }
    }
}
