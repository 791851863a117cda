#pragma once

#include "AppExport.h"
#include "eth/Amount.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace yemaro::wallet {

// A payment whose transaction was signed and handed to a node but whose payment hash is not
// known yet. The account nonce it was signed with tells, later, whether the account has
// moved past it without it.
struct PendingPayment
{
    int nido = 0;
    QString transaction;               // "0x" + 64 hex digits
    std::optional<eth::Uint256> nonce; // absent in records kept before nonces were
    bool operator==(const PendingPayment &) const = default;
};

using PendingPayments = QList<PendingPayment>;

// Reads both forms: a JSON array of {"nido", "transaction", "nonce"} objects, and the older
// object of decimal nest keys holding arrays of transaction texts. Nothing when neither.
APP_EXPORT std::optional<PendingPayments> parsePendingPayments(const QString &text);
// The array form.
APP_EXPORT QString serializePendingPayments(const PendingPayments &payments);
APP_EXPORT QJsonObject pendingPaymentJson(const PendingPayment &payment);

// Why a record left the live lists for an archive, as the archive keeps it.
namespace archiveReason {
inline QString spent() { return QStringLiteral("usado"); }
inline QString refunded() { return QStringLiteral("reembolsado"); }
inline QString malformed() { return QStringLiteral("malformado"); }
inline QString paid() { return QStringLiteral("pagado"); }
inline QString settledByReceipt() { return QStringLiteral("confirmado por recibo"); }
inline QString reverted() { return QStringLiteral("revertido"); }
inline QString refusedByNode() { return QStringLiteral("rechazado por el nodo"); }
inline QString neverSent() { return QStringLiteral("no enviado"); }
inline QString settledByContract() { return QStringLiteral("conciliado con el contrato"); }
inline QString restoredFromContract() { return QStringLiteral("restaurado desde el contrato"); }
inline QString overwritten() { return QStringLiteral("sobrescrito"); }
inline QString replacedByNewPayment() { return QStringLiteral("sin rastro en el nodo; su nonce pasa al pago nuevo"); }
inline QString unreadable() { return QStringLiteral("ilegible"); }
} // namespace archiveReason

} // namespace yemaro::wallet
