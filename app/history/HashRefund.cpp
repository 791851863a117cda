/*
 * Runs one refund of a paid hash as a chain of coroutines on the object's own thread. `reembolsar`
 * refuses a second run and starts `run`, which checks the wallet, the hash and the node, asks the
 * player, signs, sends, waits for the receipt, has the contract confirm the credit and then moves
 * the hash to the archive. The steps report trouble by throwing, and `run` turns what it catches
 * into one closing message. The object may be destroyed during a wait, so a QPointer to it is
 * tested after waiting and `chains::OwnerGone` unwinds the run without a word to the player.
 */
#include "history/HashRefund.h"

#include "chain/ExpectedChain.h"
#include "chain/GameCallFee.h"
#include "chain/GameCallReceipt.h"
#include "chain/GameContract.h"
#include "chain/NetworkFee.h"
#include "chain/ReadQuorum.h"
#include "chain/SignedGameCall.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "eth/TransactionReceipt.h"
#include "eth/WalletKey.h"
#include "shell/Dialogs.h"
#include "shell/DisplayFormat.h"
#include "wallet/NestWallet.h"
#include "wallet/PaymentHash.h"
#include "wallet/PendingPayment.h"

#include <QCoreApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRefund, "yemaro.refund")

namespace yemaro {

namespace {

// The dialogs' title, in the language of the moment.
QString title()
{
    // A free function has no tr() of the class, so the translation context is given by name. It
    // must stay equal to the class's full name, or the text would no longer be found with the
    // others.
    return QCoreApplication::translate("yemaro::HashRefund", "Reembolsar Hash");
}

// The refund's own refusals and ends, each carrying the player's message.
class RefundError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// How far the run got. It matters for a timeout: before the send nothing can have reached the
// chain, from the send on the transaction may be there although no answer came.
enum class Stage { BeforeSend, Sent };

// Picks the closing message for a failure, and the order of the tests is part of the result. Types
// that carry text written for the player come first and are shown as they are, at either stage;
// then the typed chain failures, then known phrases in the node's text, and last a general
// message. A plain runtime_error, such as the one from `requireClient`, falls through to the
// general message.
QString failureMessage(const std::exception &failure, Stage stage)
{
    if (dynamic_cast<const RefundError *>(&failure) || dynamic_cast<const fees::FeeRefused *>(&failure)
        || dynamic_cast<const chains::WrongChain *>(&failure))
        return QString::fromUtf8(failure.what());
    if (dynamic_cast<const chains::CallReverted *>(&failure))
        return QCoreApplication::translate("yemaro::HashRefund",
                                           "⚠️ La transacción fue revertida en el contrato. Se cobró el gas, pero el "
                                           "Hash no fue reembolsado.");
    const auto *chain = dynamic_cast<const eth::ChainError *>(&failure);
    const bool timedOut = chain && chain->kind() == eth::ChainError::Kind::Timeout;
    // A timeout counts as "sent but unconfirmed" only in the Sent stage. The same timeout while
    // the gas price is read goes on to the tests below and ends in the general message, so the
    // player is not told of a refund that was never sent.
    if (dynamic_cast<const chains::ReceiptNotSeen *>(&failure) || (stage == Stage::Sent && timedOut))
        return QCoreApplication::translate("yemaro::HashRefund",
                                           "El reembolso fue enviado, pero todavía no pudo confirmarse en la "
                                           "aplicación. Revisa \"Mis sorteos\" en unos momentos antes de intentarlo "
                                           "de nuevo.");
    // The contract's two refusals of reembolsarHash reach here inside the node's text.
    const QString text = QString::fromUtf8(failure.what()).toLower();
    // The text was lowered above, so each phrase searched for here has to be written in lower case
    // to match.
    if (text.contains(QLatin1String("hash ya utilizado")))
        return QCoreApplication::translate(
            "yemaro::HashRefund", "⚠️ Este Hash ya fue utilizado o reembolsado: no se puede reembolsar.");
    if (text.contains(QLatin1String("hash no pertenece al remitente")))
        return QCoreApplication::translate("yemaro::HashRefund", "⚠️ Este Hash no pertenece a esta billetera.");
    if (text.contains(QLatin1String("insufficient funds")))
        return QCoreApplication::translate(
            "yemaro::HashRefund", "⛽ BNB insuficiente para pagar la comisión de red del reembolso.");
    // Tested after the phrases, so that a refusal recognised in the text wins over the advice to
    // check the RPC setting.
    if (chain && chain->kind() == eth::ChainError::Kind::Socket)
        return QCoreApplication::translate(
            "yemaro::HashRefund", "⚠️ Verifica que hayas colocado el RPC de forma correcta.");
    return QCoreApplication::translate(
        "yemaro::HashRefund", "⚠️ No se pudo completar el reembolso. Intenta nuevamente o cambia de RPC.");
}

// The amount the contract's HashReembolsado in the receipt credits for this hash and player;
// logs of another contract, player or hash, and removed ones, are passed over.
std::optional<eth::Uint256> refundedInReceipt(const eth::TransactionReceipt &receipt, const eth::ContractHandle &game,
                                              const QString &player, const QByteArray &hash)
{
    // (jugador, nido, hashPago, monto)
    for (const QList<eth::AbiValue> &values : chains::gameEventsIn(receipt, game, u"HashReembolsado")) {
        // The size is tested first because the indexes after it rely on four values. The address
        // comparison is exact, so `player` has to come in the lower-case form that `run` prepares.
        // The first matching log decides the amount.
        if (values.size() == 4 && values[0].toAddress() == player && values[2].toBytes() == hash)
            return values[3].toUint();
    }
    // An empty result means no matching credit, which differs from a credit of zero;
    // `confirmCredited` treats only the former as a failure.
    return std::nullopt;
}

} // namespace

HashRefund::HashRefund(std::function<eth::ChainClient *()> client, ReadQuorum *quorum, NestWallet *wallet,
                       Dialogs *dialogs, Timings timings, QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_quorum(quorum), m_wallet(wallet), m_dialogs(dialogs),
      m_timings(timings)
{
}

// Asks for the client anew on each call instead of keeping the pointer, since the node may be
// switched between two steps. It never returns null, so callers use the result directly.
eth::ChainClient *HashRefund::requireClient() const
{
    eth::ChainClient *client = m_client ? m_client() : nullptr;
    if (!client)
        throw std::runtime_error("no hay un nodo RPC en uso");
    return client;
}

void HashRefund::setReembolsando(bool reembolsando)
{
    // The signal goes out only on a real change, so `run` may set the flag without first looking
    // at its value.
    if (reembolsando == m_reembolsando)
        return;
    m_reembolsando = reembolsando;
    Q_EMIT reembolsandoChanged();
}

// Returns an empty Operation while a refund is running. The hash is trimmed here because it is
// later checked for format, and `run` takes it by value: a coroutine parameter held by reference
// could dangle after the first wait.
Operation HashRefund::reembolsar(int nido, const QString &hash, std::optional<eth::Uint256> montoWei)
{
    if (m_reembolsando)
        return Operation();
    return run(nido, hash.trimmed(), montoWei);
}

// Takes the hash out of the live list of whichever nest holds it, not only the nest named in the
// request. For each nest with a match it archives the matches, then shortens the list, and the
// lists are stored once at the end. With no match nothing is written.
QCoro::Task<> HashRefund::archive(QString hash)
{
    QPointer self(this);
    // Read afresh: the nest screen may have changed the lists since this screen read them.
    co_await m_wallet->load();
    if (!self || !m_wallet)
        co_return;
    // A copy, not a reference: the loop below waits and also changes the wallet's lists while it
    // walks over this one.
    const wallet::PaymentHashes stored = m_wallet->paymentHashes();
    bool changed = false;
    for (const auto &[nido, list] : stored) {
        QStringList leaving;
        QStringList staying;
        // Splits the list in two, ignoring case and outer spaces. Duplicates leave together: of A,
        // b, a with hash "a", both A and a go to `leaving` and b stays. The entries keep their
        // stored spelling.
        for (const QString &text : list)
            (text.trimmed().compare(hash, Qt::CaseInsensitive) == 0 ? leaving : staying).append(text);
        if (leaving.isEmpty())
            continue;
        // Archived first: a failure between the two writes leaves the hash in both, never in none.
        co_await m_wallet->archivePaymentHashes(nido, leaving, wallet::archiveReason::refunded());
        if (!self || !m_wallet)
            co_return;
        m_wallet->setHashesOf(nido, staying);
        changed = true;
    }
    if (changed)
        co_await m_wallet->storePaymentHashes();
}

// The whole refund from checks to closing message. Exceptions from the steps end up in the two
// handlers below, so a new step needs only to throw, and to be followed by the test of `self` if
// it waits.
QCoro::Task<> HashRefund::run(int nido, QString hash, std::optional<eth::Uint256> montoWei)
{
    QPointer self(this);
    QPointer<Dialogs> dialogs = m_dialogs;
    // Set before the first wait. A QCoro task runs at once up to its first suspension, so the flag
    // already stands when `reembolsar` returns and a second tap finds it.
    setReembolsando(true);
    std::unique_ptr<ProgressHandle> progress;
    Stage stage = Stage::BeforeSend;
    QString outcomeTitle = title();
    QString outcome;
    try {
        // Read once, before any wait, so the key that signs and the address looked for in the
        // receipt come from the same reading. The address is lowered for the exact comparison with
        // the event's player.
        const QString address = m_wallet ? m_wallet->record().publicAddress.toLower() : QString();
        const QString privateKey = m_wallet ? m_wallet->record().privateKey : QString();
        if (address.isEmpty() || privateKey.isEmpty())
            throw RefundError(tr("Billetera no inicializada").toStdString());
        // The format is checked before the text is decoded, so `hexToBytes` only gets a hash that
        // passed.
        if (!payment::isPaymentHash(hash))
            throw RefundError(tr("⚠️ El Hash no tiene un formato válido.").toStdString());
        const QByteArray hashBytes = payment::hexToBytes(hash);

        // A node of another chain gets nothing signed.
        co_await chains::requireExpectedChain(requireClient());
        // After a wait `this` may be gone, and the next step uses members. Throwing instead of
        // returning sends every such case to one handler.
        if (!self)
            throw chains::OwnerGone{};
        const eth::Uint256 gasPrice = co_await chains::checkedGasPrice(this, requireClient(), m_quorum);
        if (!self)
            throw chains::OwnerGone{};
        const bool confirmed = co_await confirmRefund(nido, hash, montoWei, gasPrice);
        if (!self)
            throw chains::OwnerGone{};
        // The player said no, or there were no dialogs to ask with. Nothing was signed, so the run
        // ends quietly, without a closing message.
        if (!confirmed) {
            setReembolsando(false);
            co_return;
        }
        if (dialogs)
            progress = dialogs->progress(tr("⏳ Reembolsando tu Hash...\n\n"
                                            "No cierres la aplicación durante este proceso."));

        chains::SignedGameCall reembolso = co_await signRefund(privateKey, hashBytes, gasPrice);
        if (!self)
            throw chains::OwnerGone{};
        // Copied before the signed call is moved into the send; the wait for the receipt needs it
        // afterwards.
        const QString transactionHash = reembolso.hash;
        // Moved on before the send, not after it: a send that times out may still have delivered
        // the transaction, and the player must then be told to look before trying again.
        stage = Stage::Sent;
        qCDebug(lcRefund) << "refund step: sending";
        co_await chains::sendGameCall(this, requireClient(), m_quorum, std::move(reembolso));
        if (!self)
            throw chains::OwnerGone{};
        qCDebug(lcRefund) << "refund step: sent";
        // Gets the function that answers the client, not one client, so the wait is not tied to
        // the node that took the send.
        const eth::TransactionReceipt receipt = co_await chains::waitForOwnReceipt(
            this, m_client, transactionHash, m_timings);
        if (!self)
            throw chains::OwnerGone{};
        qCDebug(lcRefund) << "refund step: receipt seen";

        const eth::Uint256 credited = co_await confirmCredited(receipt, address, hashBytes);
        if (!self)
            throw chains::OwnerGone{};
        // Comes only after the contract's confirmation, and does not let a std::exception out: a
        // failure to archive must not turn a completed refund into an error message.
        co_await archiveRefunded(hash);
        if (!self)
            throw chains::OwnerGone{};
        Q_EMIT reembolsado(hash, transactionHash);
        outcomeTitle = tr("Reembolso completado");
        outcome = tr("Se acreditaron %1 BNB a tu favor en el contrato por el Hash %2. "
                     "Envíalos a tu billetera con \"Retirar\".")
                      .arg(_formatearBnb(credited), shortText(hash));
    } catch (const chains::OwnerGone &) {
        // The object is gone, so no member may be touched here, the busy flag included. The
        // progress handle is released with the coroutine's frame.
        co_return;
    } catch (const std::exception &error) {
        qCDebug(lcRefund) << "refund failed:" << error.what();
        // Only the text is kept here, because C++ allows no co_await inside a handler. The message
        // itself is shown below, on the same path as success.
        outcome = failureMessage(error, stage);
    }
    // The progress handle is let go before the message opens, and the flag is cleared before it
    // too, so a new refund can be started while the message still waits for its answer.
    progress.reset();
    setReembolsando(false);
    if (dialogs) {
        co_await dialogs->message(outcomeTitle, outcome);
        if (!self)
            co_return;
    }
}

QCoro::Task<bool> HashRefund::confirmRefund(int nido, QString hash, std::optional<eth::Uint256> montoWei,
                                            eth::Uint256 gasPrice)
{
    // The player agrees to the hash, where its amount goes and the most the fee can cost;
    // the transaction is signed at exactly this gas price.
    QPointer self(this);
    QPointer<Dialogs> dialogs = m_dialogs;
    const QString feeLine = fees::maxFeeLine(fees::maxFee(gasPrice, fees::TransactionKind::ReembolsarHash));
    // With an unknown amount the question leaves the amount out instead of showing zero, which is
    // why the fee line is %4 in one text and %3 in the other.
    const QString question = montoWei
        ? tr("Se reembolsará el Hash %1 del Nido %2 (%3 BNB). El monto quedará a tu favor en el contrato y "
             "podrás enviarlo a tu billetera con \"Retirar\".\n\n%4")
              .arg(shortText(hash))
              .arg(nido)
              .arg(_formatearBnb(*montoWei), feeLine)
        : tr("Se reembolsará el Hash %1 del Nido %2. El monto quedará a tu favor en el contrato y "
             "podrás enviarlo a tu billetera con \"Retirar\".\n\n%3")
              .arg(shortText(hash))
              .arg(nido)
              .arg(feeLine);
    if (!dialogs)
        co_return false;
    // Named: g++ 12 may destroy a temporary of a co_await expression twice, and a
    // translated text lives on the heap.
    const QString titulo = title();
    const QString aceptar = tr("Reembolsar");
    const QString cancelar = tr("Cancelar");
    const bool confirmed = co_await dialogs->confirm(titulo, question, aceptar, cancelar);
    if (!self)
        throw chains::OwnerGone{};
    co_return confirmed;
}

// Builds and signs the call to `reembolsarHash` with the hash as its one argument, and sends
// nothing. The key object lives in this coroutine's frame, so it lasts through the wait for the
// signature and goes when the step ends.
QCoro::Task<chains::SignedGameCall> HashRefund::signRefund(QString privateKey, QByteArray hashBytes,
                                                           eth::Uint256 gasPrice)
{
    // The steps on the debug log let a test that kills the program tell where it stopped.
    qCDebug(lcRefund) << "refund step: signing";
    const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(privateKey);
    const eth::ContractHandle game = game::loadContract();
    QList<eth::AbiValue> arguments;
    arguments.append(eth::AbiValue::fromFixedBytes(hashBytes));
    // Named: g++ 12 may destroy a temporary of a co_await expression twice.
    auto firmar = chains::signGameCall(requireClient(), m_quorum, key, game.address(),
                                       game.encodeCall(u"reembolsarHash", arguments), eth::Uint256(0), gasPrice,
                                       fees::TransactionKind::ReembolsarHash);
    co_return co_await std::move(firmar);
}

// Asks for both proofs because each says something different: the log gives the amount credited to
// this player, while `hashesUsados` tells only that the hash is spent. The log is looked up first
// but judged after the call, so any missing proof, an empty answer or one that is not a Bool ends
// in the same RefundError.
QCoro::Task<eth::Uint256> HashRefund::confirmCredited(eth::TransactionReceipt receipt, QString address,
                                                      QByteArray hashBytes)
{
    // Done only on the contract's word: its log in the player's own receipt, and its state.
    QPointer self(this);
    const eth::ContractHandle game = game::loadContract();
    const std::optional<eth::Uint256> credited = refundedInReceipt(receipt, game, address, hashBytes);
    QList<eth::AbiValue> argument;
    argument.append(eth::AbiValue::fromFixedBytes(hashBytes));
    const QList<eth::AbiValue> used = co_await requireClient()->callFunction(game, QStringLiteral("hashesUsados"), argument);
    if (!self)
        throw chains::OwnerGone{};
    if (!credited || used.isEmpty() || used.first().kind() != eth::AbiValue::Kind::Bool || !used.first().toBool())
        throw RefundError(tr("⚠️ No se pudo confirmar el reembolso con el contrato. Revisa \"Mis sorteos\" en "
                             "unos momentos antes de intentarlo de nuevo.")
                              .toStdString());
    co_return *credited;
}

QCoro::Task<> HashRefund::archiveRefunded(QString hash)
{
    try {
        co_await archive(hash);
    } catch (const std::exception &error) {
        // The hash stays in the live list; the nest's verification archives it as spent.
        qCWarning(lcRefund) << "refunded hash not archived:" << error.what();
    }
}

} // namespace yemaro
