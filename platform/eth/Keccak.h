#pragma once

#include "eth/EthExport.h"

#include <QByteArray>

namespace eth {

// Ethereum's Keccak-256 (the original padding, not NIST SHA3-256): 32 bytes.
ETH_EXPORT QByteArray keccak256(QByteArrayView data);

} // namespace eth
