/*
 * Hashes bytes through Qt's Keccak_256, whose padding differs from Sha3_256.
 */
#include "eth/Keccak.h"

#include <QCryptographicHash>

namespace eth {

QByteArray keccak256(QByteArrayView data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Keccak_256);
}

} // namespace eth
