#pragma once

#include "eth/EthExport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace eth {

// A log as eth_getLogs and eth_getFilterChanges give it. Fields the node leaves out stay
// empty; a pending log has no block number.
struct ETH_EXPORT EventLog
{
    QString address;           // "0x" + 40 lower-case hex digits
    QList<QByteArray> topics;  // 32 bytes each
    QByteArray data;
    std::optional<quint64> blockNumber;
    QString blockHash;
    QString transactionHash;
    std::optional<quint64> logIndex;
    bool removed = false;

    // "0x" + 64 lower-case hex digits, or an empty text when there is no such topic.
    QString topicHex(qsizetype index) const;

    // Throws std::invalid_argument on malformed fields.
    static EventLog fromJson(const QJsonObject& object);
};

} // namespace eth
