#include "OracleResponder.h"

#include "DevnetLog.h"

#include <QPointer>
#include <QRandomGenerator>

namespace devnet {

using eth::AbiValue;

OracleResponder::OracleResponder(GameTransactions* transactions, eth::ContractHandle oracle,
                                 eth::WalletKey operatorKey, Timing timing, QObject* parent)
    : QObject(parent), m_tx(transactions), m_oracle(std::move(oracle)), m_operator(std::move(operatorKey)),
      m_timing(timing)
{
    m_timer.setInterval(m_timing.pollInterval);
    connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
}

void OracleResponder::start()
{
    m_timer.start();
}

void OracleResponder::stop()
{
    m_timer.stop();
}

QCoro::Task<> OracleResponder::poll()
{
    if (m_polling)
        co_return;
    m_polling = true;
    QPointer self(this);
    eth::ChainClient* client = m_tx->client();
    const eth::ContractHandle& game = m_tx->game();
    try {
        const QList<AbiValue> none;
        const quint64 last = (co_await client->callFunction(m_oracle, QStringLiteral("lastRequestId"), none))
                                 .value(0)
                                 .toUInt64();
        if (!self)
            co_return;
        const quint64 block = co_await client->blockNumber();
        if (!self)
            co_return;
        bool settledSoFar = true;
        for (quint64 id = m_nextToCheck; id <= last; ++id) {
            const QList<AbiValue> idArg{AbiValue::fromUint(id)};
            const auto request = co_await client->callFunction(m_oracle, QStringLiteral("requests"), idArg);
            if (!self)
                co_return;
            const quint64 requestBlock = request.value(1).toUInt64();
            const bool pending = request.value(2).toBool();
            if (!pending) {
                if (settledSoFar)
                    m_nextToCheck = id + 1;
                continue;
            }
            settledSoFar = false;
            if (!m_announced.contains(id)) {
                m_announced.insert(id, QDeadlineTimer(m_timing.drawDelay));
                const quint64 round = (co_await client->callFunction(game, QStringLiteral("rondaDeSolicitud"), idArg))
                                          .value(0)
                                          .toUInt64();
                if (!self)
                    co_return;
                const QList<AbiValue> roundArg{AbiValue::fromUint(round)};
                const auto state = co_await client->callFunction(game, QStringLiteral("estadoRonda"), roundArg);
                if (!self)
                    co_return;
                logEvent("draw", QStringLiteral("nest %1 basket %2 is full: randomness request %3 in block %4 for round %5%6")
                                     .arg(state.value(0).toUInt64())
                                     .arg(state.value(1).toUInt64())
                                     .arg(id)
                                     .arg(requestBlock)
                                     .arg(round)
                                     .arg(m_timing.drawDelay.count() > 0
                                              ? QStringLiteral(", answered after %1 s")
                                                    .arg(double(m_timing.drawDelay.count()) / 1000.0)
                                              : QString()));
            }
            if (block >= requestBlock + m_timing.blocksToWait && m_announced.value(id).hasExpired()) {
                co_await answer(id);
                if (!self)
                    co_return;
            }
        }
        m_lastFailure.clear();
    } catch (const std::exception& error) {
        // Logged once per distinct failure: a retry every poll would flood the log.
        const QString text = QString::fromUtf8(error.what());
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
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    eth::Uint256 word = eth::fromBigEndian(bytes);
    if (m_favourite.isEmpty())
        co_return word;
    // The draw takes place word % 10 of the round's players in entry order.
    const QList<AbiValue> roundArg{AbiValue::fromUint(round)};
    const auto out = co_await m_tx->client()->callFunction(m_tx->game(), QStringLiteral("jugadoresDeRonda"), roundArg);
    const QList<AbiValue>& players = out.value(0).toList();
    for (qsizetype i = 0; i < players.size(); ++i) {
        if (players[i].toAddress() == m_favourite)
            co_return (word >> 8) * 10 + eth::Uint256(i);
    }
    co_return word;
}

QCoro::Task<> OracleResponder::answer(quint64 requestId)
{
    QPointer self(this);
    const QList<AbiValue> idArg{AbiValue::fromUint(requestId)};
    const quint64 round = (co_await m_tx->client()->callFunction(m_tx->game(), QStringLiteral("rondaDeSolicitud"), idArg))
                              .value(0)
                              .toUInt64();
    if (!self)
        co_return;
    const eth::Uint256 word = co_await chooseWord(round);
    if (!self)
        co_return;
    const QByteArray data = m_oracle.encodeCall(QStringLiteral("fulfillRandomWords"),
                                                {AbiValue::fromUint(requestId), AbiValue::fromUint(word)});
    const eth::TransactionReceipt receipt = co_await m_tx->send(m_operator, m_oracle.address(), data);
    if (!self)
        co_return;
    logEvent("oracle", QStringLiteral("answered request %1 in block %2 (word %3 picks place %4)")
                           .arg(requestId)
                           .arg(receipt.blockNumber.value_or(0))
                           .arg(eth::toQuantity(word).left(10) + QStringLiteral("…"))
                           .arg(int(word % 10)));
    logOutcome(receipt);
}

void OracleResponder::logOutcome(const eth::TransactionReceipt& receipt)
{
    const eth::ContractHandle& game = m_tx->game();
    for (const eth::EventLog& log : receipt.logs) {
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
