/*
 * Turns the list of payments still waiting for their hash into JSON text and back. Reading accepts
 * two layouts and tells them apart by the outermost JSON value, while writing produces the array
 * layout alone, so an old text changes form the next time it is stored. Reading is all or nothing:
 * one bad entry rejects the whole text, so no payment is dropped silently.
 */
#include "wallet/PendingPayment.h"

#include "wallet/WalletVault.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace yemaro::wallet {

namespace {

std::optional<eth::Uint256> parseNonce(const QJsonValue &value)
{
    // Decimal text only: a quantity in hex would mean a record written by something else.
    const QString text = value.toString();
    // A value that is not a string gives an empty text here, so a JSON number is refused as well.
    if (!value.isString() || text.isEmpty() || text.startsWith(QLatin1String("0x")))
        return std::nullopt;
    try {
        return eth::parseUint256(text);
    } catch (const std::invalid_argument &) {
        return std::nullopt;
    }
}

} // namespace

std::optional<PendingPayments> parsePendingPayments(const QString &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isObject()) {
        // The older form: nest keys holding transaction texts, no nonces.
        const auto old = parsePaymentHashes(text);
        if (!old)
            return std::nullopt;
        PendingPayments payments;
        // Nests come in the order of the stored text, and each transaction becomes a record of its
        // own.
        for (const auto &[nido, list] : *old) {
            for (const QString &transaction : list)
                payments.append({nido, transaction, std::nullopt});
        }
        return payments;
    }
    if (!document.isArray())
        return std::nullopt;
    PendingPayments payments;
    for (const QJsonValue &entry : document.array()) {
        const QJsonObject object = entry.toObject();
        const QJsonValue nido = object.value(QStringLiteral("nido"));
        const QJsonValue transaction = object.value(QStringLiteral("transaction"));
        if (!entry.isObject() || !nido.isDouble() || !transaction.isString())
            return std::nullopt;
        PendingPayment payment{nido.toInt(), transaction.toString(), std::nullopt};
        if (object.contains(QStringLiteral("nonce"))) {
            // A missing nonce is valid and stays unset, but one that is present and unreadable
            // rejects the text rather than passing for an old record.
            payment.nonce = parseNonce(object.value(QStringLiteral("nonce")));
            if (!payment.nonce)
                return std::nullopt;
        }
        payments.append(payment);
    }
    return payments;
}

QJsonObject pendingPaymentJson(const PendingPayment &payment)
{
    QJsonObject object{{QStringLiteral("nido"), payment.nido}, {QStringLiteral("transaction"), payment.transaction}};
    // Written as decimal text because a JSON number is read as a double, exact only up to 2^53,
    // and because parseNonce takes strings only.
    if (payment.nonce)
        object.insert(QStringLiteral("nonce"), eth::toDecimal(*payment.nonce));
    return object;
}

QString serializePendingPayments(const PendingPayments &payments)
{
    QJsonArray array;
    for (const PendingPayment &payment : payments)
        array.append(pendingPaymentJson(payment));
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

} // namespace yemaro::wallet
