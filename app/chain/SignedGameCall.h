#pragma once

#include "AppExport.h"
#include "chain/AccountSigningLock.h"
#include "chain/NetworkFee.h"
#include "eth/Amount.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>

namespace eth {
class ChainClient;
class WalletKey;
}

namespace yemaro {
class ReadQuorum;
}

namespace yemaro::chains {

// A call of the game contract signed by the player and not sent yet: the bytes to send,
// their transaction hash, the account nonce they use and the gas limit they carry. It holds
// the account's signing lock: the caller keeps it until the send has been answered, so that
// no other flow signs with the same nonce meanwhile.
struct SignedGameCall
{
    QByteArray raw;
    QString hash;
    eth::Uint256 nonce;
    eth::Uint256 gasLimit;
    AccountSigningLock::Hold signing;
};

// Signs a call of the game contract for the build's chain at the gas price the player
// agreed to: the estimate of the node in use (`client`) with the margin, never above the
// kind's gas ceiling (FeeRefused), and the account's next nonce counting its pending sends,
// the highest the quorum's nodes answer (a node that lags or lies low would have the call
// replace nothing and wait for ever), read once no other flow of the program holds the
// account (see AccountSigningLock). When no node of the quorum answers at all, the node in
// use is asked itself, so that its own failure is the one classified, as with one node.
// Throws what the client or the quorum throws, and when either goes away on the way.
APP_EXPORT QCoro::Task<SignedGameCall> signGameCall(QPointer<eth::ChainClient> client, QPointer<ReadQuorum> quorum,
                                                    const eth::WalletKey &key, QString game, QByteArray data,
                                                    eth::Uint256 value, eth::Uint256 gasPrice,
                                                    fees::TransactionKind kind);

// Sends a signed call to the quorum's nodes (the one in use first) and lets the account go
// as soon as they have answered, whatever they answered: the next flow's nonce then counts
// this send. A refusal by one node that another took is no failure. When the quorum reaches
// no node at all, the send goes to the node in use (`client`) alone, whose failure is then
// the one classified, as with one node. Throws what the quorum throws (the refusal of the
// node in use when none took it or knows it) or the client throws, and OwnerGone when
// `owner` went away during the send.
APP_EXPORT QCoro::Task<> sendGameCall(QPointer<QObject> owner, QPointer<eth::ChainClient> client,
                                      QPointer<ReadQuorum> quorum, SignedGameCall call);

} // namespace yemaro::chains
