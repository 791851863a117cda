import QtQuick
import QtQuick.Controls
import Yemaro

// A text button of the dialogs: yellow text, no fill, a ring while focused from the keyboard.
Button {
    id: button
    property color textColor: Theme.yellow
    flat: true
    contentItem: Label {
        text: button.text
        color: button.enabled ? button.textColor : Theme.grey
        font.bold: true
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        Accessible.ignored: true
    }
    FocusMark { control: button }
}
