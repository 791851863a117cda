import QtQuick
import Qt.labs.lottieqt

// The Lottie player of AnimacionHuevos; the animation is drawn at its own size (300 × 300).
Item {
    id: player
    required property url archivo

    LottieAnimation {
        objectName: "animacionLottie"
        anchors.centerIn: parent
        source: player.archivo
        loops: LottieAnimation.Infinite
        autoPlay: true
        quality: LottieAnimation.HighQuality
    }
}
