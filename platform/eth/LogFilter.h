#pragma once

#include "eth/EthExport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace eth {

// The filter of eth_getLogs and eth_newFilter.
struct ETH_EXPORT LogFilter
{
    QString address; // empty: any contract
    // Position i matches topic i: an empty list matches anything, several match any of them.
    QList<QList<QByteArray>> topics;
    std::optional<quint64> fromBlock; // absent: the node's default (latest / from installation)
    std::optional<quint64> toBlock;

    // Logs of one event of one contract.
    static LogFilter forEvent(const QString& address, const QByteArray& topic0);

    QJsonObject toJson() const;
};

} // namespace eth
