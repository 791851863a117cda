/*
 * Turns the game's contract calls into coroutines. Reads go straight to callFunction(), while
 * pay() and enter() encode their arguments and go through send(), which estimates gas, sends and
 * waits for the receipt. The two form a sequence: pay() returns the hash that enter() must
 * present. Failures of a transaction surface as TransactionFailed, and those of the connection as
 * eth::ChainError.
 */
#include "GameTransactions.h"

#include "Artifacts.h"

#include "eth/Keccak.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QRandomGenerator>

namespace devnet {

using eth::AbiValue;

namespace {

// The client belongs to someone else and may be destroyed while a coroutine is suspended. Callers
// therefore fetch it anew for each request and get a Closed error instead of a null pointer.
eth::ChainClient& need(const QPointer<eth::ChainClient>& client)
{
    if (!client)
        throw eth::ChainError(eth::ChainError::Kind::Closed, QStringLiteral("Chain client closed"));
    return *client;
}

} // namespace

GameTransactions::GameTransactions(eth::ChainClient* client, eth::ContractHandle game, Timing timing,
                                   quint64 chainId)
    : m_client(client), m_game(std::move(game)), m_timing(timing), m_chainId(chainId)
{
}

QCoro::Task<eth::TransactionReceipt> GameTransactions::send(eth::WalletKey key, QString to, QByteArray data,
                                                            eth::Uint256 value, std::optional<eth::Uint256> gasLimit)
{
    eth::CallRequest estimate;
    estimate.from = key.address();
    estimate.to = to;
    estimate.data = data;
    estimate.value = value;
    eth::LegacyTransaction tx;
    tx.to = to;
    tx.data = data;
    tx.value = value;
    tx.gasLimit = gasLimit;
    // A caller that gives a gas limit skips the simulation, so a call that would revert is still
    // sent and fails by its receipt.
    if (!gasLimit) {
        try {
            // The estimate is exact for the path it simulates; a quarter more covers a state
            // that changes between estimate and inclusion (another entry in the same block).
            const eth::Uint256 gas = co_await need(m_client).estimateGas(estimate);
            // An estimate of 80,000 becomes a limit of 100,000; the division rounds down.
            tx.gasLimit = gas + gas / 4;
        } catch (const eth::ChainError& error) {
            // An error reply means the node simulated the call and refused it, so it counts as a
            // failed transaction. Other kinds, such as a closed client, pass unchanged so that
            // callers can tell them apart.
            if (error.kind() == eth::ChainError::Kind::ErrorReply)
                throw TransactionFailed(error.what());
            throw;
        }
    }
    const QString hash = co_await need(m_client).sendTransaction(key, tx, m_chainId);
    eth::TransactionReceipt receipt = co_await waitForReceipt(hash);
    // A reverted transaction is mined too and has a receipt, so having one does not prove success.
    if (!receipt.succeeded())
        throw TransactionFailed("transaction " + hash.toStdString() + " reverted");
    co_return receipt;
}

QCoro::Task<eth::TransactionReceipt> GameTransactions::waitForReceipt(QString transactionHash)
{
    QElapsedTimer clock;
    clock.start();
    while (true) {
        std::optional<eth::TransactionReceipt> receipt = co_await need(m_client).getTransactionReceipt(transactionHash);
        if (receipt)
            co_return *receipt;
        // Checked after the query, so the node is asked at least once however short the timeout
        // is.
        if (std::chrono::milliseconds(clock.elapsed()) > m_timing.receiptTimeout)
            throw TransactionFailed("no receipt for " + transactionHash.toStdString() + " in time");
        co_await QCoro::sleepFor(m_timing.receiptPoll);
    }
}

QCoro::Task<eth::Uint256> GameTransactions::price(quint64 nido)
{
    const QList<AbiValue> args{AbiValue::fromUint(nido)};
    const auto out = co_await need(m_client).callFunction(m_game, QStringLiteral("precioNido"), args);
    co_return out.value(0).toUint();
}

QCoro::Task<eth::Uint256> GameTransactions::contractNonce(QString player)
{
    const QList<AbiValue> args{AbiValue::fromAddress(player)};
    const auto out = co_await need(m_client).callFunction(m_game, QStringLiteral("obtenerNonce"), args);
    co_return out.value(0).toUint();
}

QCoro::Task<QByteArray> GameTransactions::pay(GamePlayer player, quint64 nido)
{
    const eth::Uint256 value = co_await price(nido);
    // The game's own counter for the player, passed as an argument, not the account's transaction
    // nonce. Payments of one player should not overlap, since both could read the same value.
    const eth::Uint256 nonce = co_await contractNonce(player.address());
    const QByteArray data = m_game.encodeCall(
        QStringLiteral("pagarEntrada"),
        {AbiValue::fromUint(nido), AbiValue::fromFixedBytes(freshCommitment()), AbiValue::fromUint(nonce)});
    const eth::TransactionReceipt receipt = co_await send(player.key(), m_game.address(), data, value);
    const QByteArray topic = m_game.event(QStringLiteral("HashGenerado")).topic();
    for (const eth::EventLog& log : receipt.logs) {
        // The receipt may hold logs of other contracts or events, so both address and topic must
        // match. value(0) on a log without topics gives an empty array, which does not match.
        if (log.address == m_game.address() && log.topics.value(0) == topic)
            co_return m_game.decodeLog(QStringLiteral("HashGenerado"), log).value(2).toBytes();
    }
    // Without the event there is no hash to enter with, so even a successful transaction counts as
    // failed.
    throw TransactionFailed("pagarEntrada gave no HashGenerado");
}

QCoro::Task<eth::TransactionReceipt> GameTransactions::enter(GamePlayer player, QByteArray hashPago, quint64 nido,
                                                             quint64 canasta)
{
    const QByteArray data = m_game.encodeCall(
        QStringLiteral("entrarCanasta"),
        {AbiValue::fromString(player.userId()), AbiValue::fromBytes(player.userIdSignature()),
         AbiValue::fromFixedBytes(hashPago), AbiValue::fromUint(nido), AbiValue::fromUint(canasta)});
    // Passes no value, since pay() has already paid, and no gas limit, so an entry the contract
    // refuses already fails at the estimate.
    co_return co_await send(player.key(), m_game.address(), data);
}

QCoro::Task<QStringList> GameTransactions::players(quint64 nido, quint64 canasta)
{
    const QList<AbiValue> args{AbiValue::fromUint(nido), AbiValue::fromUint(canasta)};
    const auto out = co_await need(m_client).callFunction(m_game, QStringLiteral("obtenerJugadores"), args);
    QStringList addresses;
    for (const AbiValue& item : out.value(0).toList())
        addresses << item.toAddress();
    co_return addresses;
}

QCoro::Task<quint64> GameTransactions::playerCount(quint64 nido, quint64 canasta)
{
    const QList<AbiValue> args{AbiValue::fromUint(nido), AbiValue::fromUint(canasta)};
    const auto out = co_await need(m_client).callFunction(m_game, QStringLiteral("jugadoresEnCanasta"), args);
    co_return out.value(0).toUInt64();
}

QCoro::Task<quint64> GameTransactions::numberOf(QString player, quint64 nido, quint64 canasta)
{
    const QList<AbiValue> args{AbiValue::fromAddress(player), AbiValue::fromUint(nido), AbiValue::fromUint(canasta)};
    const auto out = co_await need(m_client).callFunction(m_game, QStringLiteral("numeroDeJugador"), args);
    co_return out.value(0).toUInt64();
}

QByteArray GameTransactions::freshCommitment()
{
    QByteArray secret(32, Qt::Uninitialized);
    // Fills the 32 bytes as eight 32-bit words, so the size must stay a multiple of four. The
    // secret itself is dropped, as only its hash is used.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(secret.data()), secret.size() / 4);
    return eth::keccak256(secret);
}

} // namespace devnet
