pragma Singleton
import QtQuick

// The colour scheme every screen draws with: yellow marks headings and enabled actions,
// white body text and borders, on black.
QtObject {
    readonly property color yellow: "#FFEB3B"
    readonly property color white: "#FFFFFF"
    readonly property color black: "#000000"
    readonly property color green: "#4CAF50"
    readonly property color orange: "#FF9800"
    // Full baskets, and actions that give something up ("Salir").
    readonly property color red: "#F44336"
    readonly property color blue: "#2196F3"
    readonly property color blueAccent: "#448AFF"
    readonly property color grey: "#9E9E9E"
    readonly property color error: "#CF6679"
    readonly property color surface: "#000000"
    readonly property color background: "#121212"
}
