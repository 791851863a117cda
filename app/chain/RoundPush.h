#pragma once

#include "AppExport.h"
#include "chain/GameCallReceipt.h"
#include "chain/GameContract.h"
#include "chain/SignedGameCall.h"
#include "eth/WalletKey.h"
#include "shell/Operation.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

namespace eth {
class ChainClient;
class WalletKey;
}

namespace yemaro {
class Dialogs;
class ReadQuorum;
}

namespace yemaro::chains {

// The calls the game contract leaves open to anyone for a round that cannot move on by
// itself, named after the contract's functions.
enum class RoundCall {
    SolicitarSorteo,   // a full round whose draw the coordinator refused: ask it again
    LiquidarSorteo,    // a round whose draw is recorded: run its payout
    AnularRonda,       // a round past its deadline, or whose nest's price changed: void it
};

// "Pedir el sorteo", "Liquidar sorteo" and "Anular ronda" of one round, under the same
// chain and fee checks as every other game call: the node must serve the build's chain, its
// gas price and the estimate stay under the build's ceilings (each call has its own), the
// player confirms the most the fee can cost before anything is signed, and the account's
// signing lock is held from the nonce to the send's answer. The call counts as done only
// when the player's own receipt carries the contract's event for this very round; the round
// is then read again, and its new state goes out with the news. Any screen that shows a
// stalled round offers it through one of these.
class APP_EXPORT RoundPush : public QObject
{
    Q_OBJECT

public:
    using Timings = chains::ReceiptWait;

    // The player's key, read when a call starts; nothing while the wallet is not loaded.
    using KeySource = std::function<std::optional<eth::WalletKey>()>;

    // `client` answers the chain client in use at each step (the screen may switch nodes);
    // `quorum` bounds the signature (nonce, gas price) and takes the send.
    RoundPush(std::function<eth::ChainClient *()> client, ReadQuorum *quorum, KeySource key, Dialogs *dialogs,
              Timings timings, QObject *parent = nullptr);
    ~RoundPush() override;

    bool enCurso() const { return m_enCurso; }

    // The call as the player reads it on its button and its dialogs.
    static QString nombre(RoundCall call);
    // The contract's function behind the call.
    static QString funcion(RoundCall call);

    // Asks the player to confirm `call` for round `ronda` (`canasta` names its basket, as
    // "Nido 1 - Canasta 3") with the fee line, sends it, waits for the receipt, checks it
    // and reads the round again. Every outcome ends in a message dialog; a second tap while
    // one runs does nothing.
    Operation ejecutar(RoundCall call, quint64 ronda, const QString &canasta);

Q_SIGNALS:
    void enCursoChanged();
    // The contract did it for this round in this transaction. `estado` is the round's
    // state read right after (at the head), when the read came back.
    void hecho(quint64 ronda, yemaro::chains::RoundCall call, std::optional<yemaro::game::EstadoRonda> estado,
               const QString &transactionHash);

private:
    QCoro::Task<> run(RoundCall call, quint64 ronda, QString canasta);
    // The player's yes to the call with the most its fee can cost; no without dialogs, and
    // OwnerGone when this object has gone during the question.
    QCoro::Task<bool> confirmCall(RoundCall call, quint64 ronda, QString canasta, eth::Uint256 gasPrice);
    QCoro::Task<SignedGameCall> signCall(RoundCall call, quint64 ronda, eth::WalletKey key, eth::Uint256 gasPrice);
    // The round's state at the head after the call; nothing when the node could not say.
    QCoro::Task<std::optional<game::EstadoRonda>> estadoTras(quint64 ronda);
    eth::ChainClient *requireClient() const;
    void setEnCurso(bool enCurso);

    std::function<eth::ChainClient *()> m_client;
    QPointer<ReadQuorum> m_quorum;
    KeySource m_key;
    QPointer<Dialogs> m_dialogs;
    Timings m_timings;
    bool m_enCurso = false;
};

} // namespace yemaro::chains

Q_DECLARE_METATYPE(yemaro::chains::RoundCall)
