import QtQuick
import QtQuick.Controls
import Yemaro

// The quick instructions, one text: what the colours mean, what to keep in mind, how the
// draw runs, the prize and who answers for what.
Label {
    objectName: "instruccionesRapidas"
    color: Theme.white
    wrapMode: Text.Wrap
    text: "🎮Instrucciones Rápidas:\n\n"
        + "✅ Las canastas disponibles se muestran en verde.\n\n"
        + "✅ Al tocar una canasta se actualizan su estado y sus participantes; estas consultas no tienen costo.\n\n"
        + "✅ Si después de tocarla se muestra en naranja, el sorteo está en curso y puedes entrar.\n\n"
        + "✅ Si después de tocarla se muestra en rojo con \"Finalizado\", quien no participó en el sorteo anterior puede entrar de primero.\n\n"
        + "✅ Entra en una canasta disponible con tu Hash.\n\n"
        + "⚠️ Importante:\n\n"
        + "✅ Mantén suficiente BNB para el gas de la red antes de entrar.\n\n"
        + "✅ Haber pagado en el Nido no es suficiente: necesitas el número asignado para participar.\n\n"
        + "✅ Si después de varios intentos fallidos de recibir tu número un intento dice que participaste en el sorteo anterior o que el Hash ya fue utilizado, tu entrada sí llegó a la Blockchain aunque la app no te dejó entrar; los Eventos del contrato muestran tu participación.\n\n"
        + "✅ Todos reciben reembolso cuando el ganador usó una billetera externa que no acepta pagos.\n\n"
        + "⏱️ Dinámica del sorteo:\n\n"
        + "✅ Cada participante recibe al entrar una posición que se muestra como un número aleatorio.\n\n"
        + "✅ El ganador no depende del orden de entrada: se elige al azar, de forma segura e inmutable dentro del contrato con el VRF de un oráculo.\n\n"
        + "✅ El sorteo empieza solo cuando la canasta se llena (10 participantes).\n\n"
        + "🏆 Premio:\n\n"
        + "✅ 90% del bote para el ganador.\n\n"
        + "✅ 10% para el gas de la blockchain y la comisión del desarrollador.\n\n"
        + "✅ El pago del ganador llega a su billetera en 1 a 60 minutos (tiempo estimado de la red EVM).\n\n"
        + "🔒 Seguridad:\n\n"
        + "✅ El sorteo y la elección del ganador se ejecutan directamente en el contrato con el VRF de un oráculo, por seguridad, integridad e inmutabilidad.\n\n"
        + "✅ Solo tú eres dueño de tu frase de recuperación, tu clave y tus fondos, y el único responsable de ellos."
}
