/*
 * Turns a game call into signed bytes and then delivers them, as two coroutines joined by one
 * SignedGameCall. Signing estimates gas, takes the account's lock, reads the nonce and signs; the
 * lock then travels inside the result into the sending step, which drops it on leaving. Both steps
 * try the quorum first and turn to the single client only on NodesDisagree.
 */
#include "chain/SignedGameCall.h"

#include "chain/ExpectedChain.h"
#include "chain/GameCallReceipt.h"
#include "chain/ReadQuorum.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/WalletKey.h"

#include <stdexcept>

namespace yemaro::chains {

namespace {

// Called afresh at each use: a QPointer goes null when its object is destroyed, which can happen
// while a coroutine is suspended. The raw pointer returned should not be kept across a co_await.
eth::ChainClient *required(const QPointer<eth::ChainClient> &client)
{
    if (!client)
        throw std::runtime_error("no chain client");
    return client.data();
}

ReadQuorum *required(const QPointer<ReadQuorum> &quorum)
{
    if (!quorum)
        throw std::runtime_error("no read quorum");
    return quorum.data();
}

} // namespace

// `key` is held by reference and used again after several suspensions, so the caller must keep it
// alive until the task finishes.
QCoro::Task<SignedGameCall> signGameCall(QPointer<eth::ChainClient> client, QPointer<ReadQuorum> quorum,
                                         const eth::WalletKey &key, QString game, QByteArray data, eth::Uint256 value,
                                         eth::Uint256 gasPrice, fees::TransactionKind kind)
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
    // Taken before the nonce is read: two flows reading first could both get, say, 7 and sign
    // rival transactions. The estimate needs no nonce, so it runs before the lock.
    AccountSigningLock::Hold signing = co_await AccountSigningLock::acquire(key.address());
    const QString signer = key.address();
    std::optional<eth::Uint256> highest;
    try {
        highest = co_await required(quorum)->pendingNonce(signer);
    } catch (const NodesOverBudget &) {
        throw;
    } catch (const NodesDisagree &) {
        // No node answered: the node in use's own failure is the one to tell.
    }
    if (!highest)
        highest = co_await required(client)->getTransactionCount(signer, QStringLiteral("pending"));
    const eth::Uint256 nonce = *highest;
    tx.nonce = nonce;
    SignedGameCall signedCall;
    signedCall.raw = key.signTransaction(tx, signingChainId());
    signedCall.hash = eth::toHex(eth::keccak256(signedCall.raw));
    signedCall.nonce = nonce;
    signedCall.gasLimit = gasLimit;
    // A throw before this point releases the lock with the local Hold.
    signedCall.signing = std::move(signing);
    co_return signedCall;
}

// OwnerGone does not mean unsent: the owner is checked after the quorum's answer, so the
// transaction may already be out.
QCoro::Task<> sendGameCall(QPointer<QObject> owner, QPointer<eth::ChainClient> client, QPointer<ReadQuorum> quorum,
                           SignedGameCall call)
{
    // Let go when this step ends, by an answer or by a failure.
    const AccountSigningLock::Hold signing = std::move(call.signing);
    bool reached = false;
    try {
        co_await required(quorum)->send(call.raw);
        reached = true;
    } catch (const NodesOverBudget &) {
        throw;
    } catch (const NodesDisagree &) {
        // No node reached: the node in use's own failure is the one to tell.
    }
    if (!owner)
        throw OwnerGone{};
    if (reached)
        co_return;
    // The same signed bytes, hence the same nonce and hash: a node that already had them could not
    // make it a second transaction.
    co_await required(client)->sendRawTransaction(call.raw);
    if (!owner)
        throw OwnerGone{};
}

} // namespace yemaro::chains
