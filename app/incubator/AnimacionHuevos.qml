import QtQuick
import QtQuick.Controls

// The 300 × 300 area that plays one of the incubator's Lottie animations from its start,
// repeating. The player is loaded on its own, so a missing player module or a broken
// asset leaves only this area empty.
Item {
    id: area
    property url animacion
    implicitWidth: 300
    implicitHeight: 300
    Accessible.role: Accessible.Animation
    Accessible.name: qsTr("Animación de la incubadora")

    Loader {
        id: loader
        anchors.fill: parent
    }

    // A new player for each animation, so each one starts at its beginning; one per
    // animation, however often the change is announced.
    property url cargada
    function cargar() {
        if (area.animacion.toString().length === 0 || area.animacion === area.cargada)
            return
        area.cargada = area.animacion
        loader.setSource(Qt.resolvedUrl("AnimacionLottie.qml"), { "archivo": area.animacion })
    }
    onAnimacionChanged: cargar()
    Component.onCompleted: cargar()
}
