/*
 * Carries the outcome of a transaction as plain values, with its event logs, built from a JSON
 * object by fromJson().
 */
#pragma once

#include "eth/EthExport.h"

#include "eth/Amount.h"
#include "eth/EventLog.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace eth {

struct ETH_EXPORT TransactionReceipt
{
    QString transactionHash;
    std::optional<quint64> blockNumber;
    QString blockHash;
    QString from;
    QString to;
    QString contractAddress;
    std::optional<int> status; // 1 success, 0 failure; absent before Byzantium
    Uint256 gasUsed = 0;
    std::optional<Uint256> effectiveGasPrice;
    QList<EventLog> logs;

    // An absent status compares unequal to 1, so a receipt without one counts as not succeeded.
    bool succeeded() const { return status == 1; }

    // Throws std::invalid_argument on malformed fields.
    static TransactionReceipt fromJson(const QJsonObject& object);
};

} // namespace eth
