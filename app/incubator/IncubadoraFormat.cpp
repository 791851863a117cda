#include "incubator/IncubadoraFormat.h"

namespace yemaro::incubator {

QString _formatDurationHMS(std::chrono::seconds tiempo)
{
    const qint64 total = tiempo.count();
    const qint64 minutos = (total / 60) % 60;
    const qint64 segundos = total % 60;
    return QStringLiteral("%1:%2").arg(minutos, 2, 10, QLatin1Char('0')).arg(segundos, 2, 10, QLatin1Char('0'));
}

std::optional<MensajePagos> _buildMensajePagos(const PagosDelSorteo &pagos)
{
    if (!pagos.hayNovedades())
        return std::nullopt;
    if (pagos.soyGanador && pagos.miPagoFallido)
        return MensajePagos{
            QStringLiteral("⚠️ No se pudo entregar tu premio"),
            QStringLiteral("El contrato no pudo enviar el premio a tu billetera, por lo que el sorteo se cerró y se "
                           "reembolsó a los demás participantes. Esto ocurre cuando la billetera rechaza pagos (por "
                           "ejemplo, si se usó un sistema externo a la App)."),
            false};
    if (!pagos.miReembolso && !pagos.miPagoFallido)
        return MensajePagos{
            QStringLiteral("ℹ️ Pago al ganador no entregado"),
            QStringLiteral("La billetera del ganador rechazó el pago, por lo que el contrato reembolsó a los demás "
                           "participantes. Revisa los Eventos del contrato (Reembolsado / PagoFallido) para ver el "
                           "detalle."),
            false};
    if (!pagos.miReembolso)
        return MensajePagos{
            QStringLiteral("⚠️ No se pudo entregar tu reembolso"),
            QStringLiteral("El premio no pudo entregarse al ganador y el contrato intentó reembolsarte, pero tu "
                           "billetera rechazó el pago. Revisa los Eventos del contrato."),
            false};
    return MensajePagos{QStringLiteral("💸 Recibiste un reembolso"),
                        QStringLiteral("El premio no pudo entregarse al ganador porque su billetera rechazó el pago. "
                                       "El contrato te reembolsó ")
                            + _formatearBnb(*pagos.miReembolso) + QStringLiteral(" BNB por tu entrada."),
                        true};
}

MensajePagos _buildMensajeAnulacion(MotivoAnulacion motivo)
{
    const QString porque = motivo == MotivoAnulacion::SorteoNoLlego
                               ? QStringLiteral("El sorteo no llegó a tiempo, por lo que el contrato anuló la ronda.")
                               : QStringLiteral("La canasta no se llenó a tiempo, por lo que el contrato anuló la ronda.");
    return MensajePagos{QStringLiteral("🚫 Sorteo anulado"),
                        porque
                            + QStringLiteral(" Tu Hash quedó libre: entra en otra canasta o reembólsalo en \"Mis "
                                             "sorteos\"."),
                        false};
}

} // namespace yemaro::incubator
