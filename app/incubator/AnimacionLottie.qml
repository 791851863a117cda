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
        quality: LottieAnimation.HighQuality
        // Not autoPlay: Qt Lottie 6.4 freezes for good when a player is sent back to a
        // frame its render thread has already drawn ahead to, and autoPlay (like start()
        // and play()) sends it to the first frame just as that thread, already running for
        // an earlier animation, may have drawn the first two. Starting one frame in never
        // lands behind what is drawn.
        autoPlay: false
        onStatusChanged: if (status === LottieAnimation.Ready) gotoAndPlay(startFrame + 1)
    }
}
