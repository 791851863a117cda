import QtQuick
import QtQuick.Layouts
import Yemaro

// The deposit address as a QR code that phone wallets scan.
QrCodeItem {
    objectName: "depositQrCode"
    Layout.alignment: Qt.AlignHCenter
    Layout.preferredWidth: 200
    Layout.preferredHeight: 200
    Accessible.role: Accessible.Graphic
    Accessible.name: qsTr("Código QR de la dirección")
}
