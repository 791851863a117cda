import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Yemaro

// Credit, version, web address and rights notice; plain text, nothing to click.
ColumnLayout {
    spacing: 4
    Repeater {
        model: ShellTexts.footerLines
        Label {
            required property string modelData
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            text: modelData
            color: Theme.white
            font.pixelSize: 12
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }
}
