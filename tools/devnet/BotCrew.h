#pragma once

#include "GamePlayer.h"
#include "GameTransactions.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

namespace devnet {

// Bot players that fill the baskets people play in. Whenever a basket holds at least one
// player who is not a bot and fewer than ten, bots enter it one at a time, spaced by
// entryInterval, until it is full. Each bot pays and enters with its own key through the
// real contract calls, so the round the person sees is an ordinary one.
class BotCrew : public QObject
{
    Q_OBJECT

public:
    struct Timing
    {
        // How often the baskets are looked at.
        std::chrono::milliseconds scanInterval{1'000};
        // From one bot's entry into a basket to the next bot's start on it, and from a
        // person's entry to the first bot: "a few seconds apart".
        std::chrono::milliseconds entryInterval{2'000};
    };

    BotCrew(GameTransactions* transactions, QList<GamePlayer> bots, Timing timing, QObject* parent = nullptr);

    // Bots derived from fixed labels, the same accounts on every run.
    static QList<GamePlayer> standardBots(int count = 16);

    // This bot (one of the crew) enters first wherever it can, so the oracle can draw it.
    void setFavourite(const QString& address) { m_favourite = address.toLower(); }

    const QList<GamePlayer>& bots() const { return m_bots; }
    bool isBot(const QString& address) const { return m_botAddresses.contains(address.toLower()); }

    void start();
    void stop();

private:
    struct Basket
    {
        quint64 nido;
        quint64 canasta;
        friend size_t qHash(const Basket& b, size_t seed = 0) { return qHashMulti(seed, b.nido, b.canasta); }
        friend bool operator==(const Basket& a, const Basket& b) = default;
    };

    QCoro::Task<> scan();
    QCoro::Task<> enterOne(Basket basket, int botIndex, quint64 placesTaken);
    std::optional<int> pickBot(const QStringList& inBasket) const;

    GameTransactions* m_tx;
    QList<GamePlayer> m_bots;
    QSet<QString> m_botAddresses;
    QString m_favourite;
    Timing m_timing;
    QTimer m_timer;
    bool m_scanning = false;
    QSet<int> m_busyBots;
    QSet<Basket> m_busyBaskets;
    // When a bot may next start on a basket that wants filling.
    QHash<Basket, QDeadlineTimer> m_nextEntry;
    // Payment hashes a bot paid for but did not spend, by bot and nest.
    QHash<std::pair<int, quint64>, QByteArray> m_unspent;
};

} // namespace devnet
