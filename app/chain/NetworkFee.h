#pragma once

#include "AppExport.h"
#include "eth/Amount.h"

#include <QString>

#include <stdexcept>

// What the network fee of a transaction may cost the player. A node answers the gas price
// and the gas estimate; neither is signed above the build's ceilings, and the most a send
// may cost is shown before the player confirms it.
namespace yemaro::fees {

enum class TransactionKind {
    PagarEntrada,   // an entry payment
    EntrarCanasta,  // a basket entry, the tenth's draw request included
    Retirar,        // a withdrawal of credited payouts
    ReembolsarHash, // a refund of an unused payment hash, credited for withdrawal
    SolicitarSorteo, // asking again the draw of a full round the coordinator refused
    LiquidarSorteo,  // the payout of a round whose draw is recorded
    AnularRonda,     // voiding a round past its deadline or whose nest's price changed
};

// A fee the program refuses to sign; its text is the message for the player.
class FeeRefused : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

APP_EXPORT eth::Uint256 gasPriceCeiling();
APP_EXPORT eth::Uint256 gasLimitCeiling(TransactionKind kind);

// Throw FeeRefused, naming the cause, when the value is above its ceiling.
APP_EXPORT void checkGasPrice(const eth::Uint256 &gasPriceWei);
APP_EXPORT void checkGasLimit(const eth::Uint256 &gasLimit, TransactionKind kind);

// The gas limit signed for a node's estimate: a tenth more, so a state that moves a little
// between the estimate and the block does not run out; FeeRefused above the kind's ceiling.
APP_EXPORT eth::Uint256 gasLimitFor(const eth::Uint256 &estimate, TransactionKind kind);

// The most a send of this kind can cost at this gas price: the price times the kind's
// gas ceiling, which no signed gas limit exceeds.
APP_EXPORT eth::Uint256 maxFee(const eth::Uint256 &gasPriceWei, TransactionKind kind);

// "Comisión de red (máx.): 0.00012 BNB", the amount rounded up to 8 decimals so the line
// never shows less than the most it can cost.
APP_EXPORT QString maxFeeLine(const eth::Uint256 &maxFeeWei);

// Wei as BNB text with at most 8 decimals, rounded up, without trailing zeros.
APP_EXPORT QString bnbRoundedUp(const eth::Uint256 &wei);

// Gwei text of a gas price, for the refusal message ("12.5").
APP_EXPORT QString gweiText(const eth::Uint256 &wei);

} // namespace yemaro::fees
