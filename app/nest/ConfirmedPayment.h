#pragma once

#include "eth/Amount.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace yemaro::payment {

// What the player agreed to in the payment's confirmation: the entry price shown, in wei,
// and the gas price its network fee line was computed from. The payment sends exactly this
// price and never signs a higher gas price without asking again.
struct ConfirmedPayment
{
    eth::Uint256 priceWei = 0;
    eth::Uint256 gasPriceWei = 0;
};

// Asks the player again, with a raised gas price; true when the player confirms.
using Reconfirmation = std::function<QCoro::Task<bool>(ConfirmedPayment raised)>;

} // namespace yemaro::payment
