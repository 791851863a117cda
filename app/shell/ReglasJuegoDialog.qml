import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yemaro

// The game's official rules. No state, nothing changes; the texts are fixed.
AppDialog {
    id: dialog
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 32, 520) : 400
    height: parent ? Math.min(parent.height - 32, implicitHeight) : 600
    defaultButton: entendido
    title: qsTr("Reglas Oficiales de Yemaro")

    readonly property var secciones: [
        { titulo: qsTr("📌 Cómo Jugar:\n"), items: [
            qsTr("1. Genera tu billetera blockchain (solo una vez)"),
            qsTr("2. Deposita BNB en tu dirección"),
            qsTr("3. Elige un nido con su monto de participación (ej: 0.01, 0.02 o 0.03 BNB)"),
            qsTr("4. Elige una canasta disponible"),
            qsTr("5. El contrato te asigna automáticamente un número aleatorio según tu posición al entrar"),
            qsTr("6. Espera el sorteo cuando la canasta se llene"),
            qsTr("7. El contrato elige al ganador de forma segura, íntegra e inmutable con el sistema VRF de un oráculo y reparte el premio")
        ] },
        { titulo: qsTr("🏆 Sistema de Premios:\n"), items: [
            qsTr("✅ 90% del bote para el ganador"),
            qsTr("✅ 10% para el fee del Desarrollador y el residuo del desarrollo del proyecto"),
            qsTr("✅ Premios distribuidos automáticamente por contrato inteligente"),
            qsTr("✅ Si ganas, recibes el pago directamente en tu dirección")
        ] },
        { titulo: qsTr("⏳ Temporizadores:\n"), items: [
            qsTr("✅ El primero y el segundo de 1 minuto con sus animaciones, son para dar un tiempo de confirmación de la red")
        ] },
        { titulo: qsTr("⚠️ Advertencias:\n"), items: [
            qsTr("✅ Yemaro NO almacena tu frase ni tu clave privada en servidores ni en ningún sitio, todo es local"),
            qsTr("✅ Las transacciones en blockchain son irreversibles"),
            qsTr("✅ Debes guardar tu frase de recuperación y clave privada para acceder a tus fondos fuera de la app"),
            qsTr("⚠️ Solo hay reembolso a los demás participantes si la dirección del ganador no acepta pagos.")
        ] }
    ]

    background: Rectangle {
        color: Theme.black
        radius: 15
        border.color: Theme.yellow
        border.width: 2
    }
    header: Label {
        text: dialog.title
        color: Theme.yellow
        font.pixelSize: 20
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        padding: 20
        bottomPadding: 8
    }

    contentItem: ScrollView {
        id: scroll
        objectName: "reglasScroll"
        contentWidth: availableWidth
        clip: true
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn

        ColumnLayout {
            width: scroll.availableWidth - 12
            spacing: 12
            Repeater {
                model: dialog.secciones
                ColumnLayout {
                    required property var modelData
                    Layout.fillWidth: true
                    spacing: 0
                    Label {
                        Layout.fillWidth: true
                        text: modelData.titulo
                        color: Theme.yellow
                        font.bold: true
                        font.pixelSize: 16
                        wrapMode: Text.Wrap
                    }
                    Label {
                        Layout.fillWidth: true
                        text: modelData.items.join("\n\n") + "\n"
                        color: Theme.white
                        font.pixelSize: 14
                        wrapMode: Text.Wrap
                    }
                }
            }
        }
    }

    footer: DialogButtonBox {
        background: null
        alignment: Qt.AlignRight
        DialogButton {
            id: entendido
            objectName: "entendidoButton"
            text: qsTr("Entendido")
            onClicked: dialog.close()
        }
    }
}
