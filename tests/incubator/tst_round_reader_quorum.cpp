// The incubator's winner as nodes of different operators agree on it at one pinned
// finalized block: one node's other winner is outvoted, two that disagree with no third
// give nothing, and a winner the nodes agree on who is no player of the round is refused.

#include "QuorumNodes.h"
#include "ScriptedGameNode.h"
#include "TaskWait.h"

#include "chain/ReadQuorum.h"
#include "eth/ChainClient.h"
#include "incubator/RoundReader.h"

#include <QTest>

using yemaro::RoundReader;

namespace {

const QString kOtro = QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc");
const QString kTercero = QStringLiteral("0x90f79bf6eb2c4f870365e785982e1f101e93b906");
// Left out of the player list that script() gives each node, so agreement on this address still
// ends in a refusal.
const QString kFuera = QStringLiteral("0x00000000000000000000000000000000000000ee");
constexpr quint64 kRonda = ScriptedGameNode::kRonda;

// Sets the two answers the test relies on: the winner with the number, and the round's players.
// The list is the same on every node, so nodes can differ only about the winner.
void script(ScriptedGameNode &node, const QString &ganador, int numero)
{
    node.call(QStringLiteral("ganadorDeRonda"), {eth::AbiValue::fromAddress(ganador), eth::AbiValue::fromUint(numero)});
    node.call(QStringLiteral("jugadoresDeRonda"),
              {eth::AbiValue::fromArray({eth::AbiValue::fromAddress(kOtro), eth::AbiValue::fromAddress(kTercero)})});
}

} // namespace

class TestRoundReaderQuorum : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theWinnerIsTheAgreedOne_data()
    {
        QTest::addColumn<QString>("verdad");
        QTest::addColumn<int>("mentiroso");   // -1: none
        QTest::addColumn<bool>("terceroCaido");
        QTest::addColumn<QString>("leido");   // empty: refused

        QTest::newRow("all agree") << kOtro << -1 << false << kOtro;
        QTest::newRow("the selected node names another player") << kOtro << 0 << false << kOtro;
        QTest::newRow("another node names another player") << kOtro << 1 << false << kOtro;
        // Node 0 says kTercero, node 1 says kOtro and node 2 is dropped: one against one, so no
        // answer has a majority.
        QTest::newRow("two disagree and the third is gone") << kOtro << 0 << true << QString();
        QTest::newRow("all agree on a winner who is no player") << kFuera << -1 << false << QString();
    }

    void theWinnerIsTheAgreedOne()
    {
        QFETCH(QString, verdad);
        QFETCH(int, mentiroso);
        QFETCH(bool, terceroCaido);
        QFETCH(QString, leido);
        test::ThreeOperators nodes;
        QVERIFY(nodes.complete());
        nodes.each([&](ScriptedGameNode &node) { script(node, verdad, 7); });
        // Runs after the honest script so that this node ends up naming kTercero with number 3,
        // while the others keep the agreed winner with number 7.
        if (mentiroso >= 0)
            script(nodes.node(mentiroso), kTercero, 3);
        if (terceroCaido)
            nodes.drop(2);
        // The reader receives plain pointers to the quorum and the client, so both are declared
        // before it and outlive it.
        const auto quorum = nodes.quorum();
        // The client talks to node 0, the selected one; a row with mentiroso 0 therefore checks
        // that the reader does not simply believe its own node.
        eth::ChainClient client(nodes.node(0).url());
        RoundReader reader(&client, ScriptedGameNode::contract(), std::chrono::milliseconds(10), quorum.get());
        QString read;
        try {
            // A refusal arrives as an exception out of waitFor, not as an empty winner; the catch
            // turns it into the empty string that the table uses for refused.
            read = test::waitFor(reader.ganadorAcordado(kRonda)).direccion;
        } catch (const std::exception &) {
            read.clear();
        }
        QCOMPARE(read, leido);
    }
};

QTEST_GUILESS_MAIN(TestRoundReaderQuorum)
#include "tst_round_reader_quorum.moc"
