// The ending the follower tells is the contract's, as nodes of different operators agree on
// it at one pinned finalized block: one node that says the player won, or that another
// did, or that the round is paid while it still waits for its draw, is outvoted by the
// other two; when no two agree nothing is told. A winner the nodes agree on is also held
// against the round's players and the player's own number: a winner who is no player, or
// the player under a number that is not the player's, ends nothing, and the round is
// asked again.

#include "QuorumNodes.h"
#include "ScriptedGameNode.h"
#include "ScriptedMessageBar.h"

#include "chain/ReadQuorum.h"
#include "eth/ChainClient.h"
#include "follow/DrawFollower.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using yemaro::DrawFollower;
using yemaro::FollowedRound;

namespace {

const QString kYo = QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8");
const QString kOtro = QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc");
const QString kExtrano = QStringLiteral("0x00000000000000000000000000000000000000ee");
const eth::Uint256 kDecimo = eth::Uint256(10'000'000'000'000'000ULL);
constexpr quint64 kRonda = ScriptedGameNode::kRonda;
constexpr int kNumero = 427;
const FollowedRound kRound{1, 3, kRonda, kNumero};

// What one node says of the round: its state (1 waiting for the draw, 2 paid) and the
// winner with the winner's number.
struct Version
{
    int estado = 2;
    QString ganador;
    int numero = 0;
};

Version otroGana() { return {2, kOtro, 55}; }
Version yoGano() { return {2, kYo, kNumero}; }

void script(ScriptedGameNode &node, const Version &version)
{
    const bool sorteada = version.estado == 2;
    node.call(QStringLiteral("estadoRonda"),
              {eth::AbiValue::fromUint(1), eth::AbiValue::fromUint(3), eth::AbiValue::fromUint(10),
               eth::AbiValue::fromBool(sorteada), eth::AbiValue::fromUint(9), eth::AbiValue::fromUint(90),
               eth::AbiValue::fromUint(version.estado), eth::AbiValue::fromUint(kDecimo)});
    node.call(QStringLiteral("ganadorDeRonda"),
              {eth::AbiValue::fromAddress(sorteada ? version.ganador : QStringLiteral("0x") + QString(40, u'0')),
               eth::AbiValue::fromUint(sorteada ? version.numero : 0)});
    // The round's ten players: the player, the other, and eight more.
    QList<eth::AbiValue> jugadores{eth::AbiValue::fromAddress(kOtro), eth::AbiValue::fromAddress(kYo)};
    for (int i = 0; i < 8; ++i)
        jugadores << eth::AbiValue::fromAddress(QStringLiteral("0x%1").arg(i + 1, 40, 16, QLatin1Char('0')));
    node.call(QStringLiteral("jugadoresDeRonda"), {eth::AbiValue::fromArray(jugadores)});
}

yemaro::FollowTimings fastFollow()
{
    yemaro::FollowTimings timings;
    timings.roundPoll = 30ms;
    timings.entriesPoll = 10min;
    timings.logPoll = 10min;
    timings.finalityPause = 30ms;
    timings.retryPause = 30ms;
    timings.retryMax = 60ms;
    return timings;
}

QString ganaste()
{
    return DrawFollower::endingText(kRound, kDecimo * 10 * 90 / 100, std::nullopt);
}

QString terminado()
{
    return DrawFollower::endingText(kRound, std::nullopt, std::nullopt);
}

} // namespace

Q_DECLARE_METATYPE(Version)

class TestFollowerQuorum : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theEndingToldIsTheAgreedOne_data()
    {
        QTest::addColumn<Version>("verdad");
        QTest::addColumn<int>("mentiroso");   // -1: none
        QTest::addColumn<Version>("mentira");
        QTest::addColumn<bool>("terceroCaido");
        QTest::addColumn<QString>("dicho");   // empty: nothing is told

        QTest::newRow("honest: another won") << otroGana() << -1 << Version{} << false << terminado();
        QTest::newRow("honest: the player won") << yoGano() << -1 << Version{} << false << ganaste();
        QTest::newRow("the selected node says the player won") << otroGana() << 0 << yoGano() << false << terminado();
        QTest::newRow("the selected node says another won") << yoGano() << 0 << otroGana() << false << ganaste();
        QTest::newRow("another node says the player won") << otroGana() << 1 << yoGano() << false << terminado();
        QTest::newRow("the selected node says paid while the draw is awaited")
            << Version{1, {}, 0} << 0 << yoGano() << false << QString();
        QTest::newRow("two disagree and the third is gone") << otroGana() << 0 << yoGano() << true << QString();
        QTest::newRow("all name a winner who is no player") << Version{2, kExtrano, 3} << -1 << Version{} << false
                                                            << QString();
        QTest::newRow("all name the player under another number") << Version{2, kYo, 9} << -1 << Version{} << false
                                                                  << QString();
    }

    void theEndingToldIsTheAgreedOne()
    {
        QFETCH(Version, verdad);
        QFETCH(int, mentiroso);
        QFETCH(Version, mentira);
        QFETCH(bool, terceroCaido);
        QFETCH(QString, dicho);
        test::ThreeOperators nodes;
        QVERIFY(nodes.complete());
        nodes.each([&](ScriptedGameNode &node) { script(node, verdad); });
        if (mentiroso >= 0)
            script(nodes.node(mentiroso), mentira);
        if (terceroCaido)
            nodes.drop(2);
        const auto quorum = nodes.quorum();
        // The head is watched on the selected node, as the program does.
        eth::ChainClient client(nodes.node(0).url());
        yemaro::testing::ScriptedMessageBar bar;
        DrawFollower follower(&client, quorum.get(), kYo, nullptr, &bar, [] { return true; }, fastFollow());
        QSignalSpy ended(&follower, &DrawFollower::rondaTerminada);
        follower.setRounds({kRound}, {kRonda});
        follower.start();

        if (!dicho.isEmpty()) {
            QTRY_COMPARE(ended.size(), 1);
            QCOMPARE(ended.first().value(1).toString(), dicho);
            QCOMPARE(bar.shown.size(), 1);
            QCOMPARE(bar.shown.first().text, dicho);
            return;
        }
        // Asked again and again at its turns, and never told.
        const ScriptedGameNode &selected = nodes.node(0);
        QTRY_VERIFY(selected.count(QStringLiteral("estadoRonda")) >= 12 || !ended.isEmpty());
        QVERIFY(ended.isEmpty());
        QVERIFY(bar.shown.isEmpty());
        QCOMPARE(follower.rounds().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestFollowerQuorum)
#include "tst_follower_quorum.moc"
