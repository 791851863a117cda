#pragma once

#include "eth/Amount.h"

#include <QCoreApplication>
#include <QMap>
#include <QString>

namespace yemaro::nests {

// The game's nests are numbered 1 to nestCount.
inline constexpr int nestCount = 3;

// The entry prices shown, in wei, until the contract's arrive: 0.01 BNB times the nest.
inline QMap<int, eth::Uint256> startPricesWei()
{
    QMap<int, eth::Uint256> prices;
    for (int nido = 1; nido <= nestCount; ++nido)
        prices.insert(nido, eth::Uint256(10'000'000'000'000'000ull) * nido);
    return prices;
}

// A displayed price as the nest screen writes it: BNB with exactly 3 decimals ("0.010").
inline QString priceText(double bnb)
{
    return QString::number(bnb, 'f', 3);
}

// The nest button's title, without its price: "Nido Cripto 1".
inline QString label(int nido)
{
    return QCoreApplication::translate("Nests", "Nido Cripto %1").arg(nido);
}

} // namespace yemaro::nests
