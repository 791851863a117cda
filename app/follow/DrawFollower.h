#pragma once

#include "AppExport.h"
#include "eth/Amount.h"
#include "follow/FollowedRound.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace eth {
class ChainClient;
class LogSubscription;
struct EventLog;
}

namespace yemaro {

class DesktopNotifier;

// Follows every round the wallet is in, whatever screen is shown, with one subscription to
// the game's result events (GanadorDeclarado, Reembolsado, PagoFallido, PremioPagado, each
// naming its round last, and SorteoAnulado, naming it in a topic). A log only says which
// round to look at: the ending is believed once the contract itself says the round is drawn
// (estadoRonda, ganadorDeRonda) or void without a draw (estadoRonda: a deadline passed), and
// the amounts are the contract's own result logs for the player from the round's draw
// request on. Each ended round is reported once; while the window is not active it also
// raises one desktop notification.
class APP_EXPORT DrawFollower : public QObject
{
    Q_OBJECT
public:
    // A check that a node could not answer is asked again this long after, a few times:
    // a draw's result logs come together, so no later log may ask for it.
    static constexpr std::chrono::milliseconds defaultRetryPause{5'000};
    static constexpr int checkAttempts = 3;

    // windowActive: whether the player is looking at the window right now.
    DrawFollower(eth::ChainClient *client, QString playerAddress, DesktopNotifier *notifier,
                 std::function<bool()> windowActive, std::chrono::milliseconds retryPause = defaultRetryPause,
                 QObject *parent = nullptr);
    ~DrawFollower() override;

    // The rounds to follow, replacing the earlier list; a round already seen to end is not
    // followed again.
    void setRounds(const QList<FollowedRound> &rounds);
    QList<FollowedRound> rounds() const { return m_rounds.values(); }
    // Rounds the wallet was found in after their result logs may have come (an entry made
    // after the list was set): followed from now on, and checked against the contract now.
    void addRounds(const QList<FollowedRound> &rounds);

    // Starts the subscription (once; later calls do nothing) and stops it.
    void start();
    void stop();

    // The application's own state: active while one of its windows has the focus.
    static std::function<bool()> applicationActive();

    // The text the player reads for an ended round: `premioWei` when the player won and was
    // paid, `reembolsoWei` when the player's entry came back.
    static QString endingText(const FollowedRound &round, std::optional<eth::Uint256> premioWei,
                              std::optional<eth::Uint256> reembolsoWei);
    // The text for a round the contract holds void without a draw: a deadline passed (the
    // basket did not fill, or when `full` its draw did not come) and the player's hash is free
    // again, to enter another basket or to be refunded.
    static QString voidText(const FollowedRound &round, bool full);

Q_SIGNALS:
    // The contract says this round's draw is over; `texto` is what the player is told.
    void rondaTerminada(quint64 ronda, const QString &texto);
    // A click on one of the notifications: the window should come up on "Mis sorteos".
    void mostrarMisSorteos();
    // A result log of a round not followed, in this block: the wallet may have entered it
    // after the list was made, which only a read of the wallet's entries can tell.
    void resultadoDeOtraRonda(quint64 ronda, quint64 bloque);

private:
    void onLog(const eth::EventLog &log);
    void check(quint64 ronda, int attempt);
    QCoro::Task<> confirmEnding(FollowedRound round, int attempt);
    // The text of a drawn round's end for the player (a win, a refund, or neither); nothing
    // when this follower or the client has gone. Throws NotEnded when the contract names no
    // winner, and what the client throws.
    QCoro::Task<std::optional<QString>> drawnEnding(QPointer<eth::ChainClient> client, FollowedRound round,
                                                    quint64 bloqueSolicitud);

    QPointer<eth::ChainClient> m_client;
    QString m_player;
    QPointer<DesktopNotifier> m_notifier;
    std::function<bool()> m_windowActive;
    std::chrono::milliseconds m_retryPause;
    std::unique_ptr<eth::LogSubscription> m_subscription;
    QHash<quint64, FollowedRound> m_rounds;
    // Rounds being checked against the contract right now, and rounds seen to end.
    QSet<quint64> m_checking;
    QSet<quint64> m_ended;
};

} // namespace yemaro
