#pragma once

#include "AppExport.h"

#include "eth/Amount.h"

#include <QString>

// How every screen writes addresses, hashes and amounts, so that the same value reads the
// same wherever it shows up.
namespace yemaro {

// A long hex text (address, hash) as its first 6 and last 4 characters around "...";
// texts of 10 characters or fewer stay whole.
APP_EXPORT QString shortText(const QString &text);

// An amount in wei as BNB with at most 6 decimals, without trailing zeros or dot:
// 9 × 10^15 wei is 0.009, 10^18 wei is 1, 1 wei is 0.
APP_EXPORT QString _formatearBnb(const eth::Uint256 &wei);

} // namespace yemaro
