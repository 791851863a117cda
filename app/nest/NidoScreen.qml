import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Controls.Material
import Yemaro

// The nest screen's frame; its wallet, balance and nests arrive with the nest screen work.
Page {
    id: page
    objectName: "NidoScreen"
    background: Rectangle { color: Theme.black }

    header: ToolBar {
        Material.background: Theme.black
        RowLayout {
            anchors.fill: parent
            ToolButton {
                objectName: "backButton"
                text: "←"
                visible: Shell.canGoBack
                ToolTip.text: "Volver"
                Accessible.name: "Volver"
                onClicked: Shell.navigation.requestBack()
            }
            Label {
                Layout.fillWidth: true
                text: "Nidos"
                color: Theme.yellow
                font.pixelSize: 20
                font.bold: true
            }
        }
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: parent.width - 32
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: "Ver reglas del juego"
            onClicked: reglas.open()
        }
    }

    ReglasJuegoDialog {
        id: reglas
        objectName: "reglasDialog"
    }
}
