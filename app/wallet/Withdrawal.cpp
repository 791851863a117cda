/*
 * Moves the amount the contract holds for the player to the player's own address, as one coroutine
 * that reads, asks, signs, sends and then checks the receipt. The address, amount and gas price
 * found early in `run` are handed to the confirmation and signing steps, so what the player
 * accepts and what gets signed share one gas price. Each wait may outlive the object, so a
 * `QPointer` to it is tested before members are used again. Failures end up in one handler, which
 * picks the player's message by error type and by whether sending had begun.
 */
#include "wallet/Withdrawal.h"

#include "chain/ExpectedChain.h"
#include "chain/GameCallFee.h"
#include "chain/GameCallReceipt.h"
#include "chain/GameContract.h"
#include "chain/NetworkFee.h"
#include "chain/ReadQuorum.h"
#include "chain/SignedGameCall.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "shell/Dialogs.h"
#include "shell/DisplayFormat.h"
#include "wallet/NestWallet.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <optional>

Q_LOGGING_CATEGORY(lcWithdrawal, "yemaro.withdrawal")

namespace yemaro {

namespace {

// The dialogs' title, in the language of the moment.
QString title()
{
    // The context is spelled out because free functions have no `tr()`; it equals the class's own
    // context, so both find the same translations.
    return QCoreApplication::translate("yemaro::Withdrawal", "Retirar saldo");
}

// The withdrawal's own refusals and ends, each carrying the player's message.
class WithdrawalError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Separates failures where nothing can have left the program from those where the transaction may
// already be on its way.
enum class Stage { BeforeSend, Sent };

// Order matters: the first matching test wins. A timeout while reading the gas price gets the
// general retry message, whereas the same timeout with `Stage::Sent` tells the player to check the
// balance before trying again.
QString failureMessage(const std::exception &failure, Stage stage)
{
    // These types already carry text meant for the player, so it is shown unchanged.
    if (dynamic_cast<const WithdrawalError *>(&failure) || dynamic_cast<const fees::FeeRefused *>(&failure)
        || dynamic_cast<const chains::WrongChain *>(&failure))
        return QString::fromUtf8(failure.what());
    const auto *chain = dynamic_cast<const eth::ChainError *>(&failure);
    const bool timedOut = chain && chain->kind() == eth::ChainError::Kind::Timeout;
    if (dynamic_cast<const chains::ReceiptNotSeen *>(&failure) || (stage == Stage::Sent && timedOut))
        return QCoreApplication::translate("yemaro::Withdrawal",
                                           "El retiro fue enviado, pero todavía no pudo confirmarse en la aplicación. "
                                           "Revisa tu saldo en unos momentos antes de intentarlo de nuevo.");
    const QString text = QString::fromUtf8(failure.what());
    // Recognised only by its English wording in the error text, and tested before the socket case
    // so that this more specific cause wins.
    if (text.contains(QLatin1String("insufficient funds")))
        return QCoreApplication::translate(
            "yemaro::Withdrawal", "⛽ BNB insuficiente para pagar la comisión de red del retiro.");
    if (chain && chain->kind() == eth::ChainError::Kind::Socket)
        return QCoreApplication::translate(
            "yemaro::Withdrawal", "⚠️ Verifica que hayas colocado el RPC de forma correcta.");
    return QCoreApplication::translate(
        "yemaro::Withdrawal", "⚠️ No se pudo completar el retiro. Intenta nuevamente o cambia de RPC.");
}

// The address is taken by value because a coroutine can still be suspended after the caller's
// string has gone.
QCoro::Task<eth::Uint256> readCredited(eth::ChainClient *client, QString address)
{
    const eth::ContractHandle game = game::loadContract();
    QList<eth::AbiValue> arguments;
    arguments.append(eth::AbiValue::fromAddress(address));
    const auto outputs = co_await client->callFunction(game, QStringLiteral("saldoPendiente"), arguments);
    // An empty answer is a failure rather than a zero, so it cannot pass for "nothing owed".
    if (outputs.isEmpty())
        throw std::runtime_error("saldoPendiente no devolvió nada");
    co_return outputs.first().toUint();
}

// The amount the contract's Retirado in the receipt sent from this player's credit to the
// player's own address; logs of another contract or player, and removed ones, are passed over.
std::optional<eth::Uint256> withdrawnInReceipt(const eth::TransactionReceipt &receipt, const eth::ContractHandle &game,
                                               const QString &player)
{
    // (titular, destino, monto)
    for (const QList<eth::AbiValue> &values : chains::gameEventsIn(receipt, game, u"Retirado")) {
        // The string comparison is case-sensitive; `player` comes from `playerAddress`, which
        // lower-cases it. The first matching event decides the amount.
        if (values.size() == 3 && values[0].toAddress() == player && values[1].toAddress() == player)
            return values[2].toUint();
    }
    return std::nullopt;
}

} // namespace

// The quorum, wallet and dialogs are held through `QPointer` and not owned, so each may turn null
// during a withdrawal.
Withdrawal::Withdrawal(std::function<eth::ChainClient *()> client, ReadQuorum *quorum, NestWallet *wallet,
                       Dialogs *dialogs, Timings timings, QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_quorum(quorum), m_wallet(wallet), m_dialogs(dialogs),
      m_timings(timings)
{
}

QString Withdrawal::saldoPendiente() const
{
    return _formatearBnb(m_saldoWei);
}

// Throws for an unset function as well as for a null client, so callers can use the result
// directly. Call it afresh for each step instead of keeping the pointer across a wait.
eth::ChainClient *Withdrawal::requireClient() const
{
    eth::ChainClient *client = m_client ? m_client() : nullptr;
    if (!client)
        throw std::runtime_error("no hay un nodo RPC en uso");
    return client;
}

// Empty when the wallet object is gone or has no address; callers must test for that before using
// it.
QString Withdrawal::playerAddress() const
{
    return m_wallet ? m_wallet->record().publicAddress.toLower() : QString();
}

// The value is stored before the signal, so handlers read the new amount; an equal amount emits
// nothing.
void Withdrawal::setSaldo(const eth::Uint256 &wei)
{
    if (wei == m_saldoWei)
        return;
    m_saldoWei = wei;
    Q_EMIT saldoChanged();
}

void Withdrawal::setRetirando(bool retirando)
{
    if (retirando == m_retirando)
        return;
    m_retirando = retirando;
    Q_EMIT retirandoChanged();
}

Operation Withdrawal::consultarSaldo()
{
    return readSaldo();
}

// Failures are only logged, so the read that follows a completed withdrawal cannot turn it into a
// failed one. The handler touches no member and therefore needs no check of `self`.
QCoro::Task<> Withdrawal::readSaldo()
{
    QPointer self(this);
    const QString address = playerAddress();
    if (address.isEmpty())
        co_return;
    try {
        const eth::Uint256 credited = co_await readCredited(requireClient(), address);
        if (!self)
            co_return;
        setSaldo(credited);
    } catch (const std::exception &error) {
        qCDebug(lcWithdrawal) << "credited amount not read:" << error.what();
    }
}

// The guard holds because a QCoro task starts running at once and `run` raises the flag before its
// first wait.
Operation Withdrawal::retirar()
{
    if (m_retirando)
        return Operation();
    return run();
}

QCoro::Task<> Withdrawal::run()
{
    QPointer self(this);
    // A local copy, so the dialogs can be tested without going through this object.
    QPointer<Dialogs> dialogs = m_dialogs;
    setRetirando(true);
    std::unique_ptr<ProgressHandle> progress;
    Stage stage = Stage::BeforeSend;
    QString outcomeTitle = title();
    QString outcome;
    try {
        const QString address = playerAddress();
        const QString privateKey = m_wallet ? m_wallet->record().privateKey : QString();
        if (address.isEmpty() || privateKey.isEmpty())
            throw WithdrawalError(tr("Billetera no inicializada").toStdString());

        // A node of another chain gets nothing signed.
        co_await chains::requireExpectedChain(requireClient());
        if (!self)
            throw chains::OwnerGone{};
        // Read anew, since the amount on screen may be old; a zero ends here, before any fee query
        // or question.
        const eth::Uint256 credited = co_await readCredited(requireClient(), address);
        if (!self)
            throw chains::OwnerGone{};
        setSaldo(credited);
        if (credited == 0)
            throw WithdrawalError(tr("No tienes saldo pendiente por retirar.").toStdString());
        const eth::Uint256 gasPrice = co_await chains::checkedGasPrice(this, requireClient(), m_quorum);
        if (!self)
            throw chains::OwnerGone{};
        const bool confirmed = co_await confirmWithdrawal(address, credited, gasPrice);
        if (!self)
            throw chains::OwnerGone{};
        // Declining ends quietly: the progress dialog is not open yet, so only the flag needs
        // lowering.
        if (!confirmed) {
            setRetirando(false);
            co_return;
        }
        if (dialogs)
            progress = dialogs->progress(tr("⏳ Retirando tu saldo del contrato...\n\n"
                                            "No cierres la aplicación durante este proceso."));

        chains::SignedGameCall retiro = co_await signWithdrawal(privateKey, address, gasPrice);
        if (!self)
            throw chains::OwnerGone{};
        // Copied now because `retiro` is moved into the send below, and the receipt is looked up
        // by this hash.
        const QString transactionHash = retiro.hash;
        // Set before the send, not after: a send that times out may still have reached the
        // network, and the player must not be told simply to retry.
        stage = Stage::Sent;
        qCDebug(lcWithdrawal) << "withdrawal step: sending";
        co_await chains::sendGameCall(this, requireClient(), m_quorum, std::move(retiro));
        if (!self)
            throw chains::OwnerGone{};
        qCDebug(lcWithdrawal) << "withdrawal step: sent";
        // Passes the function rather than a client, so the wait is not tied to the node in use
        // when it began.
        const eth::TransactionReceipt receipt = co_await chains::waitForOwnReceipt(
            this, m_client, transactionHash, m_timings);
        if (!self)
            throw chains::OwnerGone{};
        qCDebug(lcWithdrawal) << "withdrawal step: receipt seen";
        // What was sent is the contract's word in the player's own receipt, not the amount read
        // before: the credit may have changed in between, and a node may have answered wrong.
        const std::optional<eth::Uint256> withdrawn = withdrawnInReceipt(receipt, game::loadContract(), address);
        // Reported as not yet confirmed rather than failed, because the transaction has already
        // been sent.
        if (!withdrawn)
            throw chains::ReceiptNotSeen("the withdrawal's receipt has no Retirado for this player");
        Q_EMIT retirado(transactionHash);
        co_await readSaldo();
        if (!self)
            throw chains::OwnerGone{};
        outcomeTitle = tr("Retiro completado");
        // Uses the receipt's amount; `m_saldoWei` may already hold the new balance after the read
        // above.
        outcome = tr("Se enviaron %1 BNB a tu dirección %2.").arg(_formatearBnb(*withdrawn), shortText(address));
    } catch (const chains::OwnerGone &) {
        // Returns without touching members or showing a message; the progress handle is released
        // with the coroutine's locals.
        co_return;
    } catch (const std::exception &error) {
        qCDebug(lcWithdrawal) << "withdrawal failed:" << error.what();
        outcome = failureMessage(error, stage);
    }
    // The progress dialog closes and the flag drops before the result is awaited, so neither lasts
    // as long as the player leaves the message open.
    progress.reset();
    setRetirando(false);
    if (dialogs) {
        co_await dialogs->message(outcomeTitle, outcome);
        if (!self)
            co_return;
    }
}

QCoro::Task<bool> Withdrawal::confirmWithdrawal(QString address, eth::Uint256 credited, eth::Uint256 gasPrice)
{
    // The player agrees to the amount, the destination and the most the fee can cost;
    // the transaction is signed at exactly this gas price.
    QPointer self(this);
    QPointer<Dialogs> dialogs = m_dialogs;
    // The multi-argument `arg` fills all places in one pass, so a percent sign inside an inserted
    // text is not taken for a placeholder.
    const QString question =
        tr("Se enviarán %1 BNB que el contrato tiene a tu favor a tu dirección %2.\n\n%3")
            .arg(_formatearBnb(credited), shortText(address),
                 fees::maxFeeLine(fees::maxFee(gasPrice, fees::TransactionKind::Retirar)));
    if (!dialogs)
        co_return false;
    // Named: g++ 12 may destroy a temporary of a co_await expression twice, and a
    // translated text lives on the heap.
    const QString titulo = title();
    const QString aceptar = tr("Retirar");
    const QString cancelar = tr("Cancelar");
    const bool confirmed = co_await dialogs->confirm(titulo, question, aceptar, cancelar);
    // Throwing, instead of returning false, lets `run` tell a vanished object from a player who
    // declined.
    if (!self)
        throw chains::OwnerGone{};
    co_return confirmed;
}

// Only signs; sending is left to `run`, which must record the hash and stage first. The key and
// contract handle are locals of this coroutine, so they live until signing has finished.
QCoro::Task<chains::SignedGameCall> Withdrawal::signWithdrawal(QString privateKey, QString address,
                                                               eth::Uint256 gasPrice)
{
    // The steps on the debug log let a test that kills the program tell where it stopped.
    qCDebug(lcWithdrawal) << "withdrawal step: signing";
    const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(privateKey);
    const eth::ContractHandle game = game::loadContract();
    QList<eth::AbiValue> arguments;
    arguments.append(eth::AbiValue::fromAddress(address));   // never anyone else's
    // Named: g++ 12 may destroy a temporary of a co_await expression twice.
    auto firmar = chains::signGameCall(requireClient(), m_quorum, key, game.address(),
                                       game.encodeCall(u"retirar", arguments), eth::Uint256(0), gasPrice,
                                       fees::TransactionKind::Retirar);
    co_return co_await std::move(firmar);
}

} // namespace yemaro
