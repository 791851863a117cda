#include "follow/DrawFollower.h"

#include "chain/GameContract.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "eth/LogSubscription.h"
#include "follow/DesktopNotifier.h"
#include "shell/DisplayFormat.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>

Q_LOGGING_CATEGORY(lcFollow, "yemaro.follow")

namespace yemaro {

namespace {

// The contract does not have the round ended: the log that asked was early or forged.
class NotEnded : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

const QString kSorteoAnulado = QStringLiteral("SorteoAnulado");
const QStringList kResultEvents{QStringLiteral("GanadorDeclarado"), QStringLiteral("Reembolsado"),
                                QStringLiteral("PagoFallido"), QStringLiteral("PremioPagado"), kSorteoAnulado};

const QString kNoOne = QStringLiteral("0x0000000000000000000000000000000000000000");
// Places of a basket: a full round that is void was waiting for its draw.
constexpr quint64 kPlazas = 10;

// The round a result log names: its last value, or for SorteoAnulado its round topic (its
// reason comes last). Nothing when the log is not one of the game's result events or does
// not decode.
std::optional<quint64> roundOfLog(const eth::ContractHandle &game, const eth::EventLog &log)
{
    if (log.removed || log.topics.isEmpty() || log.address.compare(game.address(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    for (const QString &event : kResultEvents) {
        if (log.topics.first() != game.event(event).topic())
            continue;
        try {
            const QList<eth::AbiValue> values = game.decodeLog(event, log);
            if (event == kSorteoAnulado)
                return values.size() < 3 ? std::nullopt : std::optional<quint64>(values.at(2).toUInt64());
            if (values.isEmpty())
                return std::nullopt;
            return values.last().toUInt64();
        } catch (const std::exception &) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

QList<eth::AbiValue> roundArgument(quint64 ronda)
{
    QList<eth::AbiValue> arguments;
    arguments.append(eth::AbiValue::fromUint(ronda));
    return arguments;
}

} // namespace

DrawFollower::DrawFollower(eth::ChainClient *client, QString playerAddress, DesktopNotifier *notifier,
                           std::function<bool()> windowActive, std::chrono::milliseconds retryPause,
                           QObject *parent)
    : QObject(parent),
      m_client(client),
      m_player(playerAddress.toLower()),
      m_notifier(notifier),
      m_windowActive(std::move(windowActive)),
      m_retryPause(retryPause)
{
    if (m_notifier)
        connect(m_notifier, &DesktopNotifier::activated, this, &DrawFollower::mostrarMisSorteos);
}

DrawFollower::~DrawFollower() = default;

std::function<bool()> DrawFollower::applicationActive()
{
    return [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
}

QString DrawFollower::endingText(const FollowedRound &round, std::optional<eth::Uint256> premioWei,
                                 std::optional<eth::Uint256> reembolsoWei)
{
    if (premioWei)
        return QStringLiteral("🏆 ¡Ganaste %1 BNB en Nido %2 - Canasta %3!")
            .arg(_formatearBnb(*premioWei))
            .arg(round.nido)
            .arg(round.canasta);
    if (reembolsoWei)
        return QStringLiteral("💸 Reembolso de %1 BNB").arg(_formatearBnb(*reembolsoWei));
    return QStringLiteral("Sorteo terminado en Nido %1 - Canasta %2").arg(round.nido).arg(round.canasta);
}

QString DrawFollower::voidText(const FollowedRound &round, bool full)
{
    return QStringLiteral("🚫 Sorteo anulado en Nido %1 - Canasta %2: %3. Tu Hash quedó libre: entra en otra canasta "
                          "o reembólsalo en \"Mis sorteos\".")
        .arg(round.nido)
        .arg(round.canasta)
        .arg(full ? QStringLiteral("el sorteo no llegó a tiempo") : QStringLiteral("la canasta no se llenó a tiempo"));
}

void DrawFollower::setRounds(const QList<FollowedRound> &rounds)
{
    m_rounds.clear();
    for (const FollowedRound &round : rounds) {
        if (!m_ended.contains(round.ronda))
            m_rounds.insert(round.ronda, round);
    }
}

void DrawFollower::addRounds(const QList<FollowedRound> &rounds)
{
    for (const FollowedRound &round : rounds) {
        if (m_ended.contains(round.ronda) || m_rounds.contains(round.ronda))
            continue;
        m_rounds.insert(round.ronda, round);
        check(round.ronda, 1);
    }
}

void DrawFollower::start()
{
    if (m_subscription || !m_client)
        return;
    const eth::ContractHandle game = game::loadContract();
    eth::LogFilter filter;
    filter.address = game.address();
    QList<QByteArray> topics;
    for (const QString &event : kResultEvents)
        topics.append(game.event(event).topic());
    filter.topics.append(topics);
    m_subscription = m_client->subscribe(filter);
    connect(m_subscription.get(), &eth::LogSubscription::logReceived, this, &DrawFollower::onLog);
}

void DrawFollower::stop()
{
    m_subscription.reset();
}

void DrawFollower::onLog(const eth::EventLog &log)
{
    std::optional<quint64> ronda;
    try {
        ronda = roundOfLog(game::loadContract(), log);
    } catch (const std::exception &error) {
        qCDebug(lcFollow) << "result log not read:" << error.what();
    }
    if (!ronda)
        return;
    if (m_rounds.contains(*ronda))
        check(*ronda, 1);
    else if (!m_ended.contains(*ronda) && log.blockNumber)
        Q_EMIT resultadoDeOtraRonda(*ronda, *log.blockNumber);
}

void DrawFollower::check(quint64 ronda, int attempt)
{
    // One check per round at a time: the other logs of the same draw add nothing to it.
    if (!m_rounds.contains(ronda) || m_checking.contains(ronda))
        return;
    m_checking.insert(ronda);
    confirmEnding(m_rounds.value(ronda), attempt);
}

QCoro::Task<> DrawFollower::confirmEnding(FollowedRound round, int attempt)
{
    QPointer self(this);
    QPointer<eth::ChainClient> client = m_client;
    std::optional<QString> text;
    bool askAgain = false;
    try {
        if (!client)
            throw std::runtime_error("no chain client");
        const eth::ContractHandle game = game::loadContract();
        // The contract's word, not the log's: the round is this basket's, and drawn or void.
        const auto estado = co_await client->callFunction(game, QStringLiteral("estadoRonda"), roundArgument(round.ronda));
        if (!self || !client)
            co_return;
        if (estado.size() < 6 || estado[0].toUInt64() != quint64(round.nido) || estado[1].toUInt64() != quint64(round.canasta))
            throw NotEnded("the contract does not have this round in this basket");
        if (estado[3].toBool()) {
            text = co_await drawnEnding(client, round, estado[5].toUInt64());
            if (!self || !client)
                co_return;
        } else if (estado.size() > 6 && estado[6].toUint() == eth::Uint256(game::rondaAnulada)) {
            // Void and never drawn: a deadline passed, and the players' hashes are free again.
            text = voidText(round, estado[2].toUint() >= eth::Uint256(kPlazas));
        } else {
            throw NotEnded("the contract does not have this round drawn");
        }
    } catch (const NotEnded &error) {
        qCDebug(lcFollow) << "round" << round.ronda << "not taken as ended:" << error.what();
    } catch (const std::exception &error) {
        qCDebug(lcFollow) << "round" << round.ronda << "not checked:" << error.what();
        askAgain = attempt < checkAttempts;
    }
    if (!self)
        co_return;
    m_checking.remove(round.ronda);
    if (askAgain) {
        const quint64 ronda = round.ronda;
        QTimer::singleShot(m_retryPause, this, [this, ronda, attempt] { check(ronda, attempt + 1); });
    }
    if (!text)
        co_return;   // a later log of the round asks again
    m_rounds.remove(round.ronda);
    m_ended.insert(round.ronda);
    Q_EMIT rondaTerminada(round.ronda, *text);
    if (m_notifier && !(m_windowActive && m_windowActive()))
        m_notifier->notify(*text);
}

QCoro::Task<std::optional<QString>> DrawFollower::drawnEnding(QPointer<eth::ChainClient> client, FollowedRound round,
                                                              quint64 bloqueSolicitud)
{
    QPointer self(this);
    const eth::ContractHandle game = game::loadContract();
    const auto ganador = co_await client->callFunction(game, QStringLiteral("ganadorDeRonda"), roundArgument(round.ronda));
    if (!self || !client)
        co_return std::nullopt;
    if (ganador.size() < 2 || ganador[0].toAddress() == kNoOne)
        throw NotEnded("the contract names no winner for this round");
    const bool won = ganador[0].toAddress().toLower() == m_player;

    // The amounts of the player: the contract's result logs of this round, which are all
    // emitted after its last randomness request.
    eth::LogFilter filter;
    filter.address = game.address();
    filter.topics.append(QList<QByteArray>{game.event(u"PremioPagado").topic(), game.event(u"Reembolsado").topic()});
    filter.topics.append(QList<QByteArray>{eth::toWord(quint64(round.nido))});
    filter.topics.append(QList<QByteArray>{eth::toWord(quint64(round.canasta))});
    filter.topics.append(QList<QByteArray>{eth::toWord(eth::fromBigEndian(eth::fromHex(m_player, 20)))});
    filter.fromBlock = bloqueSolicitud;
    const QList<eth::EventLog> logs = co_await client->getLogs(filter);
    if (!self || !client)
        co_return std::nullopt;
    std::optional<eth::Uint256> premio;
    std::optional<eth::Uint256> reembolso;
    for (const eth::EventLog &log : logs) {
        if (roundOfLog(game, log) != round.ronda)
            continue;
        if (won && log.topics.first() == game.event(u"PremioPagado").topic())
            premio = game.decodeLog(u"PremioPagado", log).value(3).toUint();
        if (!won && log.topics.first() == game.event(u"Reembolsado").topic())
            reembolso = reembolso.value_or(0) + game.decodeLog(u"Reembolsado", log).value(3).toUint();
    }
    co_return endingText(round, premio, reembolso);
}

} // namespace yemaro
