#pragma once

#include <QByteArray>

namespace eth {

// Ethereum's Keccak-256 (the original padding, not NIST SHA3-256): 32 bytes.
QByteArray keccak256(QByteArrayView data);

} // namespace eth
