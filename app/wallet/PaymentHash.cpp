/*
 * Builds the commitment for a nest payment, supplies random bytes for it, and gets the payment
 * hash back out of the contract's event log. The functions share no changing state.
 */
#include "wallet/PaymentHash.h"

#include "eth/ContractHandle.h"
#include "eth/EventLog.h"
#include "eth/Keccak.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace yemaro::payment {

bool isPaymentHash(const QString &text)
{
    static const QRegularExpression form(QStringLiteral("^0x[0-9a-fA-F]{64}$"));
    return form.match(text.trimmed()).hasMatch();
}

QString commitmentHash(const QString &address, int nido, const eth::Uint256 &priceWei, const eth::Uint256 &nonce,
                       const QByteArray &random32)
{
    // The digest depends on this exact order and spelling: nest 3, price 10 and nonce 7 add "3107"
    // after the address, whose letter case counts too.
    const QString joined = address + QString::number(nido) + eth::toDecimal(priceWei) + eth::toDecimal(nonce);
    return eth::toHex(eth::keccak256(joined.toUtf8() + random32));
}

QByteArray secureRandom32()
{
    QByteArray bytes(32, Qt::Uninitialized);
    // Filled as eight 32-bit words, so the size must stay a multiple of four.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(bytes.data()),
                                         reinterpret_cast<quint32 *>(bytes.data() + bytes.size()));
    return bytes;
}

std::optional<QString> paymentHashFromLog(const eth::ContractHandle &game, const eth::EventLog &log,
                                          const QString &payer, int nido)
{
    try {
        // Another contract can emit an event of the same shape, so the emitter is checked before
        // decoding.
        if (log.address.compare(game.address(), Qt::CaseInsensitive) != 0)
            return std::nullopt;
        const QList<eth::AbiValue> values = game.decodeLog(u"HashGenerado", log);
        if (values.size() < 3)
            return std::nullopt;
        if (values.at(0).toAddress() != payer.toLower() || values.at(1).toUint() != eth::Uint256(nido))
            return std::nullopt;
        return eth::toHex(values.at(2).toBytes());
    } catch (const std::exception &) {
        return std::nullopt;   // a log that does not decode does not count
    }
}

} // namespace yemaro::payment
