import QtQuick
import QtQuick.Controls
import Yemaro

// The quick instructions, one text: what the colours mean, what to keep in mind, how the
// draw runs, the prize and who answers for what.
Label {
    objectName: "instruccionesRapidas"
    color: Theme.white
    wrapMode: Text.Wrap
    text: qsTr("🎮Instrucciones Rápidas:") + "\n\n"
        + qsTr("✅ Las canastas disponibles se muestran en verde.") + "\n\n"
        + qsTr("✅ Al tocar una canasta se actualizan su estado y sus participantes; estas consultas no tienen costo.") + "\n\n"
        + qsTr("✅ Si después de tocarla se muestra en naranja, el sorteo está en curso y puedes entrar.") + "\n\n"
        + qsTr("✅ Si después de tocarla se muestra en rojo con \"Finalizado\", quien no participó en el sorteo anterior puede entrar de primero.") + "\n\n"
        + qsTr("✅ Entra en una canasta disponible con tu Hash.") + "\n\n"
        + qsTr("⚠️ Importante:") + "\n\n"
        + qsTr("✅ Mantén suficiente BNB para el gas de la red antes de entrar.") + "\n\n"
        + qsTr("✅ Haber pagado en el Nido no es suficiente: necesitas el número asignado para participar.") + "\n\n"
        + qsTr("✅ Si después de varios intentos fallidos de recibir tu número un intento dice que participaste en el sorteo anterior o que el Hash ya fue utilizado, tu entrada sí llegó a la Blockchain aunque la app no te dejó entrar; los Eventos del contrato muestran tu participación.") + "\n\n"
        + qsTr("✅ Todos reciben reembolso cuando el ganador usó una billetera externa que no acepta pagos.") + "\n\n"
        + qsTr("⏱️ Dinámica del sorteo:") + "\n\n"
        + qsTr("✅ Cada participante recibe al entrar una posición que se muestra como un número aleatorio.") + "\n\n"
        + qsTr("✅ El ganador no depende del orden de entrada: se elige al azar, de forma segura e inmutable dentro del contrato con el VRF de un oráculo.") + "\n\n"
        + qsTr("✅ El sorteo empieza solo cuando la canasta se llena (10 participantes).") + "\n\n"
        + qsTr("🏆 Premio:") + "\n\n"
        + qsTr("✅ 90% del bote para el ganador.") + "\n\n"
        + qsTr("✅ 10% para el gas de la blockchain y la comisión del desarrollador.") + "\n\n"
        + qsTr("✅ El pago del ganador llega a su billetera en 1 a 60 minutos (tiempo estimado de la red EVM).") + "\n\n"
        + qsTr("🔒 Seguridad:") + "\n\n"
        + qsTr("✅ El sorteo y la elección del ganador se ejecutan directamente en el contrato con el VRF de un oráculo, por seguridad, integridad e inmutabilidad.") + "\n\n"
        + qsTr("✅ Solo tú eres dueño de tu frase de recuperación, tu clave y tus fondos, y el único responsable de ellos.")
}
