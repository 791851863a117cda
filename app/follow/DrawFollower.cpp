#include "follow/DrawFollower.h"

#include "chain/GameContract.h"
#include "chain/ReadQuorum.h"
#include "eth/ChainClient.h"
#include "eth/LogSubscription.h"
#include "shell/DisplayFormat.h"
#include "shell/MessageBar.h"
#include "shell/Notifier.h"

#include <QGuiApplication>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcFollow, "yemaro.follow")

namespace yemaro {

namespace {

// The contract's answer does not fit the round followed: a node that lies or lags.
class NotEnded : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The game's events that name a round third (nido, canasta, ronda indexed); the others name
// it last.
const QStringList kRoundTopicEvents{QStringLiteral("SorteoAnulado"), QStringLiteral("SolicitudRechazada"),
                                    QStringLiteral("SorteoRecibido")};
const QStringList kResultEvents = QStringList{QStringLiteral("GanadorDeclarado"), QStringLiteral("Reembolsado"),
                                              QStringLiteral("PagoFallido"), QStringLiteral("PremioPagado")}
                                  + kRoundTopicEvents;

const QString kNoOne = QStringLiteral("0x0000000000000000000000000000000000000000");
// The game contract's constants (PLAZAS, PORCENTAJE_GANADOR): the places of a basket, and
// the share of the pot a paid winner receives.
constexpr quint64 kPlazas = 10;
constexpr quint64 kPorcentajeGanador = 90;
// The newest entries of the wallet's index looked at first: rounds entered between the
// history's read and the first look.
constexpr quint64 kNewestEntries = 20;
// Entries read per rondasDeJugador call.
constexpr quint64 kEntriesPage = 20;

// The round a result log names: its last value, or for the events that index it its round
// topic. Nothing when the log is not one of the game's result events or does not decode.
std::optional<quint64> roundOfLog(const eth::ContractHandle &game, const eth::EventLog &log)
{
    if (log.removed || log.topics.isEmpty() || log.address.compare(game.address(), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    for (const QString &event : kResultEvents) {
        if (log.topics.first() != game.event(event).topic())
            continue;
        try {
            const QList<eth::AbiValue> values = game.decodeLog(event, log);
            if (kRoundTopicEvents.contains(event))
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

// estadoRonda's state of the round; NotEnded for a number the contract has no state for.
game::EstadoRonda stateOf(const QList<eth::AbiValue> &estado)
{
    const std::optional<game::EstadoRonda> state = game::estadoRondaDe(estado[6].toUint());
    if (!state)
        throw NotEnded("estadoRonda replied with a state out of range");
    return *state;
}

// Full and held up until someone calls the contract for it: the round is not over.
bool isStall(game::EstadoRonda state)
{
    return state == game::EstadoRonda::SinSolicitar || state == game::EstadoRonda::PorLiquidar;
}

QList<eth::AbiValue> roundArgument(quint64 ronda)
{
    QList<eth::AbiValue> arguments;
    arguments.append(eth::AbiValue::fromUint(ronda));
    return arguments;
}

// estadoRonda's reply for this round: eight values, in the round's basket. A round found in
// the wallet's index comes without its basket, which the contract's first reply gives it.
void checkBasket(const QList<eth::AbiValue> &estado, const FollowedRound &round)
{
    if (estado.size() < 8)
        throw NotEnded("estadoRonda replied with too few values");
    if (round.nido != 0
        && (estado[0].toUInt64() != quint64(round.nido) || estado[1].toUInt64() != quint64(round.canasta)))
        throw NotEnded("the contract does not have this round in this basket");
}

// Whether jugadoresDeRonda's reply lists the address among the round's players.
bool isPlayerOf(const QList<eth::AbiValue> &jugadores, const QString &address)
{
    if (jugadores.isEmpty())
        return false;
    const QList<eth::AbiValue> plazas = jugadores[0].toList();
    return std::any_of(plazas.cbegin(), plazas.cend(), [&](const eth::AbiValue &plaza) {
        return plaza.toAddress().compare(address, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

DrawFollower::DrawFollower(eth::ChainClient *client, ReadQuorum *quorum, QString playerAddress, Notifier *notifier,
                           MessageBar *messageBar, std::function<bool()> windowActive, FollowTimings timings,
                           QObject *parent)
    : QObject(parent),
      m_client(client),
      m_quorum(quorum),
      m_player(playerAddress.toLower()),
      m_notifier(notifier),
      m_messageBar(messageBar),
      m_windowActive(std::move(windowActive)),
      m_timings(timings)
{
    if (m_notifier)
        connect(m_notifier, &Notifier::activated, this, &DrawFollower::mostrarMisSorteos);
    m_roundTimer.setInterval(m_timings.roundPoll);
    connect(&m_roundTimer, &QTimer::timeout, this, &DrawFollower::pollNextRound);
    m_entriesTimer.setInterval(m_timings.entriesPoll);
    connect(&m_entriesTimer, &QTimer::timeout, this, [this] { pollEntries(); });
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
        return tr("🏆 ¡Ganaste %1 BNB en Nido %2 - Canasta %3!")
            .arg(_formatearBnb(*premioWei))
            .arg(round.nido)
            .arg(round.canasta);
    if (reembolsoWei)
        return tr("💸 Reembolso de %1 BNB").arg(_formatearBnb(*reembolsoWei));
    return tr("Sorteo terminado en Nido %1 - Canasta %2").arg(round.nido).arg(round.canasta);
}

QString DrawFollower::voidText(const FollowedRound &round, game::MotivoAnulacion motivo)
{
    switch (motivo) {
    case game::MotivoAnulacion::SorteoNoLlego:
        return tr("🚫 Sorteo anulado en Nido %1 - Canasta %2: el sorteo no llegó a tiempo. Tu Hash quedó libre: entra "
                  "en otra canasta o reembólsalo en \"Mis sorteos\".")
            .arg(round.nido)
            .arg(round.canasta);
    case game::MotivoAnulacion::PrecioCambiado:
        return tr("🚫 Sorteo anulado en Nido %1 - Canasta %2: el precio del nido cambió. Tu Hash quedó libre: entra "
                  "en otra canasta o reembólsalo en \"Mis sorteos\".")
            .arg(round.nido)
            .arg(round.canasta);
    case game::MotivoAnulacion::SorteoNoSolicitado:
        return tr("🚫 Sorteo anulado en Nido %1 - Canasta %2: el sorteo no se pudo pedir a tiempo. Tu Hash quedó "
                  "libre: entra en otra canasta o reembólsalo en \"Mis sorteos\".")
            .arg(round.nido)
            .arg(round.canasta);
    default:
        return tr("🚫 Sorteo anulado en Nido %1 - Canasta %2: la canasta no se llenó a tiempo. Tu Hash quedó libre: "
                  "entra en otra canasta o reembólsalo en \"Mis sorteos\".")
            .arg(round.nido)
            .arg(round.canasta);
    }
}

QString DrawFollower::stallText(const FollowedRound &round, game::EstadoRonda estado)
{
    if (estado == game::EstadoRonda::PorLiquidar)
        return tr("🎲 El sorteo de Nido %1 - Canasta %2 ya salió: falta pagarlo. Cualquiera puede hacerlo con "
                  "\"Liquidar sorteo\" en \"Mis sorteos\".")
            .arg(round.nido)
            .arg(round.canasta);
    return tr("⏳ Canasta llena en Nido %1 - Canasta %2: el sorteo aún no se pudo pedir. Cualquiera puede volver a "
              "pedirlo con \"Pedir el sorteo\" en \"Mis sorteos\".")
        .arg(round.nido)
        .arg(round.canasta);
}

void DrawFollower::setRounds(const QList<FollowedRound> &rounds, const QSet<quint64> &known)
{
    m_rounds.clear();
    m_turns.clear();
    m_known = known;
    for (const FollowedRound &round : rounds) {
        m_known.insert(round.ronda);
        if (m_ended.contains(round.ronda) || m_rounds.contains(round.ronda))
            continue;
        m_rounds.insert(round.ronda, round);
        m_turns.append(round.ronda);
    }
    if (!m_started)
        return;
    updateSubscription();
    for (const quint64 ronda : std::as_const(m_turns))
        check(ronda);
}

void DrawFollower::setKnownStall(quint64 ronda, game::EstadoRonda estado)
{
    if (isStall(estado))
        m_stalled.insert(ronda, estado);
}

void DrawFollower::start()
{
    if (m_started || !m_client)
        return;
    m_started = true;
    m_roundTimer.start();
    m_entriesTimer.start();
    updateSubscription();
    // The first look asks every round, and the wallet's index for entries made since its
    // history was read.
    for (const quint64 ronda : std::as_const(m_turns))
        check(ronda);
    pollEntries();
}

void DrawFollower::stop()
{
    m_started = false;
    m_roundTimer.stop();
    m_entriesTimer.stop();
    m_subscription.reset();
}

void DrawFollower::updateSubscription()
{
    // Nothing to learn sooner while no round is followed: an entry is found by the count.
    if (!m_started || m_rounds.isEmpty() || !m_client) {
        m_subscription.reset();
        return;
    }
    if (m_subscription)
        return;
    try {
        const eth::ContractHandle game = game::loadContract();
        eth::LogFilter filter;
        filter.address = game.address();
        QList<QByteArray> topics;
        for (const QString &event : kResultEvents)
            topics.append(game.event(event).topic());
        filter.topics.append(topics);
        m_subscription = m_client->subscribe(filter);
        connect(m_subscription.get(), &eth::LogSubscription::logReceived, this, &DrawFollower::onLog);
    } catch (const std::exception &error) {
        qCDebug(lcFollow) << "no result-log subscription:" << error.what();
    }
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
        check(*ronda);
    else if (!m_ended.contains(*ronda) && !m_known.contains(*ronda))
        pollEntries();   // perhaps a round entered since the last look at the wallet's index
}

void DrawFollower::pollNextRound()
{
    if (m_turns.isEmpty())
        return;
    if (m_nextTurn >= m_turns.size())
        m_nextTurn = 0;
    check(m_turns.at(m_nextTurn++));
}

void DrawFollower::check(quint64 ronda)
{
    // One check per round at a time: a log of the same draw adds nothing to it.
    if (!m_rounds.contains(ronda) || m_checking.contains(ronda))
        return;
    m_checking.insert(ronda);
    confirmEnding(m_rounds.value(ronda));
}

QCoro::Task<> DrawFollower::confirmEnding(FollowedRound round)
{
    QPointer self(this);
    QPointer<eth::ChainClient> client = m_client;
    QPointer<ReadQuorum> quorum = m_quorum;
    std::optional<QString> text;
    std::optional<game::EstadoRonda> stalled;
    std::optional<game::EstadoRonda> moved;
    bool awaitFinality = false;
    try {
        if (!client || !quorum)
            throw std::runtime_error("no chain client");
        const eth::ContractHandle game = game::loadContract();
        const QList<eth::AbiValue> estado =
            co_await client->callFunction(game, QStringLiteral("estadoRonda"), roundArgument(round.ronda));
        if (!self || !client)
            co_return;
        checkBasket(estado, round);
        if (round.nido == 0 && m_rounds.contains(round.ronda)) {
            round.nido = int(estado[0].toUInt64());
            round.canasta = int(estado[1].toUInt64());
            m_rounds[round.ronda] = round;
        }
        const game::EstadoRonda state = stateOf(estado);
        if (game::rondaTerminada(state)) {
            text = co_await finalEnding(quorum, round);
            if (!self || !client)
                co_return;
            awaitFinality = !text;
        } else if (isStall(state)) {
            // Told once per hold-up, once the finalized block has it too; followed on.
            if (!m_stalled.contains(round.ronda) || m_stalled.value(round.ronda) != state) {
                const bool final = co_await finalStall(quorum, round, state);
                if (!self || !client)
                    co_return;
                if (final)
                    stalled = state;
                awaitFinality = !final;
            }
        } else if (m_stalled.contains(round.ronda)) {
            moved = state;   // asked again, say: it goes on by itself now
        }
        // Open or waiting for its draw: asked again at its next turn, however long it takes.
    } catch (const NotEnded &error) {
        qCDebug(lcFollow) << "round" << round.ronda << "not taken as ended:" << error.what();
    } catch (const std::exception &error) {
        qCDebug(lcFollow) << "round" << round.ronda << "not checked:" << error.what();
    }
    if (!self)
        co_return;
    m_checking.remove(round.ronda);
    if (awaitFinality) {
        const quint64 ronda = round.ronda;
        QTimer::singleShot(m_timings.finalityPause, this, [this, ronda] { check(ronda); });
    }
    if (stalled && m_rounds.contains(round.ronda)) {
        m_stalled.insert(round.ronda, *stalled);
        Q_EMIT rondaDetenida(round.ronda, *stalled);
        tell(stallText(m_rounds.value(round.ronda), *stalled));
    }
    if (moved && m_stalled.remove(round.ronda) > 0)
        Q_EMIT rondaDetenida(round.ronda, *moved);
    if (text && m_rounds.contains(round.ronda))
        report(m_rounds.value(round.ronda), *text);
}

QCoro::Task<bool> DrawFollower::finalStall(QPointer<ReadQuorum> quorum, FollowedRound round, game::EstadoRonda estado)
{
    QPointer self(this);
    const eth::ContractHandle game = game::loadContract();
    const PinnedBlock pin = co_await quorum->pinFinalized();
    if (!self || !quorum)
        co_return false;
    const QList<eth::AbiValue> final =
        co_await quorum->call(game, QStringLiteral("estadoRonda"), roundArgument(round.ronda), pin);
    if (!self || !quorum)
        co_return false;
    checkBasket(final, round);
    co_return stateOf(final) == estado;
}

QCoro::Task<std::optional<QString>> DrawFollower::finalEnding(QPointer<ReadQuorum> quorum, FollowedRound round)
{
    QPointer self(this);
    const eth::ContractHandle game = game::loadContract();
    // Every read of the ending at one block, so that the state, the winner and the players
    // are of the same moment on every node asked.
    const PinnedBlock pin = co_await quorum->pinFinalized();
    if (!self || !quorum)
        co_return std::nullopt;
    const QList<eth::AbiValue> estado =
        co_await quorum->call(game, QStringLiteral("estadoRonda"), roundArgument(round.ronda), pin);
    if (!self || !quorum)
        co_return std::nullopt;
    checkBasket(estado, round);
    const game::EstadoRonda state = stateOf(estado);
    if (!game::rondaTerminada(state))
        co_return std::nullopt;   // the head's ending is not final yet
    const bool sorteada = estado[3].toBool();
    const eth::Uint256 precio = estado[7].toUint();
    if (state == game::EstadoRonda::Anulada && !sorteada) {
        // Why it was voided: the contract's word at the same block.
        const QList<eth::AbiValue> anulacion =
            co_await quorum->call(game, QStringLiteral("anulacionDeRonda"), roundArgument(round.ronda), pin);
        if (!self || !quorum)
            co_return std::nullopt;
        const std::optional<game::MotivoAnulacion> motivo =
            anulacion.size() < 2 ? std::nullopt : game::motivoAnulacionDe(anulacion[0].toUint());
        if (!motivo || !game::anulacionSinSorteo(*motivo))
            throw NotEnded("the contract gives no reason for this void");
        co_return voidText(round, *motivo);
    }

    const QList<eth::AbiValue> ganador =
        co_await quorum->call(game, QStringLiteral("ganadorDeRonda"), roundArgument(round.ronda), pin);
    if (!self || !quorum)
        co_return std::nullopt;
    if (!sorteada || ganador.size() < 2 || ganador[0].toAddress() == kNoOne)
        throw NotEnded("the contract names no winner for this round");
    const QList<eth::AbiValue> jugadores =
        co_await quorum->call(game, QStringLiteral("jugadoresDeRonda"), roundArgument(round.ronda), pin);
    if (!self || !quorum)
        co_return std::nullopt;
    const QString winner = ganador[0].toAddress().toLower();
    if (!isPlayerOf(jugadores, winner) || !isPlayerOf(jugadores, m_player))
        throw NotEnded("the winner named is not among the round's players");
    const bool won = winner == m_player;
    if (won && round.numero != 0 && ganador[1].toUInt64() != quint64(round.numero))
        throw NotEnded("the winner named is the player under another number");
    // Voided after its draw: the winner refused the prize, and every entry came back (sent,
    // or credited to be withdrawn from "Mis sorteos").
    if (state == game::EstadoRonda::Anulada)
        co_return endingText(round, std::nullopt, precio);
    if (won)
        co_return endingText(round, precio * kPlazas * kPorcentajeGanador / 100, std::nullopt);
    co_return endingText(round, std::nullopt, std::nullopt);
}

QCoro::Task<> DrawFollower::pollEntries()
{
    if (m_pollingEntries || !m_client)
        co_return;
    QPointer self(this);
    QPointer<eth::ChainClient> client = m_client;
    m_pollingEntries = true;
    try {
        const eth::ContractHandle game = game::loadContract();
        QList<eth::AbiValue> jugador;
        jugador.append(eth::AbiValue::fromAddress(m_player));
        const QList<eth::AbiValue> total = co_await client->callFunction(game, QStringLiteral("totalRondasDeJugador"), jugador);
        if (!self || !client)
            co_return;
        if (total.isEmpty())
            throw std::runtime_error("totalRondasDeJugador replied with nothing");
        const quint64 count = total[0].toUInt64();
        quint64 from = m_entries.value_or(count - std::min(count, kNewestEntries));
        while (from < count) {
            QList<eth::AbiValue> page = jugador;
            page.append(eth::AbiValue::fromUint(from));
            page.append(eth::AbiValue::fromUint(std::min(kEntriesPage, count - from)));
            const QList<eth::AbiValue> entries = co_await client->callFunction(game, QStringLiteral("rondasDeJugador"), page);
            if (!self || !client)
                co_return;
            const QList<eth::AbiValue> rondas = entries.value(0).toList();
            const QList<eth::AbiValue> numeros = entries.value(1).toList();
            if (rondas.isEmpty() || rondas.size() != numeros.size())
                throw std::runtime_error("rondasDeJugador replied with no entries");
            for (qsizetype i = 0; i < rondas.size(); ++i) {
                const quint64 ronda = rondas[i].toUInt64();
                if (m_known.contains(ronda) || m_ended.contains(ronda) || m_rounds.contains(ronda))
                    continue;
                qCDebug(lcFollow) << "round" << ronda << "entered since the wallet's history was read";
                m_rounds.insert(ronda, FollowedRound{0, 0, ronda, int(numeros[i].toUInt64())});
                m_turns.append(ronda);
                updateSubscription();
                check(ronda);
                Q_EMIT rondaNueva(ronda);
                if (!self)
                    co_return;
            }
            from += quint64(rondas.size());
            m_entries = from;
        }
        m_entries = std::max(m_entries.value_or(0), count);
    } catch (const std::exception &error) {
        // Looked at again at the next poll, from where this one got to.
        qCDebug(lcFollow) << "the wallet's rounds were not read:" << error.what();
    }
    if (self)
        m_pollingEntries = false;
}

void DrawFollower::report(const FollowedRound &round, const QString &text)
{
    m_rounds.remove(round.ronda);
    m_turns.removeAll(round.ronda);
    m_stalled.remove(round.ronda);
    m_ended.insert(round.ronda);
    updateSubscription();
    Q_EMIT rondaTerminada(round.ronda, text);
    tell(text);
}

void DrawFollower::tell(const QString &text)
{
    if (m_windowActive && m_windowActive()) {
        if (m_messageBar)
            m_messageBar->show(text, m_timings.outcomeShown);
    } else if (m_notifier) {
        m_notifier->notify(text);
    }
}

} // namespace yemaro
