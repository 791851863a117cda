import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

Rectangle {
    color: "black"
    Material.theme: Material.Dark
    Material.accent: Material.Yellow

    ColumnLayout {
        anchors.centerIn: parent
        spacing: 16
        Label {
            text: "Yemaro 2.5"
            font.pixelSize: 24
        }
        CheckBox {
            text: "Acepto los Términos y Condiciones"
        }
        Button {
            text: "Entrar al juego"
        }
    }
}
