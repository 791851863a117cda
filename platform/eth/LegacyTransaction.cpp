/*
 * Encodes a legacy transaction twice over: once as the payload to sign and once with the
 * signature. Both forms start from encodedFields(), so the signed and the sent fields cannot
 * differ in order or encoding.
 */
#include "eth/LegacyTransaction.h"

#include "eth/Hex.h"
#include "eth/Rlp.h"

#include <stdexcept>

namespace eth {

QList<QByteArray> LegacyTransaction::encodedFields() const
{
    if (!nonce || !gasPrice || !gasLimit)
        throw std::invalid_argument("transaction needs a nonce, a gas price and a gas limit before signing");
    // A contract creation has an empty byte string as recipient, not 20 zero bytes.
    const QByteArray recipient = to.isEmpty() ? QByteArray() : fromHex(to, 20);
    return {rlp::encodeUint(*nonce), rlp::encodeUint(*gasPrice), rlp::encodeUint(*gasLimit),
            rlp::encodeBytes(recipient), rlp::encodeUint(value), rlp::encodeBytes(data)};
}

QByteArray LegacyTransaction::signingPayload(quint64 chainId) const
{
    QList<QByteArray> fields = encodedFields();
    // Under EIP-155 the chain id and two zeros stand where v, r and s go later.
    fields << rlp::encodeUint(Uint256(chainId)) << rlp::encodeUint(0) << rlp::encodeUint(0);
    return rlp::encodeList(fields);
}

QByteArray LegacyTransaction::encodeSigned(const Uint256& v, QByteArrayView r, QByteArrayView s) const
{
    QList<QByteArray> fields = encodedFields();
    // r and s are numbers in the encoding: their leading zero bytes go.
    fields << rlp::encodeUint(v) << rlp::encodeUint(fromBigEndian(r)) << rlp::encodeUint(fromBigEndian(s));
    return rlp::encodeList(fields);
}

} // namespace eth
