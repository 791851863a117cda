import QtQuick
import QtQuick.Controls
import Yemaro

// Base of every dialog: centred, modal, on black with a white border; whatever closes it
// reports `answer` through the request (null when dismissed). It takes the keyboard focus
// when it opens, so Escape closes it exactly when a tap outside would, Tab stays inside it,
// and Return presses `defaultButton` unless the focus is on another button.
Dialog {
    id: dialog
    property DialogRequest request
    property var answer: null
    property Item defaultButton: null

    anchors.centerIn: parent
    width: parent ? Math.min(parent.width - 40, 420) : 380
    modal: true
    focus: true
    Overlay.modal: Rectangle { color: "#B3000000" }
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    DialogKeys.defaultButton: dialog.defaultButton

    function finishWith(value) {
        dialog.answer = value
        dialog.close()
    }

    onClosed: if (request) request.finish(answer)

    background: Rectangle {
        color: Theme.black
        radius: 10
        border.color: Theme.white
        border.width: 1
    }
    header: Label {
        text: dialog.title
        visible: text.length > 0
        color: Theme.yellow
        font.pixelSize: 18
        font.bold: true
        wrapMode: Text.Wrap
        padding: 20
        bottomPadding: 0
    }
}
