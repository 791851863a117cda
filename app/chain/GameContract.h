#pragma once

#include "AppExport.h"

#include <QString>

namespace eth {
class ContractHandle;
}

namespace yemaro::game {

// The address of the game contract this build talks to ("0x" + 40 lower-case hex digits).
APP_EXPORT QString contractAddress();

// The game contract from the shipped ABI asset, built anew at each use. Throws when the
// asset is missing or its ABI does not parse.
APP_EXPORT eth::ContractHandle loadContract();

} // namespace yemaro::game
