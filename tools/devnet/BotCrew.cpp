/*
 * A timer walks the nests and baskets, and where a person waits in a basket that is not full, a
 * free bot is sent to pay and enter. The scan decides and marks the bot and basket as busy, then
 * an entry runs on its own while the scan moves on, and clears the marks when it ends. Both are
 * coroutines on one object, so they share the busy sets and deadlines without locks but must check
 * after a suspension that the crew still exists.
 */
#include "BotCrew.h"

#include "DevnetLog.h"

#include <QPointer>
#include <QRandomGenerator>

namespace devnet {

namespace {

constexpr quint64 kNidos = 3;
constexpr quint64 kCanastas = 10;
constexpr quint64 kPlazas = 10;

} // namespace

BotCrew::BotCrew(GameTransactions* transactions, QList<GamePlayer> bots, Timing timing, QObject* parent)
    : QObject(parent), m_tx(transactions), m_bots(std::move(bots)), m_timing(timing)
{
    // isBot looks addresses up in lower case, so the set depends on GamePlayer giving them in that
    // form.
    for (const GamePlayer& bot : m_bots)
        m_botAddresses.insert(bot.address());
    m_timer.setInterval(m_timing.scanInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] { scan(); });
}

QList<GamePlayer> BotCrew::standardBots(int count)
{
    QList<GamePlayer> bots;
    for (int i = 1; i <= count; ++i)
        bots << GamePlayer::fromLabel(QStringLiteral("yemaro devnet bot %1").arg(i));
    return bots;
}

void BotCrew::start()
{
    m_timer.start();
}

void BotCrew::stop()
{
    m_timer.stop();
}

std::optional<int> BotCrew::pickBot(const QStringList& inBasket) const
{
    QList<int> free;
    // Three states: empty when the favourite is already in this basket or not in the crew, -1 when
    // it is busy elsewhere, otherwise its index. Only -1 holds back a place: with nine players
    // inside, 9 + 1 reaches ten and no bot is picked, while with eight another bot may still go.
    std::optional<int> favourite;
    for (int i = 0; i < m_bots.size(); ++i) {
        const QString address = m_bots[i].address();
        if (inBasket.contains(address))
            continue;
        if (address == m_favourite) {
            if (m_busyBots.contains(i))
                favourite = -1; // wanted, but busy elsewhere right now
            else
                favourite = i;
            continue;
        }
        if (!m_busyBots.contains(i))
            free << i;
    }
    if (favourite && *favourite >= 0)
        return favourite;
    // The last place is kept for the favourite when it still has to come in.
    if (favourite && inBasket.size() + 1 >= qsizetype(kPlazas))
        return std::nullopt;
    if (free.isEmpty())
        return std::nullopt;
    return free[QRandomGenerator::global()->bounded(int(free.size()))];
}

QCoro::Task<> BotCrew::scan()
{
    // The timer keeps firing while a scan is suspended in a node call. Without this flag a slow
    // node would let scans overlap and read the same baskets twice.
    if (m_scanning)
        co_return;
    m_scanning = true;
    QPointer self(this);
    try {
        for (quint64 nido = 1; nido <= kNidos; ++nido) {
            for (quint64 canasta = 1; canasta <= kCanastas; ++canasta) {
                const Basket basket{nido, canasta};
                // An entry is still under way here, and its player is not yet in the count, so a
                // second bot could overfill the basket.
                if (m_busyBaskets.contains(basket))
                    continue;
                const quint64 count = co_await m_tx->playerCount(nido, canasta);
                if (!self)
                    co_return;
                // Dropping the deadline makes the next round in this basket start with a full wait
                // again.
                if (count == 0 || count >= kPlazas) {
                    m_nextEntry.remove(basket);
                    continue;
                }
                const QStringList players = co_await m_tx->players(nido, canasta);
                if (!self)
                    co_return;
                const bool hasPerson = std::any_of(players.begin(), players.end(),
                                                   [this](const QString& p) { return !isBot(p); });
                if (!hasPerson) {
                    m_nextEntry.remove(basket);
                    continue;
                }
                // First sight of a person only starts the clock. With the default timing a bot
                // follows on the first scan at least two seconds later.
                if (!m_nextEntry.contains(basket)) {
                    logEvent("bots", QStringLiteral("nest %1 basket %2 has a player (%3/10): bots will fill it")
                                         .arg(nido)
                                         .arg(canasta)
                                         .arg(count));
                    m_nextEntry.insert(basket, QDeadlineTimer(m_timing.entryInterval));
                    continue;
                }
                if (!m_nextEntry.value(basket).hasExpired())
                    continue;
                const std::optional<int> bot = pickBot(players);
                if (!bot)
                    continue;
                // Both marks must be set before the entry starts, because it is not awaited: the
                // loop goes on to other baskets and would otherwise pick the same bot again.
                m_busyBots.insert(*bot);
                m_busyBaskets.insert(basket);
                enterOne(basket, *bot, count);
            }
        }
    } catch (const std::exception& error) {
        // The node restarting or a call failing: the next scan tries again.
        if (self)
            logEvent("bots", QStringLiteral("scan failed: %1").arg(QString::fromUtf8(error.what())));
    }
    if (self)
        m_scanning = false;
}

QCoro::Task<> BotCrew::enterOne(Basket basket, int botIndex, quint64 placesTaken)
{
    // The bot is copied into the coroutine's own frame, so calls in flight do not depend on the
    // crew's list if the crew is destroyed meanwhile.
    QPointer self(this);
    const GamePlayer bot = m_bots[botIndex];
    GameTransactions* tx = m_tx;
    QString failure;
    try {
        // take removes the hash as it returns it, so one payment is not used for two entries. The
        // key holds the nest but no basket: a payment left over from basket 3 can serve basket 7
        // of the same nest.
        QByteArray hashPago = m_unspent.take({botIndex, basket.nido});
        if (hashPago.isEmpty()) {
            hashPago = co_await tx->pay(bot, basket.nido);
            if (!self)
                co_return;
        }
        // A person may have taken the last place while the bot paid; entering now would
        // open a new round with only a bot in it. The hash waits for the next basket.
        const quint64 count = co_await tx->playerCount(basket.nido, basket.canasta);
        if (!self)
            co_return;
        if (count >= kPlazas) {
            m_unspent.insert({botIndex, basket.nido}, hashPago);
            // No new deadline is set on this path, as the next scan finds the basket full and
            // drops the old one.
            m_busyBots.remove(botIndex);
            m_busyBaskets.remove(basket);
            co_return;
        }
        placesTaken = count;
        co_await tx->enter(bot, hashPago, basket.nido, basket.canasta);
        if (!self)
            co_return;
        const quint64 number = co_await tx->numberOf(bot.address(), basket.nido, basket.canasta);
        if (!self)
            co_return;
        logEvent("bots", QStringLiteral("%1 (%2) entered nest %3 basket %4 as number %5 (%6/10)")
                             .arg(bot.label(), shortAddress(bot.address()))
                             .arg(basket.nido)
                             .arg(basket.canasta)
                             .arg(number)
                             .arg(placesTaken + 1));
    } catch (const std::exception& error) {
        // The text is only stored here, since the crew may be gone by the time the exception
        // arrives. It is logged after the check below.
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty())
        logEvent("bots", QStringLiteral("%1 could not enter nest %2 basket %3: %4")
                             .arg(bot.label())
                             .arg(basket.nido)
                             .arg(basket.canasta)
                             .arg(failure));
    // Reached after success and failure alike. The fresh deadline spaces out the next bot and also
    // keeps a failing entry from being retried on each scan.
    m_busyBots.remove(botIndex);
    m_busyBaskets.remove(basket);
    m_nextEntry.insert(basket, QDeadlineTimer(m_timing.entryInterval));
}

} // namespace devnet
