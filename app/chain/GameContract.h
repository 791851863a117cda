#pragma once

#include "AppExport.h"

#include <QString>
#include <QtGlobal>

namespace eth {
class ContractHandle;
}

namespace yemaro::game {

// The address of the game contract this build talks to ("0x" + 40 lower-case hex digits).
APP_EXPORT QString contractAddress();

// The game contract from the shipped ABI asset, built anew at each use. Throws when the
// asset is missing or its ABI does not parse.
APP_EXPORT eth::ContractHandle loadContract();

// estadoRonda's seventh output for a void round (open 0, waiting for its draw 1, paid 2,
// void 3): voided by a refusing winner (then also drawn) or by a deadline.
inline constexpr quint64 rondaAnulada = 3;

} // namespace yemaro::game
