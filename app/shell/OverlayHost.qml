import QtQuick

// Hosts transient notifications above every screen. No screen posts to it directly; it is
// the outermost layer so that anything shown in it stays above the app.
Item {
    id: host
    default property alias content: appLayer.data
    readonly property Item overlayLayer: overlay

    Item {
        id: appLayer
        anchors.fill: parent
    }
    Item {
        id: overlay
        anchors.fill: parent
        z: 1000
    }
}
