import QtQuick
import QtQuick.Controls
import Yemaro

// A small button showing a glyph; its tooltip is also its accessible name.
ToolButton {
    id: button
    property string glyph
    property string tip
    property color glyphColor: Theme.yellow
    text: glyph
    font.pixelSize: 18
    ToolTip.text: tip
    ToolTip.visible: hovered && tip.length > 0
    ToolTip.delay: 500
    Accessible.name: tip
    contentItem: Label {
        text: button.glyph
        color: button.enabled ? button.glyphColor : Theme.grey
        font.pixelSize: button.font.pixelSize
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }
}
