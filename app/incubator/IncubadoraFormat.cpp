/*
 * Turns a duration, a draw's payment results and a void's reason into the texts the screen shows,
 * without keeping state. The payment message is picked by a chain of early returns, where each
 * case relies on the ones above having ruled theirs out, so their order is part of the logic. Both
 * builders return the same MensajePagos, which lets the screen draw a void and a payment in one
 * frame.
 */
#include "incubator/IncubadoraFormat.h"

#include <QCoreApplication>

namespace yemaro::incubator {

QString _formatDurationHMS(std::chrono::seconds tiempo)
{
    const qint64 total = tiempo.count();
    // 125 s gives 2 and 5, written 02:05; 3725 s is 62 minutes, and 62 % 60 = 2 also gives 02:05,
    // the hour being dropped.
    const qint64 minutos = (total / 60) % 60;
    const qint64 segundos = total % 60;
    return QStringLiteral("%1:%2").arg(minutos, 2, 10, QLatin1Char('0')).arg(segundos, 2, 10, QLatin1Char('0'));
}

std::optional<MensajePagos> _buildMensajePagos(const PagosDelSorteo &pagos)
{
    if (!pagos.hayNovedades())
        return std::nullopt;
    // Must stay first: a winner whose prize failed also has miPagoFallido set and would otherwise
    // be told, further down, that a refund had failed.
    if (pagos.soyGanador && pagos.miPagoFallido)
        return MensajePagos{
            QCoreApplication::translate("IncubadoraFormat", "⚠️ No se pudo entregar tu premio"),
            QCoreApplication::translate("IncubadoraFormat",
                                        "El contrato no pudo enviar el premio a tu billetera, por lo que el sorteo se "
                                        "cerró y se reembolsó a los demás participantes. Esto ocurre cuando la "
                                        "billetera rechaza pagos (por ejemplo, si se usó un sistema externo a la App)."),
            false};
    // There is news, but neither a refund nor a failed payment of the player's own, so the text
    // speaks of the winner's payment.
    if (!pagos.miReembolso && !pagos.miPagoFallido)
        return MensajePagos{
            QCoreApplication::translate("IncubadoraFormat", "ℹ️ Pago al ganador no entregado"),
            QCoreApplication::translate("IncubadoraFormat",
                                        "La billetera del ganador rechazó el pago, por lo que el contrato reembolsó a "
                                        "los demás participantes. Revisa los Eventos del contrato (Reembolsado / "
                                        "PagoFallido) para ver el detalle."),
            false};
    // Past the previous case at least one of the two is set, so no refund here means the player's
    // own payment failed.
    if (!pagos.miReembolso)
        return MensajePagos{
            QCoreApplication::translate("IncubadoraFormat", "⚠️ No se pudo entregar tu reembolso"),
            QCoreApplication::translate("IncubadoraFormat",
                                        "El premio no pudo entregarse al ganador y el contrato intentó reembolsarte, "
                                        "pero tu billetera rechazó el pago. Revisa los Eventos del contrato."),
            false};
    // Only reached with miReembolso set, which the dereference below needs. The amount goes in
    // after translation, so %1 has to survive in every translated text.
    return MensajePagos{QCoreApplication::translate("IncubadoraFormat", "💸 Recibiste un reembolso"),
                        QCoreApplication::translate("IncubadoraFormat",
                                                    "El premio no pudo entregarse al ganador porque su billetera "
                                                    "rechazó el pago. El contrato te reembolsó %1 BNB por tu entrada.")
                            .arg(_formatearBnb(*pagos.miReembolso)),
                        true};
}

MensajePagos _buildMensajeAnulacion(MotivoAnulacion motivo)
{
    // Any reason other than SorteoNoLlego gets the "not filled in time" text, so a value added to
    // the enum would need its own branch here.
    const QString texto = motivo == MotivoAnulacion::SorteoNoLlego
        ? QCoreApplication::translate("IncubadoraFormat",
                                      "El sorteo no llegó a tiempo, por lo que el contrato anuló la ronda. Tu Hash "
                                      "quedó libre: entra en otra canasta o reembólsalo en \"Mis sorteos\".")
        : QCoreApplication::translate("IncubadoraFormat",
                                      "La canasta no se llenó a tiempo, por lo que el contrato anuló la ronda. Tu Hash "
                                      "quedó libre: entra en otra canasta o reembólsalo en \"Mis sorteos\".");
    return MensajePagos{QCoreApplication::translate("IncubadoraFormat", "🚫 Sorteo anulado"), texto, false};
}

} // namespace yemaro::incubator
