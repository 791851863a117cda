import QtQuick
import QtQuick.Controls
import Yemaro

// A small button showing a glyph; its tooltip is also its accessible name.
ToolButton {
    id: button
    property string glyph
    property string tip
    property color glyphColor: Theme.yellow
    // "copy" draws the copy symbol instead of a glyph.
    property string symbol: ""
    text: glyph
    font.pixelSize: 18
    ToolTip.text: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 500
    Accessible.name: tip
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
