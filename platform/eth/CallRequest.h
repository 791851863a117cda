#pragma once

#include "eth/Amount.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace eth {

// The transaction object of eth_call and eth_estimateGas.
struct CallRequest
{
    QString from; // empty: not sent
    QString to;
    QByteArray data;
    std::optional<Uint256> value;
    std::optional<Uint256> gas;
    std::optional<Uint256> gasPrice;

    QJsonObject toJson() const;
};

} // namespace eth
