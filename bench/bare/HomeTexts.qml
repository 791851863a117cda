import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts

// The second floor for bench/startup: the bare window drawing the home screen's own texts,
// colour emoji included, in the language measured; no translator, no state, no services.
Rectangle {
    id: root
    required property string lang
    readonly property var texts: lang === "en" ? english : spanish
    readonly property var spanish: ({
        tags: ["🎮 ¡Juego Blockchain Descentralizado!", "🏆 ¡90% para el ganador!", "¡¡Dale huevo!!"],
        entrar: "Entrar al juego",
        acepto: "Acepto los Términos y Condiciones",
        estado: "Debes aceptar los Términos y Condiciones para poder jugar",
        ver: "Ver Términos y Condiciones",
        footer: ["Creado por Yemaro Dev · Yemaro Labs", "Yemaro versión 2.5.0", "www.yemaro.app",
                 "© 2025 Yemaro. Todos los derechos reservados."]
    })
    readonly property var english: ({
        tags: ["🎮 A decentralized blockchain game!", "🏆 90% goes to the winner!", "Go crack it!!"],
        entrar: "Enter the game",
        acepto: "I accept the Terms and Conditions",
        estado: "You must accept the Terms and Conditions to play",
        ver: "View Terms and Conditions",
        footer: ["Made by Yemaro Dev · Yemaro Labs", "Yemaro version 2.5.0", "www.yemaro.app",
                 "© 2025 Yemaro. All rights reserved."]
    })
    color: "black"
    Material.theme: Material.Dark
    Material.accent: Material.Yellow

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 16
        spacing: 8
        Label {
            Layout.fillWidth: true
            text: "🥚 Yemaro 🥚"
            font.pixelSize: 36
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
        }
        Repeater {
            model: root.texts.tags
            Label {
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                font.pixelSize: 18
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: root.texts.entrar
        }
        CheckBox {
            Layout.alignment: Qt.AlignHCenter
            text: root.texts.acepto
        }
        Label {
            Layout.fillWidth: true
            text: root.texts.estado
            font.pixelSize: 13
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
        Button {
            Layout.alignment: Qt.AlignHCenter
            text: root.texts.ver
            flat: true
        }
        Item { Layout.fillHeight: true }
        Repeater {
            model: root.texts.footer
            Label {
                required property string modelData
                Layout.fillWidth: true
                text: modelData
                font.pixelSize: 12
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
