/*
 * Starts one anvil chain, deploys the game on it and wraps each step a test takes in a call that
 * waits for its result. startChain fills the members the other methods share, so it must run
 * first, and stopChain releases the connection at the end. A draw goes from fill to fulfil: the
 * receipt of the last entry carries the randomness request, which requestOf reads and answer hands
 * to the coordinator with a chosen word. Refusals are read from gas estimates, so asking for one
 * leaves the chain as it was.
 */
#include "GameChain.h"

#include "FundingWatcher.h"

#include "eth/Hex.h"

#include "TaskWait.h"

#include <QJsonArray>

using namespace std::chrono_literals;

namespace gametest {

void GameChain::startChain(devnet::DrawSource source)
{
    // The node must run before the client can take its URL, and the contracts must be deployed
    // before the handles can take their addresses.
    m_node = std::make_unique<AnvilNode>();
    if (!m_node->start())
        throw std::runtime_error(m_node->errorString().toStdString());
    m_client = std::make_unique<eth::ChainClient>(m_node->url());
    m_client->setRequestTimeout(20s);
    const devnet::GameTransactions::Timing timing{5ms, 20s};
    devnet::Deployer deployer(m_client.get(), timing);
    m_deployed = test::waitFor(deployer.deploy(true, source));
    m_game = devnet::gameContract(m_deployed.game);
    // The address comes from the same field for either source, but the handle has to match the
    // coordinator that was deployed.
    m_coordinator = source == devnet::DrawSource::Chainlink ? devnet::coordinatorContract(m_deployed.coordinator)
                                                            : devnet::wordCoordinatorContract(m_deployed.coordinator);
    m_tx = std::make_unique<devnet::GameTransactions>(m_client.get(), *m_game, timing);
    for (int i = 0; i < kPlayers; ++i) {
        m_players << GamePlayer::fromLabel(QStringLiteral("contract test player %1").arg(i));
        test::waitFor(devnet::FundingWatcher::addBalance(m_client.get(), m_players.last().address(),
                                                         devnet::FundingWatcher::bnbToWei(10)));
    }
}

// Released in reverse order of creation, because m_tx holds a raw pointer to the client and the
// client talks to the node.
void GameChain::stopChain()
{
    m_tx.reset();
    m_client.reset();
    m_node.reset();
}

// Players enter strictly in list order, so a player's index is their place in an empty basket. An
// empty list gives a default receipt.
eth::TransactionReceipt GameChain::fill(const QList<GamePlayer>& players, quint64 nido, quint64 canasta)
{
    eth::TransactionReceipt last;
    for (const GamePlayer& player : players) {
        const QByteArray hashPago = test::waitFor(m_tx->pay(player, nido));
        last = test::waitFor(m_tx->enter(player, hashPago, nido, canasta));
    }
    return last;
}

AbiValue GameChain::requestOf(const eth::TransactionReceipt& receipt)
{
    const auto requests = eventsOf(*m_game, QStringLiteral("SorteoSolicitado"), receipt);
    // An entry that did not fill the basket logs no request, so passing its receipt ends here.
    if (requests.size() != 1)
        throw std::runtime_error("no randomness request in the receipt");
    return requests[0][3];
}

// The override call lets the test pick the winner: the game takes word % 10 as the place, so word
// 57 pays the player at index 7.
eth::TransactionReceipt GameChain::answer(const AbiValue& request, const Uint256& word)
{
    const QByteArray data = m_coordinator->encodeCall(
        QStringLiteral("fulfillRandomWordsWithOverride"),
        {request, AbiValue::fromAddress(m_game->address()), AbiValue::fromArray({AbiValue::fromUint(word)})});
    return test::waitFor(m_tx->send(devnet::Deployer::deployerKey(), m_coordinator->address(), data, 0,
                                    Uint256(devnet::kFulfilmentGas)));
}

eth::TransactionReceipt GameChain::fulfil(const eth::TransactionReceipt& tenth, const Uint256& word)
{
    return answer(requestOf(tenth), word);
}

QString GameChain::deployFromOwner(const QByteArray& code)
{
    // No recipient is set, which makes this a contract creation.
    eth::LegacyTransaction tx;
    tx.gasLimit = Uint256(3'000'000);
    tx.data = code;
    const QString hash = test::waitFor(m_client->sendTransaction(devnet::Deployer::deployerKey(), tx, devnet::kChainId));
    const eth::TransactionReceipt receipt = test::waitFor(m_tx->waitForReceipt(hash));
    if (!receipt.succeeded())
        throw std::runtime_error("deploying a test contract reverted");
    return receipt.contractAddress.toLower();
}

eth::TransactionReceipt GameChain::asOwner(const QByteArray& data)
{
    return test::waitFor(m_tx->send(devnet::Deployer::deployerKey(), m_game->address(), data));
}

Uint256 GameChain::balance(const QString& address)
{
    return test::waitFor(m_client->getBalance(address));
}

// The reason a transaction of player's is refused with, as the node gives it when the
// gas is estimated; empty when it would go through.
QString GameChain::revertOf(const GamePlayer& player, const QByteArray& data, const Uint256& value)
{
    return revertOfAt(player.address(), m_game->address(), data, value);
}

// Read the id before anyone enters a finished basket again, since that entry opens a new round.
quint64 GameChain::roundOf(quint64 nido, quint64 canasta)
{
    return test::waitFor(m_client->callFunction(*m_game, QStringLiteral("rondaActual"),
                                                {AbiValue::fromUint(nido), AbiValue::fromUint(canasta)}))
        .value(0)
        .toUInt64();
}

// Until the round is drawn this is the zero address and number 0.
std::pair<QString, quint64> GameChain::drawnWinner(quint64 ronda)
{
    const auto out = test::waitFor(m_client->callFunction(*m_game, QStringLiteral("ganadorDeRonda"),
                                                          {AbiValue::fromUint(ronda)}));
    return {out.value(0).toAddress(), out.value(1).toUInt64()};
}

// Tests read the outputs by position: 3 says whether it was drawn, 6 is the Estado and 7 the price
// of a place in wei.
QList<AbiValue> GameChain::roundState(quint64 ronda)
{
    return test::waitFor(m_client->callFunction(*m_game, QStringLiteral("estadoRonda"), {AbiValue::fromUint(ronda)}));
}

QString GameChain::revertOfRaw(const QString& from, const QByteArray& data)
{
    return revertOfAt(from, m_game->address(), data);
}

QString GameChain::revertOfAt(const QString& from, const QString& to, const QByteArray& data, const Uint256& value)
{
    // Nothing is signed, so any address can stand as the sender without its key.
    eth::CallRequest request;
    request.from = from;
    request.to = to;
    request.data = data;
    request.value = value;
    try {
        test::waitFor(m_client->estimateGas(request));
        return {};
    } catch (const eth::ChainError& error) {
        // An empty string means accepted, so a refusal without a text needs a word of its own.
        return error.text().isEmpty() ? QStringLiteral("reverted") : error.text();
    }
}

// Hash i belongs to player i, which lets a test refund it once the round is void.
QList<QByteArray> GameChain::payAndEnter(const QList<GamePlayer>& players, quint64 nido, quint64 canasta)
{
    QList<QByteArray> hashes;
    for (const GamePlayer& player : players) {
        hashes << test::waitFor(m_tx->pay(player, nido));
        test::waitFor(m_tx->enter(player, hashes.last(), nido, canasta));
    }
    return hashes;
}

Uint256 GameChain::owed(const QString& address)
{
    return test::waitFor(m_client->callFunction(*m_game, QStringLiteral("saldoPendiente"), {AbiValue::fromAddress(address)}))
        .value(0)
        .toUint();
}

// True after an entry or a refund, and false again when the entry's round is voided before its
// draw.
bool GameChain::used(const QByteArray& hashPago)
{
    return test::waitFor(m_client->callFunction(*m_game, QStringLiteral("hashesUsados"), {AbiValue::fromFixedBytes(hashPago)}))
        .value(0)
        .toBool();
}

void GameChain::advanceTime(qint64 seconds)
{
    test::waitFor(m_client->request(QStringLiteral("evm_increaseTime"), {seconds}));
    // The new time only reaches the chain with a block, so without this one calls would still see
    // the old clock.
    test::waitFor(m_client->request(QStringLiteral("evm_mine"), {}));
}

// code is the delegate contract's address, not bytecode: mid(2) drops its 0x so that it follows
// the EIP-7702 prefix directly. The account keeps its key and can still pay and enter.
void GameChain::delegate(const QList<GamePlayer>& players, const QString& code)
{
    for (const GamePlayer& player : players)
        test::waitFor(m_client->request(QStringLiteral("anvil_setCode"),
                                        {player.address(), QStringLiteral("0xef0100") + code.mid(2)}));
}

QString GameChain::deployed(const QString& artifact)
{
    // The bytecode is sent as it is, so the contract must need no constructor arguments.
    return deployFromOwner(devnet::Artifact::load(artifact).bytecode);
}

std::pair<bool, quint64> GameChain::fulfilment(const eth::TransactionReceipt& answer)
{
    const auto fulfilled = eventsOf(*m_coordinator, QStringLiteral("RandomWordsFulfilled"), answer);
    if (fulfilled.size() != 1)
        throw std::runtime_error("no RandomWordsFulfilled in the answer");
    // The mock charges its base fee plus the gas from its start to after the callback at a
    // fixed price: an upper bound on the callback's own use.
    const Uint256 payment = fulfilled[0][3].toUint();
    // With a base fee of 100 and a gas price of 5, a payment of 1100 gives 200 gas.
    const Uint256 gas = (payment - Uint256(devnet::kMockBaseFee)) / Uint256(devnet::kMockGasPrice);
    return {fulfilled[0][5].toBool(), gas.convert_to<quint64>()};
}

} // namespace gametest
