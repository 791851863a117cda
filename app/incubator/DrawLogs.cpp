/*
 * Decodes the topics and data words of a draw log into a nest, a basket, a round and a winner, and
 * keeps no state between calls. leerGanador is the whole path: it filters by basket, then by
 * round, and only then decodes the address and the number. A log that does not match gives an
 * empty result, while a matching one that cannot be decoded throws, so callers must handle both.
 */
#include "incubator/DrawLogs.h"

#include "eth/Hex.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace yemaro::incubator {

eth::Uint256 _topicABigInt(const QString &topic)
{
    QString digits = topic.isEmpty() ? QStringLiteral("0x0") : topic;
    // The prefix comes off and goes back on below, so "0x5" and a bare "5" both reach the parser
    // as "0x5".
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
    // Topic 0 of an event log is normally the event's signature, so nest, basket and winner need
    // four entries.
    if (log.topics.size() <= 3 || log.data.isEmpty())
        return false;
    return _topicABigInt(log.topicHex(1)) == nido && _topicABigInt(log.topicHex(2)) == canasta;
}

namespace {
constexpr qsizetype kPalabra = 32;
}

eth::Uint256 datoComoEntero(const QByteArray &data)
{
    // The minimum keeps first() within the array: 64 bytes give the first 32, 5 bytes give all 5.
    return eth::fromBigEndian(QByteArrayView(data).first(std::min(data.size(), kPalabra)));
}

quint64 rondaDeLog(const eth::EventLog &log)
{
    if (log.data.size() < 2 * kPalabra)
        return 0;
    const eth::Uint256 ronda = eth::fromBigEndian(QByteArrayView(log.data).sliced(kPalabra, kPalabra));
    // No round id comes near 64 bits; such a word names no round of this contract.
    return ronda > std::numeric_limits<quint64>::max() ? 0 : ronda.convert_to<quint64>();
}

bool esDeMiRonda(const eth::EventLog &log, quint64 ronda)
{
    // Tested before the round, so a removed log is refused even when `ronda` is 0.
    if (log.removed)
        return false;
    return ronda == 0 || rondaDeLog(log) == ronda;
}

std::optional<Ganador> leerGanador(const eth::EventLog &log, quint64 nido, quint64 canasta, quint64 ronda)
{
    if (!_esDeMiCanasta(log, nido, canasta) || !esDeMiRonda(log, ronda))
        return std::nullopt;
    // The address is the last 40 digits of topic 3, after "0x" and 24 zero digits.
    const QString direccion = QStringLiteral("0x") + log.topicHex(3).mid(26);
    // A 66-character topic leaves 40 digits after mid(26); a shorter or longer one fails this
    // 20-byte test.
    if (!eth::isHexOfSize(direccion, 20))
        throw std::invalid_argument("the winner topic is not an address");
    const eth::Uint256 numero = datoComoEntero(log.data);
    if (numero == 0)
        return std::nullopt;
    // Checked at full width, before the narrowing to int below.
    if (numero > std::numeric_limits<int>::max())
        throw std::invalid_argument("the winner's number is out of range");
    return Ganador{direccion.toLower(), numero.convert_to<int>(), log.blockNumber, rondaDeLog(log)};
}

} // namespace yemaro::incubator
