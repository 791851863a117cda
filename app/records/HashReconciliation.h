#pragma once

#include "AppExport.h"
#include "eth/Amount.h"

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

#include <optional>

namespace yemaro {

class NestWallet;
class RpcSelection;

// The game contract is the record of the wallet's payments; the key chain keeps a copy for
// the screens. This brings the copy in line with the contract's index of the wallet's hashes
// (hashesDeJugador), read at one pinned finalized block through the read quorum (nodes of
// different operators agree on every call, or nothing is written), never past its total nor
// the account's transactions: an unused hash the key chain lacks (its
// payment's reply, receipt or key-chain write was lost) goes back to its nest, with an archive
// note that it came from the contract; a stored hash the contract shows used or refunded
// moves to the archive. A sent payment still pending whose account nonce the finalized block
// has passed is settled too: whatever it paid is in that same index, so it is in the key
// chain now. A hash archived as used on an earlier word comes back under its nest once the
// agreed index lists it unused. One read costs, per node asked, one call per 50 of the
// wallet's hashes plus three, whatever the chain's age.
class APP_EXPORT HashReconciliation : public QObject
{
    Q_OBJECT
public:
    struct Outcome
    {
        quint64 block = 0;          // the finalized block everything was read at
        eth::Uint256 accountNonce;  // the account's transactions mined up to it
        int listed = 0;
        int restored = 0;
        int archived = 0;
        int settledPending = 0;
        int pendingLeft = 0;        // sent payments whose nonce that block has not passed
    };

    HashReconciliation(RpcSelection *rpc, NestWallet *wallet, QObject *parent = nullptr);

    // Nothing when the contract could not be read or the key chain not written; what was
    // written before a failure stays (every step is whole on its own). A call while another
    // runs waits for it and then reads again. Never throws.
    QCoro::Task<std::optional<Outcome>> reconcile();

Q_SIGNALS:
    void finished();

private:
    QCoro::Task<Outcome> run();

    QPointer<RpcSelection> m_rpc;
    QPointer<NestWallet> m_wallet;
    bool m_running = false;
};

} // namespace yemaro
