#include "incubator/DrawLogs.h"

#include "eth/Hex.h"

#include <limits>
#include <stdexcept>

namespace yemaro::incubator {

eth::Uint256 _topicABigInt(const QString &topic)
{
    QString digits = topic.isEmpty() ? QStringLiteral("0x0") : topic;
    const qsizetype prefix = digits.indexOf(QLatin1String("0x"));
    if (prefix >= 0)
        digits.remove(prefix, 2);
    return eth::parseUint256(QStringLiteral("0x") + digits);
}

QString _direccionDeTopic(const QString &topic)
{
    if (topic.size() < 40)
        return {};
    return QStringLiteral("0x") + topic.right(40).toLower();
}

bool _esDeMiCanasta(const eth::EventLog &log, quint64 nido, quint64 canasta)
{
    if (log.topics.size() <= 3 || log.data.isEmpty())
        return false;
    return _topicABigInt(log.topicHex(1)) == nido && _topicABigInt(log.topicHex(2)) == canasta;
}

eth::Uint256 datoComoEntero(const QByteArray &data)
{
    qsizetype first = 0;
    while (first < data.size() && data.at(first) == '\0')
        ++first;
    if (data.size() - first > 32)
        throw std::invalid_argument("log data does not fit in 256 bits");
    return eth::fromBigEndian(QByteArrayView(data).sliced(first));
}

std::optional<Ganador> leerGanador(const eth::EventLog &log, quint64 nido, quint64 canasta)
{
    if (!_esDeMiCanasta(log, nido, canasta))
        return std::nullopt;
    // The address is the last 40 digits of topic 3, after "0x" and 24 zero digits.
    const QString direccion = QStringLiteral("0x") + log.topicHex(3).mid(26);
    if (!eth::isHexOfSize(direccion, 20))
        throw std::invalid_argument("the winner topic is not an address");
    const eth::Uint256 numero = datoComoEntero(log.data);
    if (numero == 0)
        return std::nullopt;
    if (numero > std::numeric_limits<int>::max())
        throw std::invalid_argument("the winner's number is out of range");
    return Ganador{direccion.toLower(), numero.convert_to<int>(), log.blockNumber};
}

std::optional<Ganador> ganadorMasReciente(const QList<eth::EventLog> &logs, quint64 nido, quint64 canasta)
{
    for (auto it = logs.crbegin(); it != logs.crend(); ++it) {
        if (auto ganador = leerGanador(*it, nido, canasta))
            return ganador;
    }
    return std::nullopt;
}

PagosDelSorteo leerPagos(const QList<eth::EventLog> &fallidos, const QList<eth::EventLog> &reembolsos,
                         quint64 nido, quint64 canasta, const QString &yo, const QString &ganador)
{
    const QString me = yo.toLower();
    const QString winner = ganador.toLower();
    PagosDelSorteo pagos;
    pagos.soyGanador = winner == me;
    for (const eth::EventLog &log : fallidos) {
        if (!_esDeMiCanasta(log, nido, canasta))
            continue;
        const QString destinatario = _direccionDeTopic(log.topicHex(3));
        if (destinatario == winner)
            pagos.pagoGanadorFallido = true;
        if (destinatario == me)
            pagos.miPagoFallido = true;
    }
    for (const eth::EventLog &log : reembolsos) {
        if (!_esDeMiCanasta(log, nido, canasta) || _direccionDeTopic(log.topicHex(3)) != me)
            continue;
        pagos.miReembolso = pagos.miReembolso.value_or(0) + datoComoEntero(log.data);
    }
    return pagos;
}

} // namespace yemaro::incubator
