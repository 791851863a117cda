// Reads that are kept or shown as final go through a quorum of nodes of different operators:
// three scripted nodes stand for the devnet build's first three loopback operators, one of
// them lying or gone as each case says.

#include "chain/ReadQuorum.h"
#include "chain/RpcEndpoints.h"

#include "BuildSettings.h"
#include "ScriptedGameNode.h"
#include "TaskWait.h"
#include "TestEndpoints.h"

#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <array>
#include <memory>
#include <utility>

using namespace std::chrono_literals;
using yemaro::NodesDisagree;
using yemaro::NodesOverBudget;
using yemaro::PinnedBlock;
using yemaro::ReadQuorum;

namespace {

// The build's endpoints the three nodes stand for: three loopback addresses, three operators.
QList<yemaro::rpc::RpcEndpoint> threeOperators()
{
    const QList<yemaro::rpc::RpcEndpoint> builtIns = yemaro::rpc::builtInRpcList();
    QList<yemaro::rpc::RpcEndpoint> list;
    QStringList seen;
    for (const auto &endpoint : builtIns) {
        if (list.size() < 3 && !seen.contains(yemaro::rpc::operatorOf(endpoint))) {
            seen << yemaro::rpc::operatorOf(endpoint);
            list << endpoint;
        }
    }
    return list;
}

const QString kPlayer = QStringLiteral("0x00000000000000000000000000000000000000a1");
const QString kTransaction = QStringLiteral("0x") + QString(64, u'e');

// The hash a node gives of block n: honest nodes agree on it, a forked one does not.
QString blockHash(quint64 n, char fork = '0')
{
    return QStringLiteral("0x%1").arg(QString::number(n, 16).rightJustified(63, QLatin1Char(fork))) + QLatin1Char('b');
}

enum class Lie { None, Call, Balance, Nonce, ReceiptStatus, ReceiptExtraLog, ReceiptOtherTransaction, ReceiptAbovePin,
                 ReceiptMissing };

// A node that answers the finalized tag with `finalized` and any block by number with its
// hash on the node's fork.
struct Node
{
    ScriptedGameNode game;
    quint64 finalized = 100;
    char fork = '0';
    bool reachable = true;
    // Mined at this block with the standard log; the receipt's status.
    std::optional<quint64> receiptBlock = 90;
    int receiptStatus = 1;
    bool extraLog = false;
    QString receiptHash = kTransaction;

    Node()
    {
        game.respond(QStringLiteral("eth_getBlockByNumber"), [this](const QJsonObject &request) {
            const QString block = request.value("params").toArray().at(0).toString();
            const quint64 n = block == QLatin1String("finalized") ? finalized : eth::fromQuantity64(block);
            return ScriptedGameNode::reply(ScriptedGameNode::resultBody(
                QJsonObject{{"number", eth::toQuantity(n)}, {"hash", blockHash(n, fork)}}));
        });
        game.respond(QStringLiteral("eth_getTransactionReceipt"), [this](const QJsonObject &) {
            if (!receiptBlock)
                return ScriptedGameNode::reply(ScriptedGameNode::resultBody(QJsonValue::Null));
            QJsonArray logs{QJsonObject{{"address", QString::fromLatin1(ScriptedGameNode::kGame)},
                                        {"topics", QJsonArray{eth::toHex(eth::keccak256("Pagado()"))}},
                                        {"data", "0x01"},
                                        {"logIndex", "0x0"}}};
            if (extraLog)
                logs.append(QJsonObject{{"address", QString::fromLatin1(ScriptedGameNode::kGame)},
                                        {"topics", QJsonArray{eth::toHex(eth::keccak256("Otro()"))}},
                                        {"data", "0x"},
                                        {"logIndex", "0x1"}});
            return ScriptedGameNode::reply(ScriptedGameNode::resultBody(
                QJsonObject{{"transactionHash", receiptHash},
                            {"blockNumber", eth::toQuantity(*receiptBlock)},
                            {"blockHash", blockHash(*receiptBlock, fork)},
                            {"status", eth::toQuantity(quint64(receiptStatus))},
                            {"gasUsed", "0x5208"},
                            {"logs", logs}}));
        });
        game.call(QStringLiteral("precioNido"), {eth::AbiValue::fromUint(10)});
        game.balance = 5000;
        game.accountNonce = 4;
    }

    void lie(Lie what)
    {
        switch (what) {
        case Lie::None: break;
        case Lie::Call: game.call(QStringLiteral("precioNido"), {eth::AbiValue::fromUint(1)}); break;
        case Lie::Balance: game.balance = 9'000'000; break;
        case Lie::Nonce: game.accountNonce = 1; break;
        case Lie::ReceiptStatus: receiptStatus = 0; break;
        case Lie::ReceiptExtraLog: extraLog = true; break;
        case Lie::ReceiptOtherTransaction: receiptHash = QStringLiteral("0x") + QString(64, u'd'); break;
        case Lie::ReceiptAbovePin: receiptBlock = 150; break;
        case Lie::ReceiptMissing: receiptBlock.reset(); break;
        }
    }

    int asked(const QString &name) const { return game.count(name); }
    // Every request but the chain's id.
    int readsAsked() const { return int(game.requests().size()) - asked(QStringLiteral("eth_chainId")); }
};

// Stands between a client and its node as the public network does: each request reaches the
// node `delay` later, and while held, not at all until released.
class Relay : public QObject
{
public:
    explicit Relay(QUrl node) : m_node(std::move(node))
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QUrl url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort())); }

    std::chrono::milliseconds delay{0};
    void hold() { m_holding = true; }
    // Every held request goes on to the node; later ones go as they come.
    void release()
    {
        m_holding = false;
        const auto held = std::exchange(m_held, {});
        for (const Held &request : held)
            pass(request);
    }

private:
    struct Held
    {
        QPointer<QTcpSocket> socket;
        QByteArray body;
    };

    void read(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        qsizetype length = 0;
        for (const QByteArray &line : buffer.left(headEnd).split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
        if (buffer.size() < headEnd + 4 + length)
            return;
        const Held request{socket, buffer.mid(headEnd + 4, length)};
        m_buffers.remove(socket);
        if (m_holding)
            m_held.append(request);
        else if (delay.count() > 0)
            QTimer::singleShot(delay, this, [this, request] { pass(request); });
        else
            pass(request);
    }

    void pass(const Held &request)
    {
        QNetworkRequest forwarded(m_node);
        forwarded.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        QNetworkReply *reply = m_network.post(forwarded, request.body);
        connect(reply, &QNetworkReply::finished, this, [reply, socket = request.socket] {
            reply->deleteLater();
            const QByteArray body = reply->readAll();
            if (!socket)
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                          + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
            socket->disconnectFromHost();
        });
    }

    QUrl m_node;
    QTcpServer m_server;
    QNetworkAccessManager m_network;
    QHash<QTcpSocket *, QByteArray> m_buffers;
    QList<Held> m_held;
    bool m_holding = false;
};

// What a read answered, as text, so that each kind compares alike.
QString readAnswer(ReadQuorum &quorum, Lie kind, const PinnedBlock &pin)
{
    switch (kind) {
    case Lie::Call:
    case Lie::None: {
        const auto outputs = test::waitFor(quorum.call(ScriptedGameNode::contract(), QStringLiteral("precioNido"),
                                                       {eth::AbiValue::fromUint(1)}, pin));
        return eth::toQuantity(outputs.at(0).toUint());
    }
    case Lie::Balance: return eth::toQuantity(test::waitFor(quorum.balance(kPlayer, pin)));
    case Lie::Nonce: return eth::toQuantity(test::waitFor(quorum.nonce(kPlayer, pin)));
    default: {
        const auto receipt = test::waitFor(quorum.receipt(kTransaction, pin));
        if (!receipt)
            return QStringLiteral("none");
        return QStringLiteral("%1 %2 %3 %4").arg(*receipt->blockNumber).arg(*receipt->status).arg(receipt->logs.size())
            .arg(receipt->transactionHash);
    }
    }
}

// Two pins asked at once, as two readers of the program may.
QCoro::Task<QList<PinnedBlock>> twoPinsAtOnce(ReadQuorum &quorum)
{
    QCoro::Task<PinnedBlock> first = quorum.pinFinalized();
    QCoro::Task<PinnedBlock> second = quorum.pinFinalized();
    const PinnedBlock one = co_await first;
    const PinnedBlock other = co_await second;
    co_return QList<PinnedBlock>{one, other};
}

QString honestAnswer(Lie kind)
{
    switch (kind) {
    case Lie::Call:
    case Lie::None: return eth::toQuantity(10);
    case Lie::Balance: return eth::toQuantity(5000);
    case Lie::Nonce: return eth::toQuantity(4);
    default: return QStringLiteral("90 1 1 ") + kTransaction;
    }
}

} // namespace

Q_DECLARE_METATYPE(Lie)
Q_DECLARE_METATYPE(std::optional<quint64>)

class TestReadQuorum : public QObject
{
    Q_OBJECT

    std::array<std::unique_ptr<Node>, 3> m_nodes;
    std::array<std::unique_ptr<Relay>, 3> m_relays;
    QList<yemaro::rpc::RpcEndpoint> m_list;
    std::chrono::steady_clock::time_point m_now{std::chrono::hours(1)};

    Node &node(int i) { return *m_nodes.at(std::size_t(i)); }
    QString urlOf(int i) const { return m_list.at(i).url; }

    // From here on node i is reached through a relay.
    Relay &relayed(int i)
    {
        auto &relay = m_relays.at(std::size_t(i));
        relay = std::make_unique<Relay>(node(i).game.url());
        if (!relay->listen())
            qFatal("no port for a relay");
        return *relay;
    }

    // Node i's budget spent by reads of it alone, then the quorum as it was; false when the
    // quorum does not count them.
    bool spendBudgetOf(ReadQuorum &q, int i, int budget)
    {
        q.setEndpoints(m_list, m_list.at(i));
        q.setCheckEnabled(false);
        const PinnedBlock pin{100, blockHash(100)};
        for (int made = 0; q.requestsInWindow(urlOf(i)) < budget; ++made) {
            if (made == budget)
                return false;
            readAnswer(q, Lie::Call, pin);
        }
        q.setEndpoints(m_list, m_list.first());
        q.setCheckEnabled(true);
        return true;
    }

    // The calls each node was asked for.
    std::array<int, 3> callsAsked()
    {
        const QString call = QStringLiteral("precioNido");
        return {node(0).asked(call), node(1).asked(call), node(2).asked(call)};
    }

    // A quorum over the three, the first selected; each endpoint's client reaches its node
    // (or a closed port when the node is gone), asking once and not waiting long.
    std::unique_ptr<ReadQuorum> quorum()
    {
        auto made = std::make_unique<ReadQuorum>([this](const QUrl &url) {
            QUrl route = test::closedEndpoint;
            for (int i = 0; i < m_list.size(); ++i) {
                if (QUrl(m_list.at(i).url).host() == url.host() && node(i).reachable)
                    route = m_relays.at(std::size_t(i)) ? m_relays.at(std::size_t(i))->url() : node(i).game.url();
            }
            auto client = std::make_unique<eth::ChainClient>(route);
            client->setReadRetryPauses({});
            client->setRequestTimeout(5s);
            return client;
        });
        made->setEndpoints(m_list, m_list.first());
        made->setClock([this] { return m_now; });
        return made;
    }

    static void addReadRows()
    {
        QTest::addColumn<Lie>("kind");
        QTest::addColumn<int>("liar");
        for (const int liar : {0, 1}) {
            const QByteArray who = liar == 0 ? "selected lies: " : "other lies: ";
            QTest::newRow(who + "call") << Lie::Call << liar;
            QTest::newRow(who + "balance") << Lie::Balance << liar;
            QTest::newRow(who + "nonce") << Lie::Nonce << liar;
            QTest::newRow(who + "receipt status") << Lie::ReceiptStatus << liar;
            QTest::newRow(who + "receipt extra log") << Lie::ReceiptExtraLog << liar;
            QTest::newRow(who + "receipt of another transaction") << Lie::ReceiptOtherTransaction << liar;
            QTest::newRow(who + "receipt mined above the pin") << Lie::ReceiptAbovePin << liar;
            QTest::newRow(who + "receipt said missing") << Lie::ReceiptMissing << liar;
        }
    }

private Q_SLOTS:
    void init()
    {
        m_list = threeOperators();
        QCOMPARE(m_list.size(), 3);
        for (auto &made : m_nodes) {
            made = std::make_unique<Node>();
            QVERIFY(made->game.listen());
        }
    }

    void cleanup()
    {
        for (auto &relay : m_relays)
            relay.reset();
        for (auto &made : m_nodes)
            made.reset();
    }

    // Two operators that agree settle it; the third is not asked, and every read names the
    // pinned block by its number.
    void agreement()
    {
        auto q = quorum();
        const PinnedBlock pin = test::waitFor(q->pinFinalized());
        QCOMPARE(pin, (PinnedBlock{100, blockHash(100)}));
        QCOMPARE(readAnswer(*q, Lie::Call, pin), honestAnswer(Lie::Call));
        QCOMPARE(readAnswer(*q, Lie::Balance, pin), honestAnswer(Lie::Balance));
        QCOMPARE(readAnswer(*q, Lie::ReceiptStatus, pin), honestAnswer(Lie::ReceiptStatus));
        QVERIFY(!q->singleNodeWord());
        for (int i : {0, 1}) {
            QCOMPARE(node(i).game.lastRequest(QStringLiteral("precioNido")).value("params").toArray().at(1).toString(),
                     QStringLiteral("0x64"));
            QCOMPARE(node(i).game.lastRequest(QStringLiteral("eth_getBalance")).value("params").toArray().at(1).toString(),
                     QStringLiteral("0x64"));
        }
        QCOMPARE(node(2).readsAsked(), 0);
    }

    // One liar among honest nodes: the third operator's answer settles it for the honest.
    void oneLiarIsOutvoted_data() { addReadRows(); }
    void oneLiarIsOutvoted()
    {
        QFETCH(Lie, kind);
        QFETCH(int, liar);
        node(liar).lie(kind);
        auto q = quorum();
        const PinnedBlock pin = test::waitFor(q->pinFinalized());
        QCOMPARE(readAnswer(*q, kind, pin), honestAnswer(kind));
        QVERIFY(node(2).readsAsked() > 0);
        QVERIFY(!q->singleNodeWord());
    }

    // Two that disagree and no third operator to ask: nothing is answered.
    void twoDisagreeWithoutAThird_data() { addReadRows(); }
    void twoDisagreeWithoutAThird()
    {
        QFETCH(Lie, kind);
        QFETCH(int, liar);
        node(liar).lie(kind);
        node(2).reachable = false;
        auto q = quorum();
        const PinnedBlock pin = test::waitFor(q->pinFinalized());
        QString answered;
        try {
            answered = readAnswer(*q, kind, pin);
        } catch (const NodesDisagree &error) {
            QCOMPARE(QString::fromUtf8(error.what()),
                     QStringLiteral("Los nodos no coinciden en lo que dice la blockchain; no se cambió nada. Se volverá a "
                                    "leer en un momento."));
            return;
        }
        QFAIL(qPrintable(QStringLiteral("answered ") + answered));
    }

    // What the nodes agree on is read as of the pinned block: a receipt mined after it is
    // not there yet, and a receipt that is not of the transaction asked, or is in another
    // block at the pinned height, is nobody's word, not even a lone node's.
    void receiptAsOfThePin_data()
    {
        QTest::addColumn<std::optional<quint64>>("minedAt");
        QTest::addColumn<QString>("transaction");
        QTest::addColumn<char>("fork");
        QTest::addColumn<bool>("alone");
        QTest::addColumn<QString>("answer");   // empty: NodesDisagree
        const QString other = QStringLiteral("0x") + QString(64, u'd');
        QTest::newRow("mined below") << std::optional<quint64>(90) << kTransaction << '0' << false
                                     << QStringLiteral("90 1 1 ") + kTransaction;
        QTest::newRow("mined at the pin") << std::optional<quint64>(100) << kTransaction << '0' << false
                                          << QStringLiteral("100 1 1 ") + kTransaction;
        QTest::newRow("mined above") << std::optional<quint64>(101) << kTransaction << '0' << false << QStringLiteral("none");
        QTest::newRow("not mined") << std::optional<quint64>() << kTransaction << '0' << false << QStringLiteral("none");
        QTest::newRow("alone: mined below") << std::optional<quint64>(90) << kTransaction << '0' << true
                                            << QStringLiteral("90 1 1 ") + kTransaction;
        QTest::newRow("alone: another transaction") << std::optional<quint64>(90) << other << '0' << true << QString();
        QTest::newRow("alone: another block at the pin") << std::optional<quint64>(100) << kTransaction << 'f' << true
                                                         << QString();
    }
    void receiptAsOfThePin()
    {
        QFETCH(std::optional<quint64>, minedAt);
        QFETCH(QString, transaction);
        QFETCH(char, fork);
        QFETCH(bool, alone);
        QFETCH(QString, answer);
        for (int i = 0; i < 3; ++i) {
            node(i).receiptBlock = minedAt;
            node(i).receiptHash = transaction;
            node(i).reachable = !alone || i == 0;
        }
        auto q = quorum();
        const PinnedBlock pin = test::waitFor(q->pinFinalized());
        node(0).fork = fork;   // the receipt's block, after the pin was taken
        QString read;
        try {
            read = readAnswer(*q, Lie::ReceiptStatus, pin);
        } catch (const NodesDisagree &) {
            read.clear();
        }
        QCOMPARE(read, answer);
    }

    // The pinned block is the lower of two finalized ones, and both must name the same block
    // there.
    void pinningTheFinalizedBlock_data()
    {
        QTest::addColumn<quint64>("otherFinalized");
        QTest::addColumn<char>("otherFork");
        QTest::addColumn<bool>("thirdReachable");
        QTest::addColumn<bool>("pinned");
        QTest::newRow("same block") << quint64(100) << '0' << false << true;
        QTest::newRow("other ahead: the lower, asked by number") << quint64(103) << '0' << false << true;
        QTest::newRow("other behind") << quint64(98) << '0' << false << true;
        QTest::newRow("other on a fork, third honest") << quint64(100) << 'f' << true << true;
        QTest::newRow("other on a fork, no third") << quint64(100) << 'f' << false << false;
        QTest::newRow("other ahead on a fork, no third") << quint64(101) << 'f' << false << false;
    }
    void pinningTheFinalizedBlock()
    {
        QFETCH(quint64, otherFinalized);
        QFETCH(char, otherFork);
        QFETCH(bool, thirdReachable);
        QFETCH(bool, pinned);
        node(1).finalized = otherFinalized;
        node(1).fork = otherFork;
        node(2).reachable = thirdReachable;
        auto q = quorum();
        const std::optional<NodesDisagree> failure = test::failureOf<NodesDisagree>(q->pinFinalized());
        QCOMPARE(!failure, pinned);
        if (!pinned)
            return;
        const quint64 lower = std::min<quint64>(100, otherFinalized);
        const PinnedBlock pin = test::waitFor(q->pinFinalized());
        QCOMPARE(pin, (PinnedBlock{lower, blockHash(lower)}));
        // Whoever was ahead was asked for the block at the lower number.
        const int ahead = otherFinalized > 100 ? 1 : otherFinalized < 100 ? 0 : -1;
        if (ahead >= 0)
            QCOMPARE(node(ahead).game.lastRequest(QStringLiteral("eth_getBlockByNumber")).value("params").toArray().at(0)
                         .toString(),
                     eth::toQuantity(lower));
    }

    // A node of another chain is left out, asked its chain once and nothing else; when it
    // is the selected one, the others answer.
    void anotherChainIsLeftOut_data()
    {
        QTest::addColumn<int>("onChain97");
        QTest::newRow("another endpoint") << 1;
        QTest::newRow("the selected endpoint") << 0;
    }
    void anotherChainIsLeftOut()
    {
        QFETCH(int, onChain97);
        node(onChain97).game.chainId = 97;
        node(onChain97).lie(Lie::Call);
        auto q = quorum();
        const PinnedBlock pin = test::waitFor(q->pinFinalized());
        QCOMPARE(readAnswer(*q, Lie::Call, pin), honestAnswer(Lie::Call));
        QCOMPARE(readAnswer(*q, Lie::Balance, pin), honestAnswer(Lie::Balance));
        QCOMPARE(node(onChain97).readsAsked(), 0);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(node(i).asked(QStringLiteral("eth_chainId")), 1);
        QVERIFY(!q->singleNodeWord());
    }

    // With a node of one other operator left, the selected one and it must agree: a node
    // on another chain is no third.
    void anotherChainIsNoThird()
    {
        node(2).game.chainId = 97;
        node(1).lie(Lie::Call);
        auto q = quorum();
        const PinnedBlock pin = test::waitFor(q->pinFinalized());
        QVERIFY(test::failureOf<NodesDisagree>(q->call(ScriptedGameNode::contract(), QStringLiteral("precioNido"),
                                                       {eth::AbiValue::fromUint(1)}, pin)));
    }

    void gasPriceIsTheMedianUnderTheCeiling_data()
    {
        QTest::addColumn<QList<quint64>>("prices");   // gwei; 0: the node is gone
        QTest::addColumn<quint64>("ceiling");
        QTest::addColumn<quint64>("expected");
        QTest::newRow("median of three") << QList<quint64>{100, 1, 5} << quint64(50) << quint64(5);
        QTest::newRow("median of three, selected low") << QList<quint64>{1, 5, 3} << quint64(50) << quint64(3);
        QTest::newRow("above the ceiling") << QList<quint64>{40, 60, 70} << quint64(50) << quint64(50);
        QTest::newRow("two: the lower") << QList<quint64>{8, 2, 0} << quint64(50) << quint64(2);
        QTest::newRow("one: its word") << QList<quint64>{8, 0, 0} << quint64(50) << quint64(8);
    }
    void gasPriceIsTheMedianUnderTheCeiling()
    {
        QFETCH(QList<quint64>, prices);
        QFETCH(quint64, ceiling);
        QFETCH(quint64, expected);
        const eth::Uint256 gwei = 1'000'000'000ull;
        for (int i = 0; i < 3; ++i) {
            node(i).game.gasPrices = {eth::Uint256(prices.at(i)) * gwei};
            node(i).reachable = prices.at(i) > 0;
        }
        auto q = quorum();
        QCOMPARE(test::waitFor(q->gasPrice(eth::Uint256(ceiling) * gwei)), eth::Uint256(expected) * gwei);
    }

    void pendingNonceIsTheHighest_data()
    {
        QTest::addColumn<QList<int>>("nonces");   // -1: the node is gone
        QTest::addColumn<int>("highest");
        QTest::newRow("other ahead") << QList<int>{3, 7, 5} << 7;
        QTest::newRow("selected ahead") << QList<int>{9, 7, 5} << 9;
        QTest::newRow("third ahead") << QList<int>{3, 3, 6} << 6;
        QTest::newRow("two") << QList<int>{3, -1, 4} << 4;
    }
    void pendingNonceIsTheHighest()
    {
        QFETCH(QList<int>, nonces);
        QFETCH(int, highest);
        for (int i = 0; i < 3; ++i) {
            node(i).game.accountNonce = std::max(nonces.at(i), 0);
            node(i).reachable = nonces.at(i) >= 0;
        }
        auto q = quorum();
        QCOMPARE(test::waitFor(q->pendingNonce(kPlayer)), eth::Uint256(highest));
        QCOMPARE(node(0).game.lastRequest(QStringLiteral("eth_getTransactionCount")).value("params").toArray().at(1)
                     .toString(),
                 QStringLiteral("pending"));
    }

    // A send goes to the selected node and the quorum's others; it was not taken only when
    // every one of them refused it and none knows it.
    void sending_data()
    {
        QTest::addColumn<QList<bool>>("refuses");
        QTest::addColumn<int>("knownBy");   // -1: by none
        QTest::addColumn<bool>("taken");
        QTest::newRow("all take it") << QList<bool>{false, false, false} << -1 << true;
        QTest::newRow("selected refuses, another takes it") << QList<bool>{true, false, true} << -1 << true;
        QTest::newRow("all refuse, another knows it") << QList<bool>{true, true, true} << 2 << true;
        QTest::newRow("all refuse, none knows it") << QList<bool>{true, true, true} << -1 << false;
    }
    void sending()
    {
        QFETCH(QList<bool>, refuses);
        QFETCH(int, knownBy);
        QFETCH(bool, taken);
        const QByteArray raw = QByteArray::fromHex("f86c808504a817c80082520894");
        const QString hash = eth::toHex(eth::keccak256(raw));
        for (int i = 0; i < 3; ++i) {
            node(i).receiptBlock.reset();   // not mined: only a node that has it pending knows it
            if (refuses.at(i))
                node(i).game.error(QStringLiteral("eth_sendRawTransaction"), -32000,
                                   QStringLiteral("refused by node %1").arg(i));
            if (i == knownBy)
                node(i).game.result(QStringLiteral("eth_getTransactionByHash"), QJsonObject{{"hash", hash}});
        }
        auto q = quorum();
        QString sent;
        QString refusal;
        try {
            sent = test::waitFor(q->send(raw));
        } catch (const eth::ChainError &error) {
            refusal = error.text();
        }
        QCOMPARE(sent, taken ? hash : QString());
        QCOMPARE(refusal, taken ? QString() : QStringLiteral("JSON-RPC error -32000: refused by node 0"));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(node(i).asked(QStringLiteral("eth_sendRawTransaction")), 1);
    }

    // The first two endpoints of a read are asked at once: the selected node holds each
    // request until the other node has been asked for the same, so a read that asked one
    // node after the other would wait for it in vain, give it up and go on to the third.
    // Reads that take every answer show the held node's answer: it alone has 9.
    void firstTwoAskedAtOnce_data()
    {
        QTest::addColumn<QString>("read");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("thirdAsked");
        QTest::newRow("the finalized block") << "pin" << "eth_getBlockByNumber" << "100 " + blockHash(100) << false;
        QTest::newRow("call") << "call" << "eth_call" << honestAnswer(Lie::Call) << false;
        QTest::newRow("balance") << "balance" << "eth_getBalance" << honestAnswer(Lie::Balance) << false;
        QTest::newRow("nonce") << "nonce" << "eth_getTransactionCount" << honestAnswer(Lie::Nonce) << false;
        QTest::newRow("receipt") << "receipt" << "eth_getTransactionReceipt" << honestAnswer(Lie::ReceiptStatus) << false;
        QTest::newRow("pending nonce") << "pending nonce" << "eth_getTransactionCount" << eth::toQuantity(9) << true;
        QTest::newRow("gas price") << "gas price" << "eth_gasPrice" << eth::toQuantity(9) << true;
    }
    void firstTwoAskedAtOnce()
    {
        QFETCH(QString, read);
        QFETCH(QString, method);
        QFETCH(QString, expected);
        QFETCH(bool, thirdAsked);
        node(0).game.gasPrices = {9};
        node(1).game.gasPrices = {1};
        node(2).game.gasPrices = {10};
        Relay &held = relayed(0);
        auto q = quorum();
        const PinnedBlock pin = read == QLatin1String("pin") ? PinnedBlock{} : test::waitFor(q->pinFinalized());
        if (read == QLatin1String("pending nonce"))
            node(0).game.accountNonce = 9;
        node(1).game.onRequest = [&held, method](const QString &asked) {
            if (asked == method)
                held.release();
        };
        held.hold();
        const int thirdBefore = node(2).readsAsked();

        QString answer;
        if (read == QLatin1String("pin")) {
            const PinnedBlock pinned = test::waitFor(q->pinFinalized());
            answer = QString::number(pinned.number) + QLatin1Char(' ') + pinned.hash;
        } else if (read == QLatin1String("call")) {
            answer = readAnswer(*q, Lie::Call, pin);
        } else if (read == QLatin1String("balance")) {
            answer = readAnswer(*q, Lie::Balance, pin);
        } else if (read == QLatin1String("nonce")) {
            answer = readAnswer(*q, Lie::Nonce, pin);
        } else if (read == QLatin1String("receipt")) {
            answer = readAnswer(*q, Lie::ReceiptStatus, pin);
        } else if (read == QLatin1String("pending nonce")) {
            answer = eth::toQuantity(test::waitFor(q->pendingNonce(kPlayer)));
        } else {
            answer = eth::toQuantity(test::waitFor(q->gasPrice(eth::Uint256(100))));
        }
        QCOMPARE(answer, expected);
        if (!thirdAsked)
            QCOMPARE(node(2).readsAsked(), thirdBefore);
        QVERIFY(!q->singleNodeWord());
    }

    // Reads that overlap on new clients wait for one chain id question per client, and each
    // request is counted once.
    void overlappingReadsAskTheChainOnce()
    {
        auto q = quorum();
        const QList<PinnedBlock> pins = test::waitFor(twoPinsAtOnce(*q));
        QCOMPARE(pins, (QList<PinnedBlock>{PinnedBlock{100, blockHash(100)}, PinnedBlock{100, blockHash(100)}}));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(node(i).asked(QStringLiteral("eth_chainId")), i < 2 ? 1 : 0);
            QCOMPARE(q->requestsInWindow(urlOf(i)), int(node(i).game.requests().size()));
        }
    }

    // No endpoint gets more than its budget in any window: one past it is passed over for an
    // endpoint of another operator, and with none left the read is refused before anything
    // is asked. The budget frees up as the window slides past the requests spent.
    void withinEachEndpointsBudget_data()
    {
        QTest::addColumn<QList<int>>("spent");   // nodes brought to their budget first
        QTest::addColumn<int>("laterMs");        // the clock moved on after that
        QTest::addColumn<int>("gone");           // a node that does not answer; -1: none
        QTest::addColumn<QList<int>>("asked");   // the nodes the read is asked of; none: refused
        const int window = 5 * 60'000;
        QTest::newRow("within the budget: the first two") << QList<int>{} << 0 << -1 << QList<int>{0, 1};
        QTest::newRow("the second past it: the third instead") << QList<int>{1} << 0 << -1 << QList<int>{0, 2};
        QTest::newRow("the selected past it: the other two") << QList<int>{0} << 0 << -1 << QList<int>{1, 2};
        QTest::newRow("a moment before the window is over: still the third") << QList<int>{1} << window - 1 << -1
                                                                              << QList<int>{0, 2};
        QTest::newRow("the window over: the second again") << QList<int>{1} << window << -1 << QList<int>{0, 1};
        QTest::newRow("the other two past it: refused") << QList<int>{1, 2} << 0 << -1 << QList<int>{};
        QTest::newRow("all past it: refused") << QList<int>{0, 1, 2} << 0 << -1 << QList<int>{};
        QTest::newRow("all past it, the window over: the first two") << QList<int>{0, 1, 2} << window << -1
                                                                      << QList<int>{0, 1};
        // The selected one answered alone, yet is not one node's word: the third is there,
        // only out of requests for now.
        QTest::newRow("the second gone, the third past it: refused") << QList<int>{2} << 0 << 1 << QList<int>{};
    }
    void withinEachEndpointsBudget()
    {
        QFETCH(QList<int>, spent);
        QFETCH(int, laterMs);
        QFETCH(int, gone);
        QFETCH(QList<int>, asked);
        const int budget = 5;
        auto q = quorum();
        q->setRequestBudget(budget, std::chrono::minutes(5));
        for (const int i : spent)
            QVERIFY(spendBudgetOf(*q, i, budget));
        m_now += std::chrono::milliseconds(laterMs);
        if (gone >= 0)
            node(gone).game.server.stopListening();
        const std::array<int, 3> before = callsAsked();

        QString answer;
        try {
            answer = readAnswer(*q, Lie::Call, PinnedBlock{100, blockHash(100)});
        } catch (const NodesOverBudget &refusal) {
            QCOMPARE(QString::fromUtf8(refusal.what()),
                     QStringLiteral("Demasiadas consultas a los nodos; se volverá a leer en un momento."));
            answer = QStringLiteral("refused");
        }
        QCOMPARE(answer, asked.isEmpty() ? QStringLiteral("refused") : honestAnswer(Lie::Call));
        const std::array<int, 3> after = callsAsked();
        for (int i = 0; i < 3; ++i) {
            if (gone < 0)
                QCOMPARE(after.at(std::size_t(i)) - before.at(std::size_t(i)), asked.contains(i) ? 1 : 0);
            QVERIFY(q->requestsInWindow(urlOf(i)) <= budget);
        }
        if (!asked.isEmpty())
            QVERIFY(!q->singleNodeWord());
    }

    // A refusal for the budget is one of the nodes' refusals, so that whoever handles those
    // handles it too; and with the check off, the selected node keeps to its budget alone.
    void aBudgetRefusalIsANodesRefusal()
    {
        auto q = quorum();
        q->setRequestBudget(3, std::chrono::minutes(5));
        q->setCheckEnabled(false);
        const PinnedBlock pin = test::waitFor(q->pinFinalized());
        readAnswer(*q, Lie::Call, pin);
        QCOMPARE(q->requestsInWindow(urlOf(0)), 3);
        QVERIFY(test::failureOf<NodesDisagree>(q->balance(kPlayer, pin)));
        QVERIFY(test::failureOf<NodesOverBudget>(q->nonce(kPlayer, pin)));
        QCOMPARE(node(0).readsAsked(), 2);
        QCOMPARE(q->requestsInWindow(urlOf(0)), 3);
        QCOMPARE(q->requestsInWindow(urlOf(1)), 0);
    }

    // The program's own budget: 1 000 requests of an endpoint in any 5 minutes.
    void theBudgetIsAThousandInFiveMinutes()
    {
        auto q = quorum();
        QVERIFY(spendBudgetOf(*q, 1, 1'000));
        QCOMPARE(q->requestsInWindow(urlOf(1)), 1'000);
        const std::array<int, 3> before = callsAsked();
        QCOMPARE(readAnswer(*q, Lie::Call, PinnedBlock{100, blockHash(100)}), honestAnswer(Lie::Call));
        QCOMPARE(callsAsked().at(1), before.at(1));
        QCOMPARE(callsAsked().at(2), before.at(2) + 1);
        m_now += std::chrono::minutes(5);
        QCOMPARE(q->requestsInWindow(urlOf(1)), 0);
        QCOMPARE(readAnswer(*q, Lie::Call, PinnedBlock{100, blockHash(100)}), honestAnswer(Lie::Call));
        QCOMPARE(callsAsked().at(1), before.at(1) + 1);
    }

    // What reads cost each endpoint, as the quorum counts them and the nodes saw them: a
    // chain id once per client, then per pin one block and per call one request, of the first
    // two endpoints only. An idle minute is the program's periodic reads (14, the most, with
    // a round followed), each at a pin of its own; five of them must fit the budget.
    void requestsPerEndpoint_data()
    {
        QTest::addColumn<int>("pins");
        QTest::addColumn<int>("callsPerPin");
        QTest::newRow("one pinned read of 1 call") << 1 << 1;
        QTest::newRow("one pinned read of 50 calls") << 1 << 50;
        QTest::newRow("an idle minute: 14 reads, each pinned") << 14 << 1;
    }
    void requestsPerEndpoint()
    {
        QFETCH(int, pins);
        QFETCH(int, callsPerPin);
        auto q = quorum();
        for (int p = 0; p < pins; ++p) {
            const PinnedBlock pin = test::waitFor(q->pinFinalized());
            for (int c = 0; c < callsPerPin; ++c)
                QCOMPARE(readAnswer(*q, Lie::Call, pin), honestAnswer(Lie::Call));
        }
        const int expected = 1 + pins * (1 + callsPerPin);
        QStringList figures;
        for (int i = 0; i < 3; ++i) {
            const int seen = int(node(i).game.requests().size());
            QCOMPARE(q->requestsInWindow(urlOf(i)), seen);
            QCOMPARE(seen, i < 2 ? expected : 0);
            figures << QString::number(seen);
        }
        qInfo("%s: %s requests to each endpoint", QTest::currentDataTag(), qPrintable(figures.join(QLatin1String(", "))));
        if (pins > 1) {
            const int fiveMinutes = 5 * (expected - 1);
            qInfo("five such minutes: %d requests to each of the two endpoints asked, of a budget of %d", fiveMinutes,
                  yemaro::rpc::requestBudget);
            QVERIFY(fiveMinutes <= yemaro::rpc::requestBudget);
        }
    }

    // Through nodes 150 ms away, as public endpoints are: an agreed call takes one round
    // trip, not two (the figure is printed).
    void anAgreedCallThroughDistantNodes()
    {
        for (int i = 0; i < 3; ++i)
            relayed(i).delay = std::chrono::milliseconds(150);
        auto q = quorum();
        QElapsedTimer clock;
        clock.start();
        const PinnedBlock pin = test::waitFor(q->pinFinalized());
        const qint64 pinning = clock.restart();
        QCOMPARE(readAnswer(*q, Lie::Call, pin), honestAnswer(Lie::Call));
        const qint64 call = clock.elapsed();
        qInfo("through nodes 150 ms away: the first pin (chain ids first) %lld ms, an agreed call %lld ms", pinning, call);
        QCOMPARE(node(2).readsAsked(), 0);
    }

    // A send goes to the endpoint in use whatever its count; its copies to the others only
    // while they have room.
    void sendingWithinTheBudget_data()
    {
        QTest::addColumn<QList<int>>("spent");
        QTest::addColumn<QList<int>>("sentTo");
        QTest::newRow("within the budget: all three") << QList<int>{} << QList<int>{0, 1, 2};
        QTest::newRow("the second past it") << QList<int>{1} << QList<int>{0, 2};
        QTest::newRow("all past it: the selected alone") << QList<int>{0, 1, 2} << QList<int>{0};
    }
    void sendingWithinTheBudget()
    {
        QFETCH(QList<int>, spent);
        QFETCH(QList<int>, sentTo);
        const int budget = 5;
        const QByteArray raw = QByteArray::fromHex("f86c808504a817c80082520894");
        auto q = quorum();
        q->setRequestBudget(budget, std::chrono::minutes(5));
        for (const int i : spent)
            QVERIFY(spendBudgetOf(*q, i, budget));
        QString sent;
        try {
            sent = test::waitFor(q->send(raw));
        } catch (const std::exception &error) {
            QFAIL(error.what());
        }
        QCOMPARE(sent, eth::toHex(eth::keccak256(raw)));
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(node(i).asked(QStringLiteral("eth_sendRawTransaction")), sentTo.contains(i) ? 1 : 0);
            QVERIFY(q->requestsInWindow(urlOf(i)) <= budget + (i == 0 ? 1 : 0));
        }
    }

    // With the check off, the selected node's word is taken alone and said to be so.
    void checkOffTakesOneNodesWord()
    {
        node(0).lie(Lie::Call);
        auto q = quorum();
        QSignalSpy single(q.get(), &ReadQuorum::singleNodeWordChanged);
        QVERIFY(!q->singleNodeWord());
        q->setCheckEnabled(false);
        QVERIFY(q->singleNodeWord());
        QCOMPARE(single.count(), 1);
        const PinnedBlock pin = test::waitFor(q->pinFinalized());
        QCOMPARE(readAnswer(*q, Lie::Call, pin), eth::toQuantity(1));
        QCOMPARE(test::waitFor(q->pendingNonce(kPlayer)), eth::Uint256(4));
        QCOMPARE(node(1).game.requests().size(), 0);
        QCOMPARE(node(2).game.requests().size(), 0);
        q->setCheckEnabled(true);
        QVERIFY(!q->singleNodeWord());
        QCOMPARE(readAnswer(*q, Lie::Call, test::waitFor(q->pinFinalized())), honestAnswer(Lie::Call));
    }

    // With no node of another operator within reach, the selected node's word is taken and
    // said to be one node's; an agreement later says otherwise.
    void noOtherOperatorReachable()
    {
        node(1).reachable = false;
        node(2).reachable = false;
        auto q = quorum();
        QSignalSpy single(q.get(), &ReadQuorum::singleNodeWordChanged);
        const PinnedBlock pin = test::waitFor(q->pinFinalized());
        QCOMPARE(readAnswer(*q, Lie::Call, pin), honestAnswer(Lie::Call));
        QVERIFY(q->singleNodeWord());
        QCOMPARE(single.count(), 1);

        // The selected one gone as well: nothing is anyone's word.
        node(0).reachable = false;
        auto none = quorum();
        QVERIFY(test::failureOf<NodesDisagree>(none->pinFinalized()));
    }

    // Who runs each endpoint: this build's table, and the release's as its presets give it.
    void operators_data()
    {
        QTest::addColumn<QString>("network");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("operatorName");
        const auto devnet = [](const char *name, const char *url, const char *op) {
            QTest::newRow(name) << QStringLiteral("devnet") << QString::fromLatin1(url) << QString::fromLatin1(op);
        };
        const auto bsc = [](const char *name, const char *url, const char *op) {
            QTest::newRow(name) << QStringLiteral("bsc") << QString::fromLatin1(url) << QString::fromLatin1(op);
        };
        devnet("devnet 127.0.0.1", "http://127.0.0.1:8545", "loopback 127.0.0.1");
        devnet("devnet localhost is 127.0.0.1", "http://localhost:8545", "loopback 127.0.0.1");
        devnet("devnet 127.0.0.2", "http://127.0.0.2:8545", "loopback 127.0.0.2");
        devnet("devnet 127.0.0.8", "http://127.0.0.8:8545/", "loopback 127.0.0.8");
        devnet("devnet another port of 127.0.0.1", "http://127.0.0.1:9999", "loopback 127.0.0.1");
        devnet("devnet added host", "https://nuevo.example/v1/abc", "nuevo.example");
        devnet("devnet added host, other path", "https://Nuevo.Example/otro/", "nuevo.example");
        devnet("devnet added other host", "https://otro.example", "otro.example");
        bsc("bsc data seed", "https://bsc-dataseed.bnbchain.org", "BNB Chain data seeds");
        bsc("bsc nariox", "https://bsc-dataseed.nariox.org", "BNB Chain data seeds");
        bsc("bsc defibit", "https://bsc-dataseed.defibit.io", "BNB Chain data seeds");
        bsc("bsc ninicoin", "https://bsc-dataseed.ninicoin.io", "BNB Chain data seeds");
        bsc("bsc public data seed", "https://bsc-dataseed-public.bnbchain.org/", "BNB Chain data seeds");
        bsc("bsc another data seed", "https://bsc-dataseed2.bnbchain.org", "BNB Chain data seeds");
        bsc("bsc nodereal", "https://bsc.nodereal.io", "NodeReal");
        bsc("bsc publicnode", "https://bsc-rpc.publicnode.com/", "PublicNode");
        bsc("bsc ankr with a key", "https://rpc.ankr.com/bsc/0123abcd", "Ankr");
        bsc("bsc drpc", "https://bsc.drpc.org/", "dRPC");
        bsc("bsc added", "https://mi-nodo.example:8545/", "mi-nodo.example");
        bsc("bsc added loopback", "http://127.0.0.1:8545", "127.0.0.1");
        bsc("bsc added localhost is the same host", "http://localhost:9545/", "127.0.0.1");
    }
    void operators()
    {
        QFETCH(QString, network);
        QFETCH(QString, url);
        QFETCH(QString, operatorName);
        if (network == QLatin1String("devnet")) {
            QCOMPARE(yemaro::build::network, std::string_view("devnet"));
            QCOMPARE(yemaro::rpc::operatorOf(url), operatorName);
            QCOMPARE(yemaro::rpc::operatorOf(yemaro::rpc::RpcEndpoint{url, QStringLiteral("56")}), operatorName);
            return;
        }
        // The release's table as its preset sets it.
        QFile presets(QStringLiteral(YEMARO_SOURCE_DIR "/CMakePresets.json"));
        QVERIFY(presets.open(QIODevice::ReadOnly));
        QJsonObject settings;
        for (const QJsonValue &preset : QJsonDocument::fromJson(presets.readAll()).object().value("configurePresets").toArray()) {
            if (preset.toObject().value("name").toString() == QLatin1String("public-endpoints"))
                settings = preset.toObject().value("cacheVariables").toObject();
        }
        QList<yemaro::rpc::OperatedUrl> table;
        for (int i = 1; i <= 9; ++i)
            table.append({settings.value(QStringLiteral("YEMARO_RPC_URL_%1").arg(i)).toString(),
                          settings.value(QStringLiteral("YEMARO_RPC_OPERATOR_%1").arg(i)).toString()});
        QCOMPARE(yemaro::rpc::operatorOf(url, table), operatorName);
    }
};

QTEST_GUILESS_MAIN(TestReadQuorum)
#include "tst_read_quorum.moc"
