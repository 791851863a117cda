#include "chain/SignedGameCall.h"

#include "chain/ExpectedChain.h"
#include "chain/GameCallReceipt.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/WalletKey.h"

#include <stdexcept>

namespace yemaro::chains {

namespace {

eth::ChainClient *required(const QPointer<eth::ChainClient> &client)
{
    if (!client)
        throw std::runtime_error("no chain client");
    return client.data();
}

} // namespace

QCoro::Task<SignedGameCall> signGameCall(QPointer<eth::ChainClient> client, const eth::WalletKey &key, QString game,
                                         QByteArray data, eth::Uint256 value, eth::Uint256 gasPrice,
                                         fees::TransactionKind kind)
{
    eth::CallRequest estimate;
    estimate.from = key.address();
    estimate.to = game;
    estimate.data = data;
    if (value != 0)
        estimate.value = value;
    const eth::Uint256 gas = co_await required(client)->estimateGas(estimate);
    eth::LegacyTransaction tx;
    tx.to = game;
    tx.data = data;
    tx.value = value;
    tx.gasPrice = gasPrice;
    const eth::Uint256 gasLimit = fees::gasLimitFor(gas, kind);
    tx.gasLimit = gasLimit;
    AccountSigningLock::Hold signing = co_await AccountSigningLock::acquire(key.address());
    const eth::Uint256 nonce = co_await required(client)->getTransactionCount(key.address(), QStringLiteral("pending"));
    tx.nonce = nonce;
    SignedGameCall signedCall;
    signedCall.raw = key.signTransaction(tx, signingChainId());
    signedCall.hash = eth::toHex(eth::keccak256(signedCall.raw));
    signedCall.nonce = nonce;
    signedCall.gasLimit = gasLimit;
    signedCall.signing = std::move(signing);
    co_return signedCall;
}

QCoro::Task<> sendGameCall(QPointer<QObject> owner, eth::ChainClient *client, SignedGameCall call)
{
    // Let go when this step ends, by an answer or by a failure.
    const AccountSigningLock::Hold signing = std::move(call.signing);
    if (!client)
        throw std::runtime_error("no chain client");
    co_await client->sendRawTransaction(call.raw);
    if (!owner)
        throw OwnerGone{};
}

} // namespace yemaro::chains
