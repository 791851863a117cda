import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yemaro

// Shown while long chain work runs; only the operation closes it.
AppDialog {
    id: dialog
    property string text
    closePolicy: Popup.NoAutoClose

    contentItem: RowLayout {
        spacing: 16
        BusyIndicator {
            running: dialog.visible
            Accessible.name: qsTr("Cargando")
        }
        Label {
            Layout.fillWidth: true
            text: dialog.text
            color: Theme.white
            wrapMode: Text.Wrap
        }
    }
}
