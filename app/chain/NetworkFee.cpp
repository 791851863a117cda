/*
 * Holds the gas price and gas limit a node proposes to ceilings fixed in the build settings, and
 * turns fees into text for the player. The two checks throw when a value is above its ceiling;
 * gasLimitFor pads an estimate and passes it through the limit check. maxFee multiplies the price
 * it is given by the kind's ceiling and does not check that price, which is checkGasPrice's part.
 * The texts round up before decimalText cuts them into whole and fraction.
 */
#include "chain/NetworkFee.h"

#include "BuildSettings.h"

#include <QCoreApplication>

namespace yemaro::fees {

namespace {

const eth::Uint256 weiPerGwei = 1'000'000'000;

// Decimal text of value / 10^decimals with the fraction cut to `keep` digits (already
// rounded by the caller) and its trailing zeros dropped.
QString decimalText(const eth::Uint256 &units, int decimals)
{
    eth::Uint256 scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    const QString whole = eth::toDecimal(units / scale);
    // A number loses its leading zeros, so they are put back: 12050 units with 3 decimals split
    // into 12 and 50, padded to 050 and trimmed to 05, which gives 12.05.
    QString fraction = eth::toDecimal(units % scale).rightJustified(decimals, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    return fraction.isEmpty() ? whole : whole + QLatin1Char('.') + fraction;
}

} // namespace

eth::Uint256 gasPriceCeiling()
{
    return eth::Uint256(build::maxGasPriceGwei) * weiPerGwei;
}

eth::Uint256 gasLimitCeiling(TransactionKind kind)
{
    switch (kind) {
    case TransactionKind::PagarEntrada:
        return build::maxGasPagarEntrada;
    case TransactionKind::EntrarCanasta:
        return build::maxGasEntrarCanasta;
    case TransactionKind::Retirar:
        return build::maxGasRetirar;
    case TransactionKind::ReembolsarHash:
        return build::maxGasReembolsarHash;
    case TransactionKind::SolicitarSorteo:
        return build::maxGasSolicitarSorteo;
    case TransactionKind::LiquidarSorteo:
        return build::maxGasLiquidarSorteo;
    case TransactionKind::AnularRonda:
        return build::maxGasAnularRonda;
    }
    // Reached only with a value outside the enum; a ceiling of zero makes checkGasLimit refuse any
    // limit above zero.
    return 0;
}

void checkGasPrice(const eth::Uint256 &gasPriceWei)
{
    if (gasPriceWei > gasPriceCeiling())
        throw FeeRefused(QCoreApplication::translate("NetworkFee",
                                                     "El nodo RPC pide una comisión de red anormalmente alta "
                                                     "(%1 gwei). Cambia de RPC e intenta de nuevo.")
                             .arg(gweiText(gasPriceWei))
                             .toStdString());
}

void checkGasLimit(const eth::Uint256 &gasLimit, TransactionKind kind)
{
    if (gasLimit > gasLimitCeiling(kind))
        throw FeeRefused(QCoreApplication::translate("NetworkFee",
                                                     "El nodo RPC calcula un gas anormalmente alto para esta "
                                                     "transacción (%1). Cambia de RPC e intenta de nuevo.")
                             .arg(eth::toDecimal(gasLimit))
                             .toStdString());
}

eth::Uint256 gasLimitFor(const eth::Uint256 &estimate, TransactionKind kind)
{
    // Multiplied before it is divided, so the tenth survives integer arithmetic: 21005 becomes
    // 231055 and then 23105.
    const eth::Uint256 gasLimit = estimate * 11 / 10;
    checkGasLimit(gasLimit, kind);
    return gasLimit;
}

eth::Uint256 maxFee(const eth::Uint256 &gasPriceWei, TransactionKind kind)
{
    return gasPriceWei * gasLimitCeiling(kind);
}

QString bnbRoundedUp(const eth::Uint256 &wei)
{
    const eth::Uint256 step = 10'000'000'000ULL;  // 10^-8 BNB
    // Adding step - 1 makes the division round up: 1 wei gives 0.00000001, while 0 stays 0.
    return decimalText((wei + step - 1) / step, 8);
}

QString maxFeeLine(const eth::Uint256 &maxFeeWei)
{
    return QCoreApplication::translate("NetworkFee", "Comisión de red (máx.): %1 BNB").arg(bnbRoundedUp(maxFeeWei));
}

QString gweiText(const eth::Uint256 &wei)
{
    // Three decimals are plenty to tell a greedy node's price from a fair one.
    const eth::Uint256 step = 1'000'000;  // 10^-3 gwei
    // Rounded up, so that a price just above a whole number does not read as that number:
    // 5000000001 wei shows as 5.001.
    return decimalText((wei + step - 1) / step, 3);
}

} // namespace yemaro::fees
