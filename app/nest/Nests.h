#pragma once

#include <QMap>
#include <QString>

namespace yemaro::nests {

// The game's nests are numbered 1 to nestCount.
inline constexpr int nestCount = 3;

// The entry prices shown, in BNB, until the contract's arrive.
inline QMap<int, double> startPrices()
{
    QMap<int, double> prices;
    for (int nido = 1; nido <= nestCount; ++nido)
        prices.insert(nido, 0.01 * nido);
    return prices;
}

// The nest button's title, without its price: "Nido Cripto 1".
inline QString label(int nido)
{
    return QStringLiteral("Nido Cripto %1").arg(nido);
}

} // namespace yemaro::nests
