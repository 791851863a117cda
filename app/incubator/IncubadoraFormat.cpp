/*
 * Turns a countdown and the state of a round into the text a player reads. One function writes a
 * duration as digits; the other three pick a title, a body and a good-news flag from payment
 * results, a void motive or a held-up round. Each picks by testing conditions in a fixed order, so
 * moving a branch changes which message wins. Nothing is kept between calls: the result depends on
 * the argument and on the Qt translation in force at that moment. The Spanish literals are also
 * the translation lookup keys, so editing one detaches it from its existing translations.
 */
#include "incubator/IncubadoraFormat.h"

#include <QCoreApplication>

namespace yemaro::incubator {

// Whole hours drop out of the result: 3725 s gives 62 minutes, 62 % 60 = 2, and 5 seconds, so the
// text is 02:05.
QString _formatDurationHMS(std::chrono::seconds tiempo)
{
    const qint64 total = tiempo.count();
    const qint64 minutos = (total / 60) % 60;
    const qint64 segundos = total % 60;
    // Width 2 with a '0' fill keeps both fields at two digits, so 65 s reads 01:05 and not 1:5.
    return QStringLiteral("%1:%2").arg(minutos, 2, 10, QLatin1Char('0')).arg(segundos, 2, 10, QLatin1Char('0'));
}

std::optional<MensajePagos> _buildMensajePagos(const PagosDelSorteo &pagos)
{
    if (!pagos.hayNovedades())
        return std::nullopt;
    // Must come before the refund cases: a winner whose payment failed and who has no refund would
    // otherwise reach the failed-refund message below and be told about a refund instead of the
    // prize.
    if (pagos.soyGanador && pagos.miPagoFallido)
        return MensajePagos{
            QCoreApplication::translate("IncubadoraFormat", "⚠️ No se pudo entregar tu premio"),
            QCoreApplication::translate("IncubadoraFormat",
                                        "El contrato no pudo enviar el premio a tu billetera, por lo que el sorteo se "
                                        "cerró y se reembolsó a los demás participantes. Esto ocurre cuando la "
                                        "billetera rechaza pagos (por ejemplo, si se usó un sistema externo a la App)."),
            false};
    // The player was neither refunded nor refused a payment, so the news concerns others and the
    // text only informs.
    if (!pagos.miReembolso && !pagos.miPagoFallido)
        return MensajePagos{
            QCoreApplication::translate("IncubadoraFormat", "ℹ️ Pago al ganador no entregado"),
            QCoreApplication::translate("IncubadoraFormat",
                                        "La billetera del ganador rechazó el pago, por lo que el contrato reembolsó a "
                                        "los demás participantes. Revisa los Eventos del contrato (Reembolsado / "
                                        "PagoFallido) para ver el detalle."),
            false};
    // With no refund here, the previous test can only have been passed because miPagoFallido is
    // set, and the first one rules out the winner: this is a participant whose refund was refused.
    if (!pagos.miReembolso)
        return MensajePagos{
            QCoreApplication::translate("IncubadoraFormat", "⚠️ No se pudo entregar tu reembolso"),
            QCoreApplication::translate("IncubadoraFormat",
                                        "El premio no pudo entregarse al ganador y el contrato intentó reembolsarte, "
                                        "pero tu billetera rechazó el pago. Revisa los Eventos del contrato."),
            false};
    // Reached only when miReembolso holds an amount, which is what makes the dereference below
    // valid; keep the test above ahead of it. A participant with both a refund and a failed
    // payment also ends here. The amount is filled in after translation, so a translated sentence
    // may place %1 anywhere.
    return MensajePagos{QCoreApplication::translate("IncubadoraFormat", "💸 Recibiste un reembolso"),
                        QCoreApplication::translate("IncubadoraFormat",
                                                    "El premio no pudo entregarse al ganador porque su billetera "
                                                    "rechazó el pago. El contrato te reembolsó %1 BNB por tu entrada.")
                            .arg(_formatearBnb(*pagos.miReembolso)),
                        true};
}

// Only the body depends on the motive; the title and the warning flag are shared. A message always
// results, hence no optional.
MensajePagos _buildMensajeAnulacion(MotivoAnulacion motivo)
{
    QString texto;
    switch (motivo) {
    case MotivoAnulacion::SorteoNoLlego:
        texto = QCoreApplication::translate("IncubadoraFormat",
                                            "El sorteo no llegó a tiempo, por lo que el contrato anuló la ronda. Tu "
                                            "Hash quedó libre: entra en otra canasta o reembólsalo en \"Mis sorteos\".");
        break;
    case MotivoAnulacion::PrecioCambiado:
        texto = QCoreApplication::translate("IncubadoraFormat",
                                            "El precio del nido cambió, por lo que el contrato anuló la ronda. Tu Hash "
                                            "quedó libre: entra en otra canasta o reembólsalo en \"Mis sorteos\".");
        break;
    case MotivoAnulacion::SorteoNoSolicitado:
        texto = QCoreApplication::translate("IncubadoraFormat",
                                            "El sorteo no se pudo pedir a tiempo, por lo que el contrato anuló la "
                                            "ronda. Tu Hash quedó libre: entra en otra canasta o reembólsalo en \"Mis "
                                            "sorteos\".");
        break;
    // Catches every motive without its own case, so one added to the enum is shown as a basket
    // that did not fill until it gets a case above.
    default:
        texto = QCoreApplication::translate("IncubadoraFormat",
                                            "La canasta no se llenó a tiempo, por lo que el contrato anuló la ronda. "
                                            "Tu Hash quedó libre: entra en otra canasta o reembólsalo en \"Mis "
                                            "sorteos\".");
        break;
    }
    return MensajePagos{QCoreApplication::translate("IncubadoraFormat", "🚫 Sorteo anulado"), texto, false};
}

// The state selects the case first, then the flags refine it. Where voiding is possible, a
// sentence with the cause is joined to the shared one on how to void; the joining space is added
// in code so that translations need not carry it.
std::optional<MensajePagos> _buildMensajeDetenida(const RondaDetenida &detenida)
{
    // Whoever voids it, the round's hashes come back: the player's too.
    const QString anulable = QCoreApplication::translate(
        "IncubadoraFormat", "La ronda ya se puede anular: hazlo con \"Anular ronda\" en \"Mis sorteos\" y tu Hash "
                            "quedará libre para entrar en otra canasta o reembolsarlo.");
    switch (detenida.estado) {
    // The braces are required: titulo is initialised inside this case, and C++ forbids jumping
    // past that to the later labels.
    case game::EstadoRonda::SinSolicitar: {
        const QString titulo =
            QCoreApplication::translate("IncubadoraFormat", "⏳ Canasta llena: el sorteo aún no se pudo pedir");
        // Once voidable, the player has two ways on, voiding or asking for the draw again, so both
        // are told; before that, only the second.
        if (detenida.anulable)
            return MensajePagos{titulo,
                                QCoreApplication::translate("IncubadoraFormat",
                                                            "El sorteo no se pudo pedir a tiempo.")
                                    + QLatin1Char(' ') + anulable + QLatin1Char(' ')
                                    + QCoreApplication::translate("IncubadoraFormat",
                                                                  "También puedes volver a pedirlo con \"Pedir el "
                                                                  "sorteo\"."),
                                false};
        return MensajePagos{titulo,
                            QCoreApplication::translate(
                                "IncubadoraFormat",
                                "El coordinador del sorteo no aceptó el pedido cuando se llenó la canasta. Tu entrada "
                                "sigue en pie y cualquiera puede volver a pedirlo: hazlo con \"Pedir el sorteo\" en "
                                "\"Mis sorteos\"."),
                            false};
    }
    // The flags are not consulted: a drawn but unpaid round gets this message even if anulable is
    // set.
    case game::EstadoRonda::PorLiquidar:
        return MensajePagos{
            QCoreApplication::translate("IncubadoraFormat", "🎲 El sorteo ya salió: falta pagarlo"),
            QCoreApplication::translate("IncubadoraFormat",
                                        "El oráculo ya entregó el número del sorteo y el ganador quedó fijado, pero el "
                                        "pago todavía no se hizo. Cualquiera puede hacerlo: usa \"Liquidar sorteo\" en "
                                        "\"Mis sorteos\"."),
            false};
    case game::EstadoRonda::Abierta:
        // Tested before the deadline, so when both flags are set the price is given as the cause.
        // The text offers voiding without looking at anulable: a changed price is enough here.
        if (detenida.precioCambiado)
            return MensajePagos{QCoreApplication::translate("IncubadoraFormat", "⚠️ El precio del nido cambió"),
                                QCoreApplication::translate("IncubadoraFormat",
                                                            "El precio de este nido cambió mientras la canasta se "
                                                            "llenaba.")
                                    + QLatin1Char(' ') + anulable,
                                false};
        if (detenida.anulable)
            return MensajePagos{QCoreApplication::translate("IncubadoraFormat", "⏳ La canasta no se llenó a tiempo"),
                                QCoreApplication::translate("IncubadoraFormat", "Pasó el plazo para llenar la canasta.")
                                    + QLatin1Char(' ') + anulable,
                                false};
        // Still filling, with the price unchanged and voiding not yet possible: the normal wait,
        // which needs no message.
        return std::nullopt;
    case game::EstadoRonda::EsperandoSorteo:
        // Only anulable counts in this state; precioCambiado is ignored once the draw is awaited.
        if (detenida.anulable)
            return MensajePagos{QCoreApplication::translate("IncubadoraFormat", "⏳ El sorteo no llegó a tiempo"),
                                QCoreApplication::translate("IncubadoraFormat",
                                                            "Pasó el plazo para que llegara el sorteo.")
                                    + QLatin1Char(' ') + anulable,
                                false};
        return std::nullopt;
    // Finished rounds are not held up. They are listed, with no default, so that a compiler that
    // checks enum switches can point out a state added later.
    case game::EstadoRonda::Pagada:
    case game::EstadoRonda::Anulada:
        break;
    }
    // Also covers a value that matches no case, so every path returns.
    return std::nullopt;
}

} // namespace yemaro::incubator
