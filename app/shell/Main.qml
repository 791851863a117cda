import QtQuick

// Outermost layer: the global overlay host, with the application inside it.
OverlayHost {
    id: root
    YemaroApp {
        anchors.fill: parent
    }
}
