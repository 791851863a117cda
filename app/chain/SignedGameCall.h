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
// agreed to: the node's estimate with the margin, never above the kind's gas ceiling
// (FeeRefused), and the account's next nonce counting its pending sends, read once no other
// flow of the program holds the account (see AccountSigningLock). Throws what the
// client throws, and when the client goes away on the way.
APP_EXPORT QCoro::Task<SignedGameCall> signGameCall(QPointer<eth::ChainClient> client, const eth::WalletKey &key,
                                                    QString game, QByteArray data, eth::Uint256 value,
                                                    eth::Uint256 gasPrice, fees::TransactionKind kind);

// Sends a signed call through `client` and lets the account go as soon as the node has
// answered, whatever it answered: the next flow's nonce then counts this send. Throws what
// the client throws, and OwnerGone when `owner` went away during the send.
QCoro::Task<> sendGameCall(QPointer<QObject> owner, eth::ChainClient *client, SignedGameCall call);

} // namespace yemaro::chains
