// The nest screen against a real node: the balance and the prices from the devnet
// contract, a failing node that leaves the last values, the refresh timer, and closing the
// screen while a request is in flight.

#include "NestFixture.h"

#include "AnvilNode.h"
#include "Deployer.h"
#include "ScriptedHttpServer.h"
#include "chain/RpcEndpoints.h"
#include "eth/ChainClient.h"

#include <QCoroTimer>
#include <QNetworkReply>
#include <QTimer>
#include "shell/ShellTexts.h"

using namespace std::chrono_literals;
using yemaro::NidoScreenState;

namespace {

// The player's wallet is a known test phrase's; initTestCase gives it 10000 of the native
// coin on the devnet.
void storePlayer(NestFixture &fixture, QString rpcUrl)
{
    // The normalized text goes into both the selection and the list entry below, so the two agree
    // character for character.
    rpcUrl = yemaro::rpc::normalizarRpcUrl(rpcUrl);   // as the stored list keeps it
    test::storeWallet(fixture.store, test::knownWallet());
    auto &entries = fixture.store.entries();
    entries.insert(QStringLiteral("selectedRpcUrl"), rpcUrl);
    entries.insert(QStringLiteral("selectedRpcChainId"), QStringLiteral("56"));
    // The list is the built-in endpoints, with duplicates removed, followed by the test node's own
    // entry. It has to be in the preferences before a screen is opened on this fixture.
    QStringList list = yemaro::rpc::toStoredList(yemaro::rpc::eliminarRpcDuplicados(yemaro::rpc::builtInRpcList()));
    list.append(yemaro::rpc::toStoredText({rpcUrl, QStringLiteral("56")}));
    fixture.preferences.setStringList(QStringLiteral("rpcList"), list);
}

// Signs fijarPrecioNido with the deployer's key, then polls for the receipt, so a caller that
// waits for the task can rely on the new price being on the chain. It throws when no receipt turns
// up.
QCoro::Task<> setPrice(eth::ChainClient *client, int nido, eth::Uint256 wei)
{
    // The address is the one the screen itself uses, so this works only after initTestCase has
    // checked that the deployment landed there.
    const eth::ContractHandle game(NidoScreenState().contractAddress(), yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json")));
    QList<eth::AbiValue> arguments;
    arguments.append(eth::AbiValue::fromUint(nido));
    arguments.append(eth::AbiValue::fromUint(wei));
    eth::LegacyTransaction tx;
    tx.to = game.address();
    tx.data = game.encodeCall(u"fijarPrecioNido", arguments);
    const QString hash = co_await client->sendTransaction(devnet::Deployer::deployerKey(), tx, 56);
    // The node may answer before the block holding the change is stored.
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (co_await client->getTransactionReceipt(hash))
            co_return;
        // Awaiting the timer hands the thread back to the event loop between two attempts.
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(25);
        co_await pause;
    }
    // Reached after 200 pauses of 25 ms, so after at least 5 seconds. The exception travels
    // through the task to whoever waits for it.
    throw std::runtime_error("the price change was never mined");
}

// Sets the flag when the task ends, whether it returned or threw, so the flag says "over" and not
// "succeeded". It is held by reference, so the caller's variable has to live until then. The task
// is taken by value and stays alive in the coroutine's own frame.
template<typename T>
QCoro::Task<> markDone(QCoro::Task<T> task, bool &done)
{
    try {
        co_await std::move(task);
    } catch (...) {
    }
    done = true;
}

const QByteArray balanceReply = R"({"jsonrpc":"2.0","id":1,"result":"0xde0b6b3a7640000"})";   // 1 BNB
// Twice the amount above, so a reply that lands when it should not shows as "Balance: 2.0000 BNB"
// instead of 1.0000.
const QByteArray twoBnbReply = R"({"jsonrpc":"2.0","id":1,"result":"0x1bc16d674ec80000"})";

// Runs a step ahead of everything already queued on the event loop: between a reply's
// arrival and the resumption of the coroutine that waits for it, as a player's click can.
class AheadOfTheQueue : public QObject
{
public:
    explicit AheadOfTheQueue(std::function<void()> step) : m_step(std::move(step)) {}
    // postEvent takes ownership of the event, so nothing deletes it here. The step does not run
    // inside this call but when the event loop next delivers, before waiting events of normal
    // priority.
    void post() { QCoreApplication::postEvent(this, new QEvent(QEvent::User), Qt::HighEventPriority); }
    bool event(QEvent *event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        m_step();
        return true;
    }

private:
    std::function<void()> m_step;
};

} // namespace

// One devnet node serves all the slots that need the real contract. The slots that need a reply to
// fail, hang or arrive at a chosen moment start a ScriptedHttpServer of their own.
class TestNestChain : public QObject
{
    Q_OBJECT

    std::unique_ptr<AnvilNode> anvil;
    // Declared after the node it talks to, so it is also destroyed before it.
    std::unique_ptr<eth::ChainClient> client;

private Q_SLOTS:
    // Runs once before the other slots, and the order matters: the node has to be up before the
    // client is made, and the contract deployed before its price is changed.
    void initTestCase()
    {
        anvil = std::make_unique<AnvilNode>();
        QVERIFY2(anvil->start(), qPrintable(anvil->errorString()));
        client = std::make_unique<eth::ChainClient>(anvil->url());
        devnet::Deployer deployer(client.get(), {50ms, 30s});
        const auto deployed = test::waitFor(deployer.deploy(false));
        // The screen reads prices from the address it carries, so a deployment anywhere else would
        // make the price checks below meaningless.
        QCOMPARE(deployed.game, NidoScreenState().contractAddress());
        // 25 times 10^15 wei is 0.025 BNB, the amount the label of nest 2 has to show.
        test::waitFor(setPrice(client.get(), 2, eth::Uint256(25) * eth::Uint256(1'000'000'000'000'000ull)));
        // 0x21e19e0c9bab2400000 is 10^22 wei, which is 10000 coins of 10^18 wei each.
        const QJsonArray funding{test::knownWallet().publicAddress, QStringLiteral("0x21e19e0c9bab2400000")};
        test::waitFor(client->request(QStringLiteral("anvil_setBalance"), funding));
    }

    void cleanupTestCase()
    {
        client.reset();
        anvil.reset();
    }

    void balanceAndPricesFromTheDevnet()
    {
        NestFixture fixture;
        storePlayer(fixture, anvil->url().toString());
        auto state = fixture.open();
        QVERIFY(state->walletGenerated());
        // Balance and prices arrive after open() has returned, so these checks poll, while the
        // wallet above is there at once.
        QTRY_COMPARE(state->balanceText(), QStringLiteral("Balance: 10000.0000 BNB"));
        QTRY_COMPARE(state->nestLabels(), (QStringList{QStringLiteral("Nido Cripto 1 (0.010 BNB)"),
                                                       QStringLiteral("Nido Cripto 2 (0.025 BNB)"),
                                                       QStringLiteral("Nido Cripto 3 (0.030 BNB)")}));
        QVERIFY(fixture.messageBar.shown.isEmpty());
    }

    // Two kinds of failure: a JSON-RPC error inside a normal HTTP 200, and an HTTP 429 whose body
    // is not JSON at all.
    void failingNodeLeavesTheLastValues_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("error reply") << QByteArray(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32005,"message":"limit exceeded"}})") << 200;
        QTest::newRow("HTML 429") << QByteArray("<html>Too Many Requests</html>") << 429;
    }

    void failingNodeLeavesTheLastValues()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        NestFixture fixture;
        // The screen starts on the devnet node so that it holds real values, which the failing
        // node must then leave alone.
        storePlayer(fixture, anvil->url().toString());
        auto state = fixture.open();
        QTRY_COMPARE(state->balanceText(), QStringLiteral("Balance: 10000.0000 BNB"));
        QTRY_COMPARE(state->nestLabels().at(1), QStringLiteral("Nido Cripto 2 (0.025 BNB)"));

        ScriptedHttpServer node;
        QVERIFY(node.listen());
        node.replyWith(body, status, status == 200 ? "application/json" : "text/html");
        test::waitFor(state->rpc()->_updateRpc(node.url().toString(), QStringLiteral("56")));
        // Switching the endpoint shows a message of its own. It is dropped here so that the last
        // check speaks only for the two fetches.
        fixture.messageBar.shown.clear();
        test::waitFor(state->_fetchBalance());
        test::waitFor(state->_fetchPreciosVisuales());
        // Unchanged values prove nothing unless both fetches really reached the failing node.
        QVERIFY(node.requests().size() >= 2);
        QCOMPARE(state->balanceText(), QStringLiteral("Balance: 10000.0000 BNB"));
        QCOMPARE(state->nestLabels().at(1), QStringLiteral("Nido Cripto 2 (0.025 BNB)"));
        QVERIFY(fixture.messageBar.shown.isEmpty());
    }

    void replyOfAReplacedClientDoesNotLand_data()
    {
        QTest::addColumn<bool>("prices");
        QTest::newRow("balance") << false;
        QTest::newRow("price") << true;
    }

    void replyOfAReplacedClientDoesNotLand()
    {
        QFETCH(bool, prices);
        ScriptedHttpServer old;
        QVERIFY(old.listen());
        old.replyWith(balanceReply);
        ScriptedHttpServer next;
        QVERIFY(next.listen());
        // The new node never answers, so it cannot overwrite, and thereby hide, a value the old
        // reply put on the screen.
        next.setResponse({ScriptedHttpServer::Action::Hang, 200, "application/json", {}});
        NestFixture fixture;
        storePlayer(fixture, old.url().toString());
        auto state = fixture.open();
        QTRY_COMPARE(state->balanceText(), QStringLiteral("Balance: 1.0000 BNB"));
        const QString labelBefore = state->nestLabels().first();

        // 2 BNB, or a price of 2 BNB, from the old node, answered just as the player switches.
        old.replyWith(prices ? QByteArray(R"({"jsonrpc":"2.0","id":1,"result":"0x0000000000000000000000000000000000000000000000001bc16d674ec80000"})")
                             : twoBnbReply);
        // Kept to find the reply in flight and to notice the switch. Once the client has been
        // replaced, the pointer is only compared and no longer followed.
        eth::ChainClient *oldClient = state->ethClient();
        AheadOfTheQueue switchEndpoint([&] { state->rpc()->_updateRpc(next.url().toString(), QStringLiteral("56")); });
        // The task is not awaited, because the test has to get hold of the network reply while it
        // is still under way.
        if (prices)
            state->_fetchPreciosVisuales();
        else
            state->_fetchBalance();
        QNetworkReply *reply = nullptr;
        // Replies that have already finished can still be children of the client, so only an
        // unfinished one counts.
        for (QNetworkReply *candidate : oldClient->findChildren<QNetworkReply *>()) {
            if (!candidate->isFinished())
                reply = candidate;
        }
        QVERIFY(reply);
        // The signal only posts the event. The switch then runs from the event loop, ahead of the
        // fetch's queued resumption, so the fetch wakes up with its client already replaced.
        connect(reply, &QNetworkReply::finished, &switchEndpoint, &AheadOfTheQueue::post);
        QTRY_VERIFY(state->ethClient() != oldClient);
        QTRY_VERIFY(fixture.shownMessages().contains(QStringLiteral("✅ RPC actualizado a: ") + next.url().toString()));
        QCOMPARE(state->balanceText(), QStringLiteral("Balance: 1.0000 BNB"));
        QCOMPARE(state->nestLabels().first(), labelBefore);
    }

    void refreshTicksWhileThereIsAWallet()
    {
        ScriptedHttpServer node;
        QVERIFY(node.listen());
        node.replyWith(balanceReply);
        NestFixture fixture;
        fixture.timings.balanceRefresh = 100ms;
        storePlayer(fixture, node.url().toString());
        auto state = fixture.open();
        QTRY_COMPARE(state->balanceText(), QStringLiteral("Balance: 1.0000 BNB"));
        // Price reads go to the same server, so only bodies that name eth_getBalance are counted.
        auto balanceCalls = [&] {
            return std::count_if(node.requests().cbegin(), node.requests().cend(), [](const auto &r) {
                return r.body.contains("eth_getBalance");
            });
        };
        const auto before = balanceCalls();
        // With one call counted before, this waits for the third, so the timer has to go on firing
        // and not just once.
        QTRY_VERIFY(balanceCalls() >= before + 2);
        QVERIFY(state->balanceRefreshActive());
    }

    // No player is stored, so the timer starts without a wallet and has to stop itself. The short
    // interval brings that first tick within the polling time.
    void refreshStopsWhenNoWalletAtTheFirstTick()
    {
        NestFixture fixture;
        fixture.timings.balanceRefresh = 50ms;
        auto state = fixture.open();
        QVERIFY(!state->walletGenerated());
        QTRY_VERIFY(!state->balanceRefreshActive());
    }

    void closingTheScreenFailsWhatIsInFlight()
    {
        ScriptedHttpServer node;
        QVERIFY(node.listen());
        node.setResponse({ScriptedHttpServer::Action::Hang, 200, "application/json", {}});
        NestFixture fixture;
        storePlayer(fixture, node.url().toString());
        // Held in a unique_ptr so that the reset below closes the screen at a chosen moment.
        auto state = std::make_unique<NidoScreenState>(fixture.services(), fixture.timings);
        state->start();
        QTRY_VERIFY(state->ethClient());
        QVERIFY(state->balanceRefreshActive());
        bool balanceDone = false;
        markDone(test::finished(state->_fetchBalance(QString::fromLatin1(AnvilNode::kSecondAddress))), balanceDone);
        // The request has to have arrived and still be open here, otherwise closing the screen
        // would have nothing to end.
        QTRY_VERIFY(node.requests().size() >= 1);
        QVERIFY(!balanceDone);
        state.reset();
        // Nothing is left waiting for the node that never answers.
        QTRY_VERIFY_WITH_TIMEOUT(balanceDone, 2000);
    }
};

// The test class is defined in this source file, so its moc output is included here, after the
// class.
QTEST_MAIN(TestNestChain)
#include "tst_nest_chain.moc"
