#pragma once

#include "eth/Amount.h"

#include <QString>

namespace devnet {

// One line on standard error per event worth seeing: "hh:mm:ss topic  text". Standard
// output is reserved for the "ready" line that scripts wait for.
void logEvent(const char* topic, const QString& text);

// Wei as BNB without rounding: "0.09 BNB", "10 BNB".
QString bnb(const eth::Uint256& wei);

// "0x1234…abcd", enough to tell the bots and players apart in the log.
QString shortAddress(const QString& address);

} // namespace devnet
