/*
 * Runs one of three contract calls on a round from the player's wallet and tells the player how it
 * ended. ejecutar starts run, which takes the key, checks the chain and the gas price, asks the
 * player, signs, sends, waits for the receipt and looks in it for the contract's event. The gas
 * price shown in the question is the one signed. m_enCurso lets one run go at a time and is
 * cleared at each end that finds the object still alive. Failures meet in one handler in run,
 * where the stage reached helps choose the player's message.
 */
#include "chain/RoundPush.h"

#include "chain/ExpectedChain.h"
#include "chain/GameCallFee.h"
#include "chain/GameCallReceipt.h"
#include "chain/NetworkFee.h"
#include "chain/ReadQuorum.h"
#include "chain/SignedGameCall.h"
#include "eth/ChainClient.h"
#include "eth/TransactionReceipt.h"
#include "eth/WalletKey.h"
#include "shell/Dialogs.h"

#include <QLoggingCategory>

#include <memory>

Q_LOGGING_CATEGORY(lcRoundPush, "yemaro.roundpush")

namespace yemaro::chains {

namespace {

// The call's own refusals and ends, each carrying the player's message.
class PushError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Tells failureMessage whether the transaction may already have reached a node, which changes what
// a timeout means to the player.
enum class Stage { BeforeSend, Sent };

fees::TransactionKind kindOf(RoundCall call)
{
    switch (call) {
    case RoundCall::SolicitarSorteo:
        return fees::TransactionKind::SolicitarSorteo;
    case RoundCall::LiquidarSorteo:
        return fees::TransactionKind::LiquidarSorteo;
    case RoundCall::AnularRonda:
        return fees::TransactionKind::AnularRonda;
    }
    // Reached only by a value outside the three enumerators, since each case returns.
    return fees::TransactionKind::AnularRonda;
}

// The event the contract logs for the round when the call did what it asks.
QString eventOf(RoundCall call)
{
    switch (call) {
    case RoundCall::SolicitarSorteo:
        return QStringLiteral("SorteoSolicitado");
    case RoundCall::LiquidarSorteo:
        return QStringLiteral("SorteoLiquidado");
    case RoundCall::AnularRonda:
        return QStringLiteral("SorteoAnulado");
    }
    return {};
}

// Whether the round, read after the call, has moved as the call moves it.
bool movida(RoundCall call, game::EstadoRonda estado)
{
    switch (call) {
    case RoundCall::SolicitarSorteo:
        // A round that has gone further than the request counts as moved too: Anulada passes,
        // while SinSolicitar and Abierta do not.
        return estado != game::EstadoRonda::SinSolicitar && estado != game::EstadoRonda::Abierta;
    case RoundCall::LiquidarSorteo:
        return game::rondaTerminada(estado);
    case RoundCall::AnularRonda:
        return estado == game::EstadoRonda::Anulada;
    }
    return false;
}

// The two strings go in through one arg call, which fills %2 and %3 in a single pass, so a percent
// mark inside canasta is not taken for a placeholder.
QString question(RoundCall call, quint64 ronda, const QString &canasta, const QString &feeLine)
{
    switch (call) {
    case RoundCall::SolicitarSorteo:
        return RoundPush::tr("El coordinador del sorteo rechazó el pedido cuando se llenó la Ronda %1 (%2). Se le "
                             "volverá a pedir el sorteo; el ganador saldrá de su respuesta, como en cualquier "
                             "sorteo.\n\n%3")
            .arg(ronda)
            .arg(canasta, feeLine);
    case RoundCall::LiquidarSorteo:
        return RoundPush::tr("El sorteo de la Ronda %1 (%2) ya salió y su ganador está fijado. Se hará el pago que "
                             "falta: el premio al ganador, o las entradas de vuelta si lo rechaza.\n\n%3")
            .arg(ronda)
            .arg(canasta, feeLine);
    case RoundCall::AnularRonda:
        return RoundPush::tr("Se anulará la Ronda %1 (%2). El Hash de cada jugador, también el tuyo, quedará libre "
                             "para entrar en otra canasta o reembolsarlo.\n\n%3")
            .arg(ronda)
            .arg(canasta, feeLine);
    }
    return {};
}

QString progressText(RoundCall call)
{
    switch (call) {
    case RoundCall::SolicitarSorteo:
        return RoundPush::tr("⏳ Pidiendo el sorteo...\n\nNo cierres la aplicación durante este proceso.");
    case RoundCall::LiquidarSorteo:
        return RoundPush::tr("⏳ Liquidando el sorteo...\n\nNo cierres la aplicación durante este proceso.");
    case RoundCall::AnularRonda:
        return RoundPush::tr("⏳ Anulando la ronda...\n\nNo cierres la aplicación durante este proceso.");
    }
    return {};
}

QString doneTitle(RoundCall call)
{
    switch (call) {
    case RoundCall::SolicitarSorteo:
        return RoundPush::tr("Sorteo pedido");
    case RoundCall::LiquidarSorteo:
        return RoundPush::tr("Sorteo liquidado");
    case RoundCall::AnularRonda:
        return RoundPush::tr("Ronda anulada");
    }
    return {};
}

// canasta is filled in last, so nothing in its text is read as a place marker by a later arg.
QString doneText(RoundCall call, quint64 ronda, const QString &canasta)
{
    switch (call) {
    case RoundCall::SolicitarSorteo:
        return RoundPush::tr("El coordinador aceptó el pedido del sorteo de la Ronda %1 (%2). El ganador se conocerá "
                             "en cuanto llegue su respuesta.")
            .arg(ronda)
            .arg(canasta);
    case RoundCall::LiquidarSorteo:
        return RoundPush::tr("El sorteo de la Ronda %1 (%2) quedó pagado. Su resultado está en \"Mis sorteos\".")
            .arg(ronda)
            .arg(canasta);
    case RoundCall::AnularRonda:
        return RoundPush::tr("La Ronda %1 (%2) quedó anulada. Tu Hash quedó libre: entra en otra canasta o "
                             "reembólsalo en \"Mis sorteos\".")
            .arg(ronda)
            .arg(canasta);
    }
    return {};
}

// Turns a failure into the player's text, from the most certain evidence to the least: first the
// exception's type, then the stage with a timeout, then words inside the node's message, and last
// a general text.
QString failureMessage(const std::exception &failure, Stage stage)
{
    // These types have their text shown as it is, so they are picked out before any search by
    // words.
    if (dynamic_cast<const PushError *>(&failure) || dynamic_cast<const fees::FeeRefused *>(&failure)
        || dynamic_cast<const WrongChain *>(&failure))
        return QString::fromUtf8(failure.what());
    if (dynamic_cast<const CallReverted *>(&failure))
        return RoundPush::tr("⚠️ La transacción fue revertida en el contrato. Se cobró el gas, pero la ronda no "
                             "cambió.");
    const auto *chain = dynamic_cast<const eth::ChainError *>(&failure);
    // A timeout counts as "sent but not confirmed" only from Stage::Sent on. The same timeout
    // while the gas price is being read goes on to the checks below, because nothing was signed
    // yet.
    const bool timedOut = chain && chain->kind() == eth::ChainError::Kind::Timeout;
    if (dynamic_cast<const ReceiptNotSeen *>(&failure) || (stage == Stage::Sent && timedOut))
        return RoundPush::tr("La transacción fue enviada, pero todavía no pudo confirmarse en la aplicación. Revisa "
                             "\"Mis sorteos\" en unos momentos antes de intentarlo de nuevo.");
    // The contract's refusals reach here inside the node's text, from the estimate.
    const QString text = QString::fromUtf8(failure.what()).toLower();
    // The text was lowered above, so each phrase searched for here must be written in lower case
    // or it can never match.
    if (text.contains(QLatin1String("ronda sin sorteo por solicitar")))
        return RoundPush::tr("⚠️ Esta ronda ya no espera que se pida su sorteo: alguien se adelantó o la ronda "
                             "cambió.");
    if (text.contains(QLatin1String("solicitud rechazada por el coordinador")))
        return RoundPush::tr("⚠️ El coordinador del sorteo volvió a rechazar el pedido. Inténtalo más tarde; pasado "
                             "el plazo, la ronda se puede anular.");
    if (text.contains(QLatin1String("ronda sin sorteo por liquidar")))
        return RoundPush::tr("⚠️ Este sorteo ya no está por pagarse: alguien se adelantó o la ronda cambió.");
    if (text.contains(QLatin1String("ronda aun en plazo")))
        return RoundPush::tr("⚠️ Esta ronda todavía está en plazo: aún no se puede anular.");
    if (text.contains(QLatin1String("ronda no anulable")))
        return RoundPush::tr("⚠️ Esta ronda ya no se puede anular.");
    if (text.contains(QLatin1String("insufficient funds")))
        return RoundPush::tr("⛽ BNB insuficiente para pagar la comisión de red.");
    // Tested after the phrases, so a refusal that names its reason is shown in preference to the
    // advice about the RPC.
    if (chain && chain->kind() == eth::ChainError::Kind::Socket)
        return RoundPush::tr("⚠️ Verifica que hayas colocado el RPC de forma correcta.");
    return RoundPush::tr("⚠️ No se pudo completar la operación. Intenta nuevamente o cambia de RPC.");
}

// Whether the player's receipt carries the contract's event of this call for this round
// (and, for a payout, with the player as the one who ran it).
bool doneInReceipt(const eth::TransactionReceipt &receipt, const eth::ContractHandle &game, RoundCall call,
                   quint64 ronda, const QString &player)
{
    // (nido, canasta, ronda, solicitud | liquidador | motivo)
    for (const QList<eth::AbiValue> &values : gameEventsIn(receipt, game, eventOf(call))) {
        // The size is tested first because it guards the indexes 2 and 3 used below. An event of
        // another round in the same receipt is passed over, not taken as a failure.
        if (values.size() != 4 || values[2].toUint() != eth::Uint256(ronda))
            continue;
        // Only a payout has an address in the fourth value to compare with the player. Case is
        // ignored because the same hex address can be written with different capitals.
        if (call == RoundCall::LiquidarSorteo && values[3].toAddress().compare(player, Qt::CaseInsensitive) != 0)
            continue;
        return true;
    }
    // Without a matching event, run reports the call as unconfirmed even though a receipt came
    // back.
    return false;
}

} // namespace

// client is a function, not a pointer, so each step of a run asks for the node in use at that
// moment.
RoundPush::RoundPush(std::function<eth::ChainClient *()> client, ReadQuorum *quorum, KeySource key, Dialogs *dialogs,
                     Timings timings, QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_quorum(quorum), m_key(std::move(key)), m_dialogs(dialogs),
      m_timings(timings)
{
}

RoundPush::~RoundPush() = default;

// Serves as the title of the question, the text of its accept button and the title of a failure
// message.
QString RoundPush::nombre(RoundCall call)
{
    switch (call) {
    case RoundCall::SolicitarSorteo:
        return RoundPush::tr("Pedir el sorteo");
    case RoundCall::LiquidarSorteo:
        return RoundPush::tr("Liquidar sorteo");
    case RoundCall::AnularRonda:
        return RoundPush::tr("Anular ronda");
    }
    return {};
}

// The contract's own function names, used to encode the call and in the log, so they are not
// translated.
QString RoundPush::funcion(RoundCall call)
{
    switch (call) {
    case RoundCall::SolicitarSorteo:
        return QStringLiteral("solicitarSorteo");
    case RoundCall::LiquidarSorteo:
        return QStringLiteral("liquidarSorteo");
    case RoundCall::AnularRonda:
        return QStringLiteral("anularRonda");
    }
    return {};
}

// Throws rather than returning null, so callers can use the result directly. The text is not for
// the player: in run it ends as failureMessage's general message, and in estadoTras it only gives
// an empty state.
eth::ChainClient *RoundPush::requireClient() const
{
    eth::ChainClient *client = m_client ? m_client() : nullptr;
    if (!client)
        throw std::runtime_error("no hay un nodo RPC en uso");
    return client;
}

void RoundPush::setEnCurso(bool enCurso)
{
    // The signal goes out only on a real change.
    if (enCurso == m_enCurso)
        return;
    m_enCurso = enCurso;
    Q_EMIT enCursoChanged();
}

Operation RoundPush::ejecutar(RoundCall call, quint64 ronda, const QString &canasta)
{
    // run sets m_enCurso before its first wait, so a second request made meanwhile gets an empty
    // Operation. Round 0 is turned away the same way, without any message.
    if (m_enCurso || ronda == 0)
        return Operation();
    return run(call, ronda, canasta);
}

// Reads the round from the node in use alone, not through the quorum, because the result only
// accompanies the hecho signal. Any failure gives nothing instead of throwing, so it cannot turn a
// confirmed call into an error.
QCoro::Task<std::optional<game::EstadoRonda>> RoundPush::estadoTras(quint64 ronda)
{
    QPointer self(this);
    try {
        const eth::ContractHandle game = game::loadContract();
        QList<eth::AbiValue> argument;
        argument.append(eth::AbiValue::fromUint(ronda));
        const QString estadoRonda = QStringLiteral("estadoRonda");
        const QList<eth::AbiValue> estado = co_await requireClient()->callFunction(game, estadoRonda, argument);
        if (!self)
            co_return std::nullopt;
        // An answer with fewer than eight values is not used; this also guards the read of
        // estado[6] below.
        if (estado.size() < 8)
            co_return std::nullopt;
        co_return game::estadoRondaDe(estado[6].toUint());
    } catch (const std::exception &error) {
        // The receipt already holds the contract's word; the screen reads the round again.
        qCDebug(lcRoundPush) << "round not read after the call:" << error.what();
        co_return std::nullopt;
    }
}

// canasta is taken by value because ejecutar holds only a reference, which may be gone while this
// coroutine is suspended.
QCoro::Task<> RoundPush::run(RoundCall call, quint64 ronda, QString canasta)
{
    // Becomes null when this object is destroyed during a wait. It is checked after each co_await
    // here, before any member is touched again.
    QPointer self(this);
    QPointer<Dialogs> dialogs = m_dialogs;
    setEnCurso(true);
    std::unique_ptr<ProgressHandle> progress;
    Stage stage = Stage::BeforeSend;
    // The title for a failure; only a confirmed call replaces it.
    QString outcomeTitle = nombre(call);
    QString outcome;
    try {
        std::optional<eth::WalletKey> key;
        try {
            key = m_key ? m_key() : std::nullopt;
        } catch (const std::exception &) {
            key.reset();   // a key that does not parse signs nothing
        }
        if (!key)
            throw PushError(tr("Billetera no inicializada").toStdString());

        // A node of another chain gets nothing signed.
        co_await requireExpectedChain(requireClient());
        if (!self)
            throw OwnerGone{};
        // Settled before the question, then passed unchanged to both confirmCall and signCall.
        const eth::Uint256 gasPrice = co_await checkedGasPrice(this, requireClient(), m_quorum);
        if (!self)
            throw OwnerGone{};
        const bool confirmed = co_await confirmCall(call, ronda, canasta, gasPrice);
        if (!self)
            throw OwnerGone{};
        // Also reached when there are no dialogs to ask with. The run ends with no message, but
        // the flag must be cleared or no later call could start.
        if (!confirmed) {
            setEnCurso(false);
            co_return;
        }
        if (dialogs)
            progress = dialogs->progress(progressText(call));

        SignedGameCall llamada = co_await signCall(call, ronda, *key, gasPrice);
        if (!self)
            throw OwnerGone{};
        // Copied out before llamada is moved into the send, since the receipt wait and the signal
        // still need the hash.
        const QString transactionHash = llamada.hash;
        // Set before the send, not after it: a send that times out may still have delivered the
        // transaction, and the player must be told to look before trying again.
        stage = Stage::Sent;
        co_await sendGameCall(this, requireClient(), m_quorum, std::move(llamada));
        if (!self)
            throw OwnerGone{};
        const eth::TransactionReceipt receipt = co_await waitForOwnReceipt(this, m_client, transactionHash, m_timings);
        if (!self)
            throw OwnerGone{};

        // Done only on the contract's word: its event for this round in the player's own receipt.
        if (!doneInReceipt(receipt, game::loadContract(), call, ronda, key->address()))
            throw PushError(tr("⚠️ No se pudo confirmar la operación con el contrato. Revisa \"Mis sorteos\" en unos "
                               "momentos antes de intentarlo de nuevo.")
                                .toStdString());
        // The call is already proven by the receipt, so this read cannot change the outcome, only
        // what the signal carries.
        std::optional<game::EstadoRonda> estado = co_await estadoTras(ronda);
        if (!self)
            throw OwnerGone{};
        // A node that has not caught up with its own receipt says nothing about the round.
        if (estado && !movida(call, *estado))
            estado.reset();
        // estado is empty when the round was not read or looked unmoved: after SolicitarSorteo, a
        // read of SinSolicitar goes out as nothing. Listeners run while enCurso is still true.
        Q_EMIT hecho(ronda, call, estado, transactionHash);
        outcomeTitle = doneTitle(call);
        outcome = doneText(call, ronda, canasta);
    } catch (const OwnerGone &) {
        // The object is gone, so not even the flag may be reset here; the progress handle is a
        // local and goes with the coroutine.
        co_return;
    } catch (const std::exception &error) {
        qCDebug(lcRoundPush) << funcion(call) << "failed:" << error.what();
        outcome = failureMessage(error, stage);
    }
    // The progress is closed and the flag cleared before the message, so the wait for the player
    // to dismiss it does not hold back another call.
    progress.reset();
    setEnCurso(false);
    if (dialogs) {
        co_await dialogs->message(outcomeTitle, outcome);
        if (!self)
            co_return;
    }
}

// The key and the price come by value, so they live in this coroutine's own frame while signing is
// suspended.
QCoro::Task<SignedGameCall> RoundPush::signCall(RoundCall call, quint64 ronda, eth::WalletKey key,
                                                eth::Uint256 gasPrice)
{
    const eth::ContractHandle game = game::loadContract();
    QList<eth::AbiValue> arguments;
    arguments.append(eth::AbiValue::fromUint(ronda));
    // Named: g++ 12 may destroy a temporary of a co_await expression twice.
    auto firmar = signGameCall(requireClient(), m_quorum, key, game.address(),
                               game.encodeCall(funcion(call), arguments), eth::Uint256(0), gasPrice, kindOf(call));
    co_return co_await std::move(firmar);
}

QCoro::Task<bool> RoundPush::confirmCall(RoundCall call, quint64 ronda, QString canasta, eth::Uint256 gasPrice)
{
    // The player agrees to the round and the most the fee can cost; the transaction is
    // signed at exactly this gas price.
    QPointer self(this);
    QPointer<Dialogs> dialogs = m_dialogs;
    // The maximum fee is worked out from the same gas price and the same kindOf(call) that
    // signCall uses; changing one without the other would make the player agree to a different
    // limit.
    const QString pregunta = question(call, ronda, canasta, fees::maxFeeLine(fees::maxFee(gasPrice, kindOf(call))));
    // With nobody to ask there is no consent, so it counts as a refusal.
    if (!dialogs)
        co_return false;
    // Named: g++ 12 may destroy a temporary of a co_await expression twice, and a
    // translated text lives on the heap.
    const QString titulo = nombre(call);
    const QString aceptar = nombre(call);
    const QString cancelar = tr("Cancelar");
    const bool confirmed = co_await dialogs->confirm(titulo, pregunta, aceptar, cancelar);
    // Thrown to run, which awaits this, so that its OwnerGone handler ends the whole run.
    if (!self)
        throw OwnerGone{};
    co_return confirmed;
}

} // namespace yemaro::chains
