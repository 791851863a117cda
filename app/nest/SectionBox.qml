import QtQuick
import QtQuick.Layouts
import Yemaro

// A white-bordered box around a column of content.
Rectangle {
    default property alias content: column.data
    Layout.fillWidth: true
    implicitHeight: column.implicitHeight + 24
    color: "transparent"
    radius: 8
    border.color: Theme.white
    border.width: 1
    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
    }
}
