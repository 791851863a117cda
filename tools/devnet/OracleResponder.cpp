/*
 * Polls the game contract on a timer, finds rounds whose randomness request is unanswered and
 * sends the answer as a signed transaction. Each pass of poll() reads the round count and the
 * current block, then walks the rounds from m_nextToCheck upward; a round that is due goes to
 * answer(), which takes the proof path or the chosen-word path by m_source and logs the events in
 * the receipt. The chain is the record of what is settled, while m_announced only holds the delay
 * deadlines. These steps are coroutines that can outlive the object, so members are used after a
 * wait only once a QPointer has been checked.
 */
#include "OracleResponder.h"

#include "Artifacts.h"
#include "ChainlinkAnswer.h"
#include "DevnetLog.h"

#include "eth/Hex.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>

namespace devnet {

using eth::AbiValue;


// estadoRonda's states: open, waiting, paid, void, full with its draw not asked, drawn and
// waiting for its payout. Only a waiting round has an answer to give; a round not asked may
// be asked again and wait then, so it is looked at again.
constexpr quint64 kRoundPaid = 2;
constexpr quint64 kRoundVoid = 3;
constexpr quint64 kRoundDrawn = 5;
// The EVM gives the hashes of the last 256 blocks; an answer held longer needs the store.
constexpr quint64 kRecentBlockhashes = 256;

// The source decides both which contract interface wraps the coordinator's address and, later,
// which path answer() takes, so the two must agree. The timer is only configured here; polling
// begins with start().
OracleResponder::OracleResponder(GameTransactions* transactions, QString coordinator, DrawSource source,
                                 eth::WalletKey operatorKey, Timing timing, QObject* parent)
    : QObject(parent), m_tx(transactions),
      m_coordinator(source == DrawSource::Chainlink ? coordinatorContract(coordinator)
                                                    : wordCoordinatorContract(coordinator)),
      m_source(source), m_operator(std::move(operatorKey)), m_timing(timing)
{
    m_timer.setInterval(m_timing.pollInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
}

void OracleResponder::start()
{
    // The first pass comes one poll interval after this call, not at once.
    m_timer.start();
}

void OracleResponder::stop()
{
    // Only future passes are prevented. One that is already suspended on the node runs on to its
    // end and may still send an answer.
    m_timer.stop();
}

QCoro::Task<> OracleResponder::poll()
{
    // A pass can last longer than the poll interval, since it waits for receipts. Without this
    // guard an overlapping pass would find the same round still waiting and send a second answer
    // to its request.
    if (m_polling)
        co_return;
    m_polling = true;
    // The timer's lambda drops the task, so nothing ties the coroutine to the object's lifetime.
    // After each wait self shows whether the members still exist; the early returns leave
    // m_polling set, which is harmless because they happen only once the object is gone.
    QPointer self(this);
    eth::ChainClient* client = m_tx->client();
    const eth::ContractHandle& game = m_tx->game();
    try {
        const QList<AbiValue> none;
        const quint64 rounds = (co_await client->callFunction(game, QStringLiteral("totalRondas"), none))
                                   .value(0)
                                   .toUInt64();
        if (!self)
            co_return;
        const quint64 block = co_await client->blockNumber();
        if (!self)
            co_return;
        // True while every round looked at in this pass is settled, so m_nextToCheck moves only
        // over an unbroken run. If rounds 1 and 3 are settled and 2 is waiting, it stops at 2 and
        // round 3 is read again each pass; once 2 settles, it goes to 4.
        bool settledSoFar = true;
        for (quint64 round = m_nextToCheck; round <= rounds; ++round) {
            const QList<AbiValue> roundArg{AbiValue::fromUint(round)};
            const auto state = co_await client->callFunction(game, QStringLiteral("estadoRonda"), roundArg);
            if (!self)
                co_return;
            // Paid, void, or its word recorded: nothing left to answer.
            const quint64 estado = state.value(6).toUInt64();
            const bool settled = estado == kRoundPaid || estado == kRoundVoid || estado == kRoundDrawn;
            const eth::Uint256 request = state.value(4).toUint();
            const quint64 requestBlock = state.value(5).toUInt64();
            if (settled) {
                m_announced.remove(round);
                if (settledSoFar)
                    m_nextToCheck = round + 1;
                continue;
            }
            settledSoFar = false;
            if (request == 0)
                continue; // still filling
            if (!m_announced.contains(round)) {
                // The deadline runs from the first sighting, not from the request's block, and the
                // entry also keeps the announcement below from being logged again on later passes.
                m_announced.insert(round, QDeadlineTimer(m_timing.drawDelay));
                if (m_source == DrawSource::Chainlink && m_timing.drawDelay.count() > 0) {
                    co_await keepBlockhash(requestBlock);
                    if (!self)
                        co_return;
                }
                logEvent("draw", QStringLiteral("nest %1 basket %2 is full: randomness request %3 in block %4 for round %5%6")
                                     .arg(state.value(0).toUInt64())
                                     .arg(state.value(1).toUInt64())
                                     .arg(eth::toDecimal(request))
                                     .arg(requestBlock)
                                     .arg(round)
                                     .arg(m_timing.drawDelay.count() > 0
                                              ? QStringLiteral(", answered after %1 s")
                                                    .arg(double(m_timing.drawDelay.count()) / 1000.0)
                                              : QString()));
            }
            // Both conditions must hold. With blocksToWait at 2, a request in block 100 is due
            // once the pass has read block 102; a zero drawDelay has expired at once. The round is
            // not marked as answered here: the next pass reads its state from the chain again.
            if (block >= requestBlock + m_timing.blocksToWait && m_announced.value(round).hasExpired()) {
                co_await answer(round, request, requestBlock);
                if (!self)
                    co_return;
            }
        }
        // A complete pass forgets the last failure, so the same error is logged again if it
        // returns after a recovery.
        m_lastFailure.clear();
    } catch (const std::exception& error) {
        // Logged once per distinct failure: a retry every poll would flood the log.
        const QString text = QString::fromUtf8(error.what());
        // An exception ends the whole pass, and the next tick starts over from m_nextToCheck. It
        // can also arrive after the object is gone, hence the check of self before any member is
        // touched.
        if (self && text != m_lastFailure) {
            m_lastFailure = text;
            logEvent("oracle", QStringLiteral("failed, retrying: %1").arg(text));
        }
    }
    if (self)
        m_polling = false;
}

QCoro::Task<eth::Uint256> OracleResponder::chooseWord(quint64 round)
{
    QByteArray bytes(32, Qt::Uninitialized);
    // fillRange counts 32-bit values, so the 32 bytes are filled as eight of them and none stays
    // uninitialized.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    eth::Uint256 word = eth::fromBigEndian(bytes);
    if (m_favourite.isEmpty())
        co_return word;
    // The draw takes place word % 10 of the round's players in entry order.
    const QList<AbiValue> roundArg{AbiValue::fromUint(round)};
    const auto out = co_await m_tx->client()->callFunction(m_tx->game(), QStringLiteral("jugadoresDeRonda"), roundArg);
    const QList<AbiValue>& players = out.value(0).toList();
    for (qsizetype i = 0; i < players.size(); ++i) {
        // The multiple of 10 keeps the word random while its remainder is the place: for index 3
        // the word ends in the decimal digit 3. Shifting out 8 bits first leaves 248, so
        // multiplying by 10 cannot overflow 256 bits. A favourite who is not in the round leaves
        // the plain random word in use.
        if (players[i].toAddress() == m_favourite)
            co_return (word >> 8) * 10 + eth::Uint256(i);
    }
    co_return word;
}

QCoro::Task<> OracleResponder::answer(quint64 round, eth::Uint256 requestId, quint64 requestBlock)
{
    QPointer self(this);
    // Filled in through a pointer by the path chosen below. That is sound because this coroutine's
    // frame, and the variable in it, stay alive while it awaits the call.
    eth::Uint256 word;
    // Not a conditional expression: g++ 12 destroys a temporary of a co_await inside one twice.
    eth::TransactionReceipt receipt;
    if (m_source == DrawSource::Chainlink)
        receipt = co_await answerWithProof(requestId, requestBlock, &word);
    else
        receipt = co_await answerWithWord(round, requestId, &word);
    if (!self)
        co_return;
    logEvent("oracle", QStringLiteral("answered request %1 of round %2 in block %3 (word %4 picks place %5)")
                           .arg(eth::toDecimal(requestId))
                           .arg(round)
                           .arg(receipt.blockNumber.value_or(0))
                           .arg(eth::toQuantity(word).left(10) + QStringLiteral("…"))
                           .arg(int(word % 10)));
    logOutcome(receipt);
}

// What Chainlink's node does: the request's pre-seed and commitment from its log, the
// proof over the pre-seed and the request block's hash, and the coordinator's
// fulfillRandomWords, which verifies it, calls the game with exactly the callback's gas and
// bills the subscription.
QCoro::Task<eth::TransactionReceipt> OracleResponder::answerWithProof(eth::Uint256 requestId, quint64 requestBlock,
                                                                      eth::Uint256* word)
{
    QPointer self(this);
    const ChainlinkAnswer prepared =
        co_await ChainlinkAnswer::prepare(m_tx->client(), m_coordinator, requestId, requestBlock);
    // There is no receipt to return at this point, so the exception unwinds through answer() into
    // the catch of poll(), which sees that self is null and stays silent.
    if (!self)
        throw std::runtime_error("the oracle stopped");
    *word = prepared.word;
    co_return co_await m_tx->send(m_operator, m_coordinator.address(), prepared.data, 0, prepared.gasLimit);
}

QCoro::Task<eth::TransactionReceipt> OracleResponder::answerWithWord(quint64 round, eth::Uint256 requestId,
                                                                     eth::Uint256* word)
{
    QPointer self(this);
    const eth::Uint256 chosen = co_await chooseWord(round);
    if (!self)
        throw std::runtime_error("the oracle stopped");
    *word = chosen;
    const QByteArray data = m_coordinator.encodeCall(
        QStringLiteral("fulfillRandomWordsWithOverride"),
        {AbiValue::fromUint(requestId), AbiValue::fromAddress(m_tx->game().address()),
         AbiValue::fromArray({AbiValue::fromUint(chosen)})});
    co_return co_await m_tx->send(m_operator, m_coordinator.address(), data, 0, eth::Uint256(kFulfilmentGas));
}

// As Chainlink's block hash feeder does for a request it will answer late.
QCoro::Task<> OracleResponder::keepBlockhash(quint64 block)
{
    QPointer self(this);
    const quint64 now = co_await m_tx->client()->blockNumber();
    // A store transaction sent now is mined in the next block at the earliest. For block 100, a
    // current block of 355 still allows it, as 356 can look back 256 blocks; at 356 the hash would
    // be out of reach, so nothing is sent.
    if (!self || now >= block + kRecentBlockhashes)
        co_return;
    // The store's address is read from the coordinator itself, so the hash goes to the store that
    // this coordinator refers to.
    const QString storeAddress =
        (co_await m_tx->client()->callFunction(m_coordinator, QStringLiteral("BLOCKHASH_STORE"), {})).value(0).toAddress();
    if (!self)
        co_return;
    const eth::ContractHandle store = blockhashStoreContract(storeAddress);
    const QByteArray data = store.encodeCall(QStringLiteral("store"), {AbiValue::fromUint(eth::Uint256(block))});
    co_await m_tx->send(m_operator, store.address(), data);
}

void OracleResponder::logOutcome(const eth::TransactionReceipt& receipt)
{
    const eth::ContractHandle& game = m_tx->game();
    for (const eth::EventLog& log : receipt.logs) {
        // The receipt also carries events of other contracts the transaction touched, and those
        // must not be decoded with the game's event definitions.
        if (log.address != game.address() || log.topics.isEmpty())
            continue;
        const QByteArray topic = log.topics.first();
        auto is = [&](const char* name) { return topic == game.event(QString::fromLatin1(name)).topic(); };
        if (is("GanadorDeclarado")) {
            const auto v = game.decodeLog(QStringLiteral("GanadorDeclarado"), log);
            logEvent("draw", QStringLiteral("nest %1 basket %2 round %5: winner %3 with number %4")
                                 .arg(v[0].toUInt64())
                                 .arg(v[1].toUInt64())
                                 .arg(v[2].toAddress())
                                 .arg(v[3].toUInt64())
                                 .arg(v[4].toUInt64()));
        } else if (is("PremioPagado")) {
            const auto v = game.decodeLog(QStringLiteral("PremioPagado"), log);
            // The placeholders follow the sentence and the arguments fill them by number: the
            // amount v[3] becomes %3 and the winner's address v[2] becomes %4. The three-argument
            // arg() replaces its texts in one step, so keep the numbers and the argument order in
            // step when editing.
            logEvent("payout", QStringLiteral("nest %1 basket %2 round %6: %3 to the winner %4, %5 to the owner")
                                   .arg(v[0].toUInt64())
                                   .arg(v[1].toUInt64())
                                   .arg(bnb(v[3].toUint()), v[2].toAddress(), bnb(v[4].toUint()))
                                   .arg(v[5].toUInt64()));
        } else if (is("Reembolsado")) {
            const auto v = game.decodeLog(QStringLiteral("Reembolsado"), log);
            logEvent("refund", QStringLiteral("nest %1 basket %2 round %5: %3 back to %4")
                                   .arg(v[0].toUInt64())
                                   .arg(v[1].toUInt64())
                                   .arg(bnb(v[3].toUint()), v[2].toAddress())
                                   .arg(v[4].toUInt64()));
        } else if (is("PagoFallido")) {
            const auto v = game.decodeLog(QStringLiteral("PagoFallido"), log);
            logEvent("payout", QStringLiteral("nest %1 basket %2 round %5: payment of %3 to %4 failed; it stays "
                                              "withdrawable with retirar")
                                   .arg(v[0].toUInt64())
                                   .arg(v[1].toUInt64())
                                   .arg(bnb(v[3].toUint()), v[2].toAddress())
                                   .arg(v[4].toUInt64()));
        }
    }
}

} // namespace devnet
