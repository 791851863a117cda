#pragma once

#include "eth/EthExport.h"

#include <secp256k1.h>

namespace eth::detail {

// One context for the whole process, blinded once with bytes from the system CSPRNG.
// libsecp256k1 contexts are safe to share for signing and key derivation.
ETH_EXPORT const secp256k1_context* secp256k1Context();

} // namespace eth::detail
