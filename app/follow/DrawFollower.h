#pragma once

#include "AppExport.h"
#include "chain/GameContract.h"
#include "eth/Amount.h"
#include "follow/FollowTimings.h"
#include "follow/FollowedRound.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace eth {
class ChainClient;
class LogSubscription;
struct EventLog;
}

namespace yemaro {

class MessageBar;
class Notifier;
class ReadQuorum;

// Follows every round the wallet is in, whatever screen is shown, from the contract's
// state: each followed round's estadoRonda is asked in turn at a bounded rate, and the
// wallet's count of rounds (totalRondasDeJugador) tells of rounds entered since, which are
// followed from then on. Where the node serves filters, a subscription to the game's result
// events only makes an ending known sooner; a node that refuses logs loses nothing. An
// ending seen at the head is believed once the finalized block has it too: estadoRonda and
// ganadorDeRonda are read through the quorum at one pinned finalized block, and a winner
// who is not among the round's players, or who is the player under another number, is a
// lie that ends nothing (the round is asked again at its next turn). The text then comes
// from the contract's state alone. Each
// ended round is told once: in the message bar while the window is active, else as one
// desktop notification. A round that stalls on the way (its draw not asked because the
// coordinator refused it, or drawn and not paid) is not over: it is told once the same way,
// with where anyone can push it on, and followed to its end.
class APP_EXPORT DrawFollower : public QObject
{
    Q_OBJECT
public:
    // windowActive: whether the player is looking at the window right now. The head is
    // watched through `client`; what is told as final is read through `quorum`.
    DrawFollower(eth::ChainClient *client, ReadQuorum *quorum, QString playerAddress, Notifier *notifier, MessageBar *messageBar,
                 std::function<bool()> windowActive, FollowTimings timings = {}, QObject *parent = nullptr);
    ~DrawFollower() override;

    // The rounds to follow, replacing the earlier list, and every round the wallet's history
    // already holds (ended or not): a round of the wallet's index outside both was entered
    // since, and is followed. A round already seen to end is not followed again. Every
    // round of the list is asked at once: it may have ended since the history was read.
    void setRounds(const QList<FollowedRound> &rounds, const QSet<quint64> &known = {});
    QList<FollowedRound> rounds() const { return m_rounds.values(); }
    // Whether a check of a followed round is under way: its reads are not all answered yet.
    bool checking() const { return !m_checking.isEmpty(); }
    // A hold-up of a followed round the player already sees (the start-up line has it from
    // the wallet's history): told again only once the round has moved on from it.
    void setKnownStall(quint64 ronda, game::EstadoRonda estado);

    // Starts the polls (and the subscription while a round is followed); stop() ends them.
    void start();
    void stop();

    // The application's own state: active while one of its windows has the focus.
    static std::function<bool()> applicationActive();

    // The text the player reads for an ended round: `premioWei` when the player won and was
    // paid, `reembolsoWei` when the player's entry came back.
    static QString endingText(const FollowedRound &round, std::optional<eth::Uint256> premioWei,
                              std::optional<eth::Uint256> reembolsoWei);
    // The text for a round the contract holds void without a draw, by its reason (the
    // basket did not fill in time, its draw did not come or could not be asked in time, the
    // nest's price changed): the player's hash is free again, to enter another basket or to
    // be refunded.
    static QString voidText(const FollowedRound &round, game::MotivoAnulacion motivo);
    // The text for a round held up, in state `estado` (its draw not asked, or not paid).
    static QString stallText(const FollowedRound &round, game::EstadoRonda estado);

Q_SIGNALS:
    // The contract says, at the finalized block, that this round's draw is over; `texto` is
    // what the player is told.
    void rondaTerminada(quint64 ronda, const QString &texto);
    // A click on one of the notifications: the window should come up on "Mis sorteos".
    // `activationToken`: the desktop's token for raising the window, when it sent one.
    void mostrarMisSorteos(const QString &activationToken);
    // The wallet's index has a round entered since its history was read; it is followed now.
    void rondaNueva(quint64 ronda);
    // A followed round's state moved into a hold-up (its draw not asked, or not paid: seen
    // at the finalized block too), or out of one; `estado` is the contract's state now.
    void rondaDetenida(quint64 ronda, yemaro::game::EstadoRonda estado);

private:
    void onLog(const eth::EventLog &log);
    void pollNextRound();
    void check(quint64 ronda);
    void updateSubscription();
    QCoro::Task<> confirmEnding(FollowedRound round);
    // The text of an ended round agreed at a pinned finalized block; nothing while that
    // block does not have it ended yet. Throws what the quorum throws (NodesDisagree among
    // it), and NotEnded on a reply that does not fit the round or its players.
    QCoro::Task<std::optional<QString>> finalEnding(QPointer<ReadQuorum> quorum, FollowedRound round);
    // Whether the pinned finalized block has the round in this hold-up too. Throws as
    // finalEnding does.
    QCoro::Task<bool> finalStall(QPointer<ReadQuorum> quorum, FollowedRound round, game::EstadoRonda estado);
    QCoro::Task<> pollEntries();
    void report(const FollowedRound &round, const QString &text);
    // Tells the player, as an ending is told, without ending the follow.
    void tell(const QString &text);

    QPointer<eth::ChainClient> m_client;
    QPointer<ReadQuorum> m_quorum;
    QString m_player;
    QPointer<Notifier> m_notifier;
    QPointer<MessageBar> m_messageBar;
    std::function<bool()> m_windowActive;
    FollowTimings m_timings;
    bool m_started = false;
    QTimer m_roundTimer;
    QTimer m_entriesTimer;
    std::unique_ptr<eth::LogSubscription> m_subscription;
    QHash<quint64, FollowedRound> m_rounds;
    // The rounds in the order they are asked, and the next one's place.
    QList<quint64> m_turns;
    qsizetype m_nextTurn = 0;
    // Rounds being checked right now, rounds seen to end, rounds the history already held.
    QSet<quint64> m_checking;
    QSet<quint64> m_ended;
    QSet<quint64> m_known;
    // The hold-up each round was last told in.
    QHash<quint64, game::EstadoRonda> m_stalled;
    // The wallet's count of rounds at the last look; none before the first.
    std::optional<quint64> m_entries;
    bool m_pollingEntries = false;
};

} // namespace yemaro
