#include "nest/EntryPayment.h"

#include "chain/ExpectedChain.h"
#include "chain/GameCallFee.h"
#include "chain/GameCallReceipt.h"
#include "chain/GameContract.h"
#include "chain/NetworkFee.h"
#include "chain/ReadQuorum.h"
#include "chain/RpcSelection.h"
#include "chain/SignedGameCall.h"
#include "eth/ChainClient.h"
#include "eth/Keccak.h"
#include "nest/Nests.h"
#include "nest/PaymentFailure.h"
#include "nest/PaymentWatch.h"
#include "nest/TimeLimit.h"
#include "records/HashReconciliation.h"
#include "wallet/NestWallet.h"
#include "wallet/PaymentHash.h"

#include <QCoroTimer>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcPayment, "yemaro.payment")

namespace yemaro {

namespace {

// What the payment says of a receipt with a failed status.
const char revertedText[] = "Transacción revertida";

// What bounds the signature and takes the send: the endpoint in use and its quorum.
QPointer<ReadQuorum> quorumOf(const QPointer<RpcSelection> &rpc)
{
    return rpc ? rpc->readQuorum() : nullptr;
}

QCoro::Task<QList<eth::AbiValue>> callGame(eth::ChainClient *client, QString function, QList<eth::AbiValue> arguments)
{
    const eth::ContractHandle game = game::loadContract();
    co_return co_await client->callFunction(game, function, arguments);
}

// The player declined a raised gas price: the payment ends without a message.
struct Declined
{
};

// The payment hash in a receipt's logs, when one of them is the payer's HashGenerado for the
// nest and belongs to this very transaction.
std::optional<QString> paymentHashInReceipt(const eth::TransactionReceipt &receipt, const QString &payer, int nido,
                                            const QString &transactionHash)
{
    const eth::ContractHandle game = game::loadContract();
    for (const eth::EventLog &log : receipt.logs) {
        if (log.removed || log.transactionHash.compare(transactionHash, Qt::CaseInsensitive) != 0)
            continue;
        if (auto hash = payment::paymentHashFromLog(game, log, payer, nido))
            return hash;
    }
    return std::nullopt;
}

// A send that certainly reached no node or that a node refused outright: the transaction
// cannot be mined, so its pending record may go. A reset, a time-out, a proxy's page or a
// node saying it already has the transaction may all come after a node took it.
bool certainlyNotTaken(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const eth::ChainError &error) {
        if (error.kind() == eth::ChainError::Kind::ErrorReply)
            return !error.isDuplicateSendReply();
        return error.isEndpointUnreachable();
    } catch (...) {
        return false;
    }
}

// Why a send that certainly was not taken leaves the pending list.
QString notTakenReason(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const eth::ChainError &error) {
        if (error.isEndpointUnreachable())
            return wallet::archiveReason::neverSent();
    } catch (...) {
    }
    return wallet::archiveReason::refusedByNode();
}

bool isTimeout(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const eth::ChainError &error) {
        return error.kind() == eth::ChainError::Kind::Timeout;
    } catch (...) {
        return false;
    }
}

// The live lists' hashes, in the form they are compared in.
QSet<QString> liveHashes(const wallet::PaymentHashes &paymentHashes)
{
    QSet<QString> hashes;
    for (const auto &[nido, list] : paymentHashes) {
        for (const QString &text : list)
            hashes.insert(text.trimmed().toLower());
    }
    return hashes;
}

bool isDuplicateSendReply(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const eth::ChainError &error) {
        return error.isDuplicateSendReply();
    } catch (...) {
        return false;
    }
}

} // namespace

// One press's payment as its steps hand it on.
struct EntryPayment::Attempt
{
    int nido = 0;
    QString address;
    QString privateKey;
    payment::ConfirmedPayment confirmed;
    payment::Reconfirmation reconfirm;
    payment::PaymentStage stage = payment::PaymentStage::BeforeSend;
    eth::Uint256 contractNonce;
    QByteArray commitment;
    std::unique_ptr<PaymentWatch> watch;
    QString transactionHash;
    std::exception_ptr sendFailure;
    // The reply was lost on the way: the transaction may have been taken all the same.
    bool maybeSent = false;
    // The watch saw the receipt in a block before the hash was known.
    bool receiptSeen = false;
};

EntryPayment::EntryPayment(RpcSelection *rpc, NestWallet *wallet, HashReconciliation *reconciliation,
                           NestTimings timings, QObject *parent)
    : QObject(parent), m_rpc(rpc), m_wallet(wallet), m_reconciliation(reconciliation), m_timings(timings),
      m_preciosWei(nests::startPricesWei())
{
}

QMap<int, double> EntryPayment::preciosNido() const
{
    QMap<int, double> prices;
    for (auto it = m_preciosWei.cbegin(); it != m_preciosWei.cend(); ++it)
        prices.insert(it.key(), eth::weiToBnb(it.value()));
    return prices;
}

eth::ChainClient *EntryPayment::requireClient() const
{
    eth::ChainClient *client = m_rpc ? m_rpc->ethClient() : nullptr;
    if (!client)
        throw std::runtime_error("no hay un nodo RPC en uso");
    return client;
}

QCoro::Task<eth::Uint256> EntryPayment::_getPrecioNido(int nido)
{
    QList<eth::AbiValue> arguments;
    arguments.append(eth::AbiValue::fromUint(nido));
    const auto outputs = co_await callGame(requireClient(), QStringLiteral("precioNido"), arguments);
    if (outputs.isEmpty())
        throw std::runtime_error("precioNido no devolvió nada");
    co_return outputs.first().toUint();
}

QCoro::Task<eth::Uint256> EntryPayment::_obtenerNonceContrato(QString address)
{
    QList<eth::AbiValue> arguments;
    arguments.append(eth::AbiValue::fromAddress(address));
    const auto outputs = co_await callGame(requireClient(), QStringLiteral("obtenerNonce"), arguments);
    if (outputs.isEmpty())
        throw std::runtime_error("obtenerNonce no devolvió nada");
    co_return outputs.first().toUint();
}

QString EntryPayment::_generarHashPagoSeguro(const QString &address, int nido, const eth::Uint256 &priceWei,
                                             const eth::Uint256 &nonce) const
{
    return payment::commitmentHash(address, nido, priceWei, nonce, payment::secureRandom32());
}

QCoro::Task<> EntryPayment::_esperarConfirmacionTransaccion(QString transactionHash)
{
    chains::ReceiptWait wait;
    wait.poll = m_timings.receiptPoll;
    wait.limit = m_timings.receiptWaitLimit;
    // The node's receipt for the hash asked is the payment's, whatever hash it names.
    wait.ownHashOnly = false;
    wait.revertedText = revertedText;
    QPointer<RpcSelection> rpc = m_rpc;
    const std::function<eth::ChainClient *()> inUse = [rpc] { return rpc ? rpc->ethClient() : nullptr; };
    try {
        co_await chains::waitForOwnReceipt(this, inUse, transactionHash, wait);
    } catch (const chains::OwnerGone &) {
        co_return;
    } catch (const chains::ReceiptNotSeen &error) {
        throw payment::ReceiptWaitExpired(error.what());
    }
}

QCoro::Task<payment::ConfirmedPayment> EntryPayment::quote(int nido)
{
    QPointer self(this);
    try {
        const eth::Uint256 gasPrice = co_await chains::checkedGasPrice(this, requireClient(), quorumOf(m_rpc));
        if (!self)
            co_return payment::ConfirmedPayment{};
        co_return payment::ConfirmedPayment{m_preciosWei.value(nido, 0), gasPrice};
    } catch (const chains::OwnerGone &) {
        co_return payment::ConfirmedPayment{};
    } catch (const std::exception &error) {
        qCDebug(lcPayment) << "gas price for the confirmation failed:" << error.what();
        throw payment::PaymentError(
            payment::paymentFailureMessage(error, payment::PaymentStage::BeforeSend).toStdString());
    }
}

QCoro::Task<QString> EntryPayment::pay(int nido, payment::ConfirmedPayment confirmed, payment::Reconfirmation reconfirm)
{
    QPointer self(this);
    const QString address = m_wallet ? m_wallet->record().publicAddress : QString();
    const QString privateKey = m_wallet ? m_wallet->record().privateKey : QString();
    if (address.isEmpty() || privateKey.isEmpty())
        throw payment::PaymentError(tr("Billetera no inicializada").toStdString());

    Attempt attempt{nido, address, privateKey, confirmed, std::move(reconfirm)};
    try {
        // A node of another chain gets nothing signed; asked once per client.
        co_await chains::requireExpectedChain(requireClient());
        if (!self)
            throw chains::OwnerGone{};
        const std::optional<QString> earlier = co_await settleEarlierPayments(nido, address);
        if (!self)
            throw chains::OwnerGone{};
        if (earlier)
            co_return *earlier;
        co_await prepareCommitment(attempt);
        if (!self)
            throw chains::OwnerGone{};
        co_await sendPayment(attempt);
        if (!self)
            throw chains::OwnerGone{};
        const QString paid = co_await awaitPaymentHash(attempt);
        if (!self)
            throw chains::OwnerGone{};
        co_await keepPaidHash(nido, paid, attempt.transactionHash);
        if (!self)
            throw chains::OwnerGone{};
        co_await awaitMined(attempt);
        if (!self)
            throw chains::OwnerGone{};
        co_return paid;
    } catch (const chains::OwnerGone &) {
        co_return QString();
    } catch (const Declined &) {
        qCDebug(lcPayment) << "the player declined the raised network fee; nothing signed";
        co_return QString();
    } catch (const std::exception &error) {
        qCDebug(lcPayment) << "payment failed:" << error.what();
        throw payment::PaymentError(payment::paymentFailureMessage(error, attempt.stage).toStdString());
    }
}

QCoro::Task<std::optional<QString>> EntryPayment::settleEarlierPayments(int nido, QString address)
{
    QPointer self(this);
    // A payment that may still be on its way comes first: paying again before it is
    // settled could pay twice.
    const PendingSettlement earlier = co_await settlePendingPayments();
    if (!self)
        throw chains::OwnerGone{};
    for (const auto &[earlierNido, earlierHash] : earlier.recovered) {
        if (earlierNido == nido) {
            qCDebug(lcPayment) << "an earlier payment of this nest went through: its hash is this payment's result";
            co_return earlierHash;
        }
    }
    if (!earlier.unsettled.isEmpty()) {
        co_await replaceUnseenPayments(earlier.unsettled, address);
        if (!self)
            throw chains::OwnerGone{};
    }
    co_return std::nullopt;
}

QCoro::Task<> EntryPayment::replaceUnseenPayments(wallet::PendingPayments unsettled, QString address)
{
    QPointer self(this);
    // One that no node shows, whose nonce is the account's next, can only ever be mined
    // instead of the new payment, which takes that nonce: never both.
    const eth::Uint256 next = co_await requireClient()->getTransactionCount(address, QStringLiteral("pending"));
    if (!self)
        throw chains::OwnerGone{};
    QStringList replaced;
    for (const wallet::PendingPayment &payment : unsettled) {
        const bool known = co_await requireClient()->nodeKnowsTransaction(payment.transaction);
        if (!self)
            throw chains::OwnerGone{};
        if (known || next != *payment.nonce)
            throw payment::OutcomeUnknown("an earlier payment is still on its way");
        replaced.append(payment.transaction);
    }
    co_await m_wallet->archivePendingPayments(replaced, wallet::archiveReason::replacedByNewPayment());
    if (!self)
        throw chains::OwnerGone{};
}

QCoro::Task<> EntryPayment::prepareCommitment(Attempt &attempt)
{
    QPointer self(this);
    co_await requireConfirmedPrice(attempt.nido, attempt.confirmed.priceWei);
    if (!self)
        throw chains::OwnerGone{};
    const eth::Uint256 balance = co_await requireClient()->getBalance(attempt.address);
    if (!self)
        throw chains::OwnerGone{};
    if (balance < attempt.confirmed.priceWei)
        throw std::runtime_error("Balance insuficiente");
    attempt.contractNonce = co_await _obtenerNonceContrato(attempt.address);
    if (!self)
        throw chains::OwnerGone{};
    attempt.commitment = payment::hexToBytes(
        _generarHashPagoSeguro(attempt.address, attempt.nido, attempt.confirmed.priceWei, attempt.contractNonce));

    attempt.watch = std::make_unique<PaymentWatch>(requireClient(), game::loadContract(), attempt.address,
                                                   attempt.nido, attempt.confirmed.priceWei,
                                                   m_timings.paymentReceiptPoll);
    co_await attempt.watch->countEarlierHashes();
    if (!self)
        throw chains::OwnerGone{};
    co_await QCoro::sleepFor(m_timings.beforeSend);
    if (!self)
        throw chains::OwnerGone{};
}

QCoro::Task<> EntryPayment::requireConfirmedPrice(int nido, eth::Uint256 confirmedPrice)
{
    QPointer self(this);
    const eth::Uint256 price = co_await _getPrecioNido(nido);
    if (!self)
        throw chains::OwnerGone{};
    if (price == confirmedPrice)
        co_return;
    // Only the confirmed amount is ever paid: show the new one and let the player decide
    // again.
    m_preciosWei.insert(nido, price);
    Q_EMIT preciosChanged();
    co_await refreshPrices();
    if (!self)
        throw chains::OwnerGone{};
    throw payment::PaymentError(
        tr("El precio del nido cambió: ahora es %1 BNB.").arg(nests::priceText(eth::weiToBnb(price))).toStdString());
}

QCoro::Task<> EntryPayment::sendPayment(Attempt &attempt)
{
    // The send phase. Its transaction hash is known before anything is sent and is kept in
    // the key chain first, so a payment that goes through is never lost even when its reply
    // or its event is.
    QPointer self(this);
    attempt.stage = payment::PaymentStage::Send;
    try {
        const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(attempt.privateKey);
        const std::optional<eth::Uint256> gasPrice = co_await confirmRaisedGasPrice(attempt);
        if (!self)
            throw chains::OwnerGone{};
        if (!gasPrice)
            throw Declined{};
        chains::SignedGameCall pago = co_await signEntry(attempt, key, *gasPrice);
        if (!self)
            throw chains::OwnerGone{};
        attempt.transactionHash = pago.hash;
        attempt.watch->expect(attempt.transactionHash);
        co_await m_wallet->addPendingPayment(attempt.nido, attempt.transactionHash, pago.nonce);
        if (!self)
            throw chains::OwnerGone{};
        attempt.stage = payment::PaymentStage::RawSend;
        qCDebug(lcPayment) << "payment step: sending";
        co_await chains::sendGameCall(this, requireClient(), quorumOf(m_rpc), std::move(pago));
        if (!self)
            throw chains::OwnerGone{};
        qCDebug(lcPayment) << "payment step: sent";
    } catch (const chains::OwnerGone &) {
        throw;
    } catch (const Declined &) {
        throw;
    } catch (...) {
        attempt.sendFailure = std::current_exception();
    }
    co_await settleSendFailure(attempt);
    if (!self)
        throw chains::OwnerGone{};
    attempt.stage = payment::PaymentStage::AfterSend;
}

QCoro::Task<std::optional<eth::Uint256>> EntryPayment::confirmRaisedGasPrice(const Attempt &attempt)
{
    // The fee shown is the most the player agreed to: a higher one is asked for.
    const payment::Reconfirmation reconfirm = attempt.reconfirm;
    const eth::Uint256 priceWei = attempt.confirmed.priceWei;
    chains::AskRaisedGasPrice askAgain;
    if (reconfirm) {
        askAgain = [reconfirm, priceWei](eth::Uint256 raised) {
            return reconfirm(payment::ConfirmedPayment{priceWei, raised});
        };
    }
    co_return co_await chains::agreedGasPrice(this, requireClient(), quorumOf(m_rpc), attempt.confirmed.gasPriceWei,
                                              std::move(askAgain));
}

QCoro::Task<chains::SignedGameCall> EntryPayment::signEntry(const Attempt &attempt, eth::WalletKey key,
                                                            eth::Uint256 gasPrice)
{
    const eth::ContractHandle game = game::loadContract();
    QList<eth::AbiValue> arguments;
    arguments.append(eth::AbiValue::fromUint(attempt.nido));
    arguments.append(eth::AbiValue::fromFixedBytes(attempt.commitment));
    arguments.append(eth::AbiValue::fromUint(attempt.contractNonce));
    qCDebug(lcPayment) << "payment step: signing";
    // Named: g++ 12 may destroy a temporary of a co_await expression twice.
    auto firmar = chains::signGameCall(requireClient(), quorumOf(m_rpc), key, game.address(),
                                       game.encodeCall(u"pagarEntrada", arguments), attempt.confirmed.priceWei,
                                       gasPrice, fees::TransactionKind::PagarEntrada);
    co_return co_await std::move(firmar);
}

QCoro::Task<> EntryPayment::settleSendFailure(Attempt &attempt)
{
    QPointer self(this);
    const bool sendAttempted = attempt.stage == payment::PaymentStage::RawSend;
    // Sent, or maybe sent: its receipt tells, and carries the hash.
    if (sendAttempted)
        attempt.watch->sent();
    const std::exception_ptr failure = attempt.sendFailure;
    // A hash of this very transaction that the contract lists proves it went through,
    // whatever the send's reply.
    if (!failure || (sendAttempted && attempt.watch->hash()))
        co_return;
    if (sendAttempted && certainlyNotTaken(failure)) {
        // Never taken: nothing to recover later. The send's failure is what counts.
        try {
            const QStringList refused{attempt.transactionHash};
            co_await m_wallet->archivePendingPayments(refused, notTakenReason(failure));
        } catch (const std::exception &error) {
            qCDebug(lcPayment) << "refused payment left pending:" << error.what();
        }
        if (!self)
            throw chains::OwnerGone{};
    } else if (sendAttempted && isDuplicateSendReply(failure)) {
        // The node has this transaction or its nonce, yet could not show it: it may
        // still be mined. Kept pending; the player must not pay again yet.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception &error) {
            throw payment::SendUnsettled(error.what());
        }
    } else if (sendAttempted) {
        // A reset, a gateway's error page or a time-out may come after a node took the
        // transaction: its receipt tells, as for any send.
        qCDebug(lcPayment) << "the send's reply was lost; its receipt is looked for";
        attempt.maybeSent = true;
        co_return;
    }
    std::rethrow_exception(failure);
}

QCoro::Task<QString> EntryPayment::awaitPaymentHash(Attempt &attempt)
{
    QPointer self(this);
    const std::optional<QString> hash = co_await attempt.watch->waitForHash(m_timings.eventWait);
    if (!self)
        throw chains::OwnerGone{};
    attempt.receiptSeen = attempt.watch->confirmed();
    const bool reverted = attempt.watch->reverted();
    attempt.watch.reset();
    if (reverted) {
        // Mined and failed: nothing was paid, and nothing is left to recover.
        try {
            const QStringList failed{attempt.transactionHash};
            co_await m_wallet->archivePendingPayments(failed, wallet::archiveReason::reverted());
        } catch (const std::exception &error) {
            qCDebug(lcPayment) << "reverted payment left pending:" << error.what();
        }
        if (!self)
            throw chains::OwnerGone{};
        throw std::runtime_error(revertedText);
    }
    if (!hash) {
        // Sent, or maybe sent, and nothing told yet: it may still be mined. The player is
        // told to wait, and the payment is settled again meanwhile.
        settleLater();
        if (attempt.maybeSent && isTimeout(attempt.sendFailure))
            std::rethrow_exception(attempt.sendFailure);
        throw payment::OutcomeUnknown("no receipt or hash of the payment came in time");
    }
    qCDebug(lcPayment) << "payment step: hash known";
    co_return *hash;
}

QCoro::Task<> EntryPayment::keepPaidHash(int nido, QString paid, QString transactionHash)
{
    QPointer self(this);
    // Kept at once: the contract lists it; a receipt wait below only confirms it. A key
    // chain that refuses the write does not undo the payment: the hash is the player's
    // for this run, and the contract's index brings it back to the key chain later.
    // A look at the contract that read a block where the payment is final may have
    // brought it back already: kept once.
    if (!m_wallet->hashesOf(nido).contains(paid, Qt::CaseInsensitive))
        m_wallet->appendPaymentHash(nido, paid);
    try {
        co_await m_wallet->storePaymentHashes();
        if (self)
            qCDebug(lcPayment) << "payment step: stored";
    } catch (const std::exception &error) {
        if (self)
            qCWarning(lcPayment) << "the paid hash is kept in memory only for now:" << error.what();
    }
    if (!self)
        throw chains::OwnerGone{};
    try {
        // Built outside the await: g++ 12 rejects braced lists inside one.
        const QStringList settled{transactionHash};
        co_await m_wallet->archivePendingPayments(settled, wallet::archiveReason::paid());
    } catch (const std::exception &error) {
        // The payment and its hash are safe; the record only costs a look-up later.
        qCWarning(lcPayment) << "paid payment left pending:" << error.what();
    }
    if (!self)
        throw chains::OwnerGone{};
}

QCoro::Task<> EntryPayment::awaitMined(const Attempt &attempt)
{
    if (attempt.receiptSeen)
        co_return;
    QPointer self(this);
    const QString transactionHash = attempt.transactionHash;
    // The hash came before its receipt (by a log and the contract's index): the receipt is
    // still to be seen in a block.
    co_await QCoro::sleepFor(m_timings.afterEvent);
    if (!self)
        throw chains::OwnerGone{};
    co_await _esperarConfirmacionTransaccion(transactionHash);
    if (!self)
        throw chains::OwnerGone{};
}

QCoro::Task<> EntryPayment::refreshPrices()
{
    QPointer self(this);
    // A price read on a client that has since been replaced must not land.
    QPointer<eth::ChainClient> client = m_rpc ? m_rpc->ethClient() : nullptr;
    if (!client)
        co_return;
    try {
        for (int nido = 1; nido <= nests::nestCount; ++nido) {
            if (!client || client != m_rpc->ethClient())
                co_return;
            QList<eth::AbiValue> arguments;
            arguments.append(eth::AbiValue::fromUint(nido));
            const auto outputs = co_await callGame(client, QStringLiteral("precioNido"), arguments);
            if (!self || !client || client != m_rpc->ethClient())
                co_return;
            if (outputs.isEmpty())
                throw std::runtime_error("precioNido no devolvió nada");
            m_preciosWei.insert(nido, outputs.first().toUint());
            Q_EMIT preciosChanged();
        }
    } catch (const std::exception &error) {
        qCDebug(lcPayment) << "Error al sincronizar precios: " << error.what();
    }
}

QCoro::Task<EntryPayment::PendingSettlement> EntryPayment::settlePendingPayments(std::optional<int> nido)
{
    QPointer self(this);
    QPointer<NestWallet> wallet = m_wallet;
    PendingSettlement settlement;
    try {
        if (!wallet)
            co_return settlement;
        const wallet::PendingPayments pending = co_await wallet->pendingPayments();
        if (!self || !wallet)
            co_return settlement;
        wallet::PendingPayments payments;
        for (const wallet::PendingPayment &payment : pending) {
            if (!nido || payment.nido == *nido)
                payments.append(payment);
        }
        if (payments.isEmpty())
            co_return settlement;
        // What the live lists hold before: whatever is new after was recovered.
        const QSet<QString> before = liveHashes(wallet->paymentHashes());
        const std::optional<QSet<QString>> done = co_await settleByReceipts(payments, before);
        if (!self || !wallet || !done)
            co_return settlement;
        // Those no receipt settled, that carry their nonce (older records do not, and wait).
        wallet::PendingPayments left;
        for (const wallet::PendingPayment &payment : std::as_const(payments)) {
            if (!done->contains(payment.transaction.toLower()) && payment.nonce)
                left.append(payment);
        }
        const std::optional<wallet::PendingPayments> open = co_await settleByIndex(left);
        if (!self || !wallet || !open)
            co_return settlement;
        settlement.unsettled = *open;
        for (const auto &[n, hashes] : wallet->paymentHashes()) {
            for (const QString &text : hashes) {
                if (!before.contains(text.trimmed().toLower()))
                    settlement.recovered.append({n, text});
            }
        }
    } catch (const std::exception &error) {
        qCDebug(lcPayment) << "pending payments not settled:" << error.what();
    }
    co_return settlement;
}

QCoro::Task<std::optional<QSet<QString>>> EntryPayment::settleByReceipts(wallet::PendingPayments payments,
                                                                         QSet<QString> before)
{
    QPointer self(this);
    QPointer<NestWallet> wallet = m_wallet;
    const QString address = wallet->record().publicAddress;
    // Why each settled record leaves the pending list, by reason.
    QMap<QString, QStringList> settled;
    bool hashesAdded = false;
    for (const wallet::PendingPayment &payment : std::as_const(payments)) {
        std::optional<std::optional<eth::TransactionReceipt>> answer;
        try {
            answer = co_await withinTime(requireClient()->getTransactionReceipt(payment.transaction),
                                         m_timings.hashCheckLimit);
        } catch (const std::exception &error) {
            qCDebug(lcPayment) << "pending payment's receipt not read:" << error.what();
        }
        if (!self || !wallet)
            co_return std::nullopt;
        // Only a receipt in a block says anything; an empty answer may be a backend behind,
        // and one that names no transaction or another is not this payment's.
        if (!answer || !*answer || !(*answer)->blockNumber || !(*answer)->status
            || (*answer)->transactionHash.compare(payment.transaction, Qt::CaseInsensitive) != 0)
            continue;
        const eth::TransactionReceipt &receipt = **answer;
        if (!receipt.succeeded()) {
            settled[wallet::archiveReason::reverted()].append(payment.transaction);
            continue;
        }
        // A successful payment's receipt carries its hash; one that lacks it (a node that
        // left logs out) is left to the contract's index.
        const auto hash = paymentHashInReceipt(receipt, address, payment.nido, payment.transaction);
        if (!hash)
            continue;
        if (!before.contains(*hash) && !wallet->hashesOf(payment.nido).contains(*hash)) {
            wallet->appendPaymentHash(payment.nido, *hash);
            hashesAdded = true;
        }
        settled[wallet::archiveReason::settledByReceipt()].append(payment.transaction);
    }
    if (hashesAdded) {
        co_await wallet->storePaymentHashes();
        if (!self || !wallet)
            co_return std::nullopt;
    }
    QSet<QString> done;
    for (auto it = settled.cbegin(); it != settled.cend(); ++it) {
        co_await wallet->archivePendingPayments(it.value(), it.key());
        if (!self || !wallet)
            co_return std::nullopt;
        for (const QString &transaction : it.value())
            done.insert(transaction.toLower());
    }
    co_return done;
}

QCoro::Task<std::optional<wallet::PendingPayments>> EntryPayment::settleByIndex(wallet::PendingPayments left)
{
    // The contract's index at the finalized block settles them once that block's account
    // nonce is past theirs, and restores whatever they paid.
    if (left.isEmpty() || !m_reconciliation)
        co_return left;
    QPointer self(this);
    QPointer<NestWallet> wallet = m_wallet;
    const std::optional<HashReconciliation::Outcome> outcome = co_await m_reconciliation->reconcile();
    if (!self || !wallet)
        co_return std::nullopt;
    if (!outcome)
        co_return left;
    wallet::PendingPayments stillOpen;
    for (const wallet::PendingPayment &payment : std::as_const(left)) {
        if (*payment.nonce >= outcome->accountNonce)
            stillOpen.append(payment);
    }
    co_return stillOpen;
}

QCoro::Task<> EntryPayment::settleLater()
{
    if (m_settlingLater)
        co_return;
    QPointer self(this);
    m_settlingLater = true;
    for (int round = 0; round < m_timings.unknownOutcomeRechecks; ++round) {
        co_await QCoro::sleepFor(m_timings.unknownOutcomeRecheck);
        if (!self)
            co_return;
        const PendingSettlement settlement = co_await settlePendingPayments();
        if (!self)
            co_return;
        if (settlement.unsettled.isEmpty())
            break;
    }
    m_settlingLater = false;
}

} // namespace yemaro
