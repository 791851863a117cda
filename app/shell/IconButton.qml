import QtQuick
import QtQuick.Controls
import Yemaro

// A small button showing a glyph; its tooltip is also its accessible name. It is a Tab stop
// like any other button and shows the same ring while focused from the keyboard.
ToolButton {
    id: button
    property string glyph
    property string tip
    property color glyphColor: Theme.yellow
    // "copy" draws the copy symbol instead of a glyph.
    property string symbol: ""
    text: glyph
    focusPolicy: Qt.StrongFocus
    font.pixelSize: 18
    ToolTip.text: tip
    ToolTip.visible: (hovered || visualFocus) && tip.length > 0
    ToolTip.delay: 500
    Accessible.name: tip
    FocusMark { control: button }
    contentItem: Item {
        implicitWidth: Math.max(glyphLabel.implicitWidth, copyIcon.implicitWidth)
        implicitHeight: Math.max(glyphLabel.implicitHeight, copyIcon.implicitHeight)
        CopyIcon {
            id: copyIcon
            anchors.centerIn: parent
            visible: button.symbol === "copy"
            color: button.enabled ? button.glyphColor : Theme.grey
        }
        Label {
            id: glyphLabel
            anchors.centerIn: parent
            visible: button.symbol !== "copy"
            text: button.glyph
            color: button.enabled ? button.glyphColor : Theme.grey
            font.pixelSize: button.font.pixelSize
            Accessible.ignored: true
        }
    }
}
