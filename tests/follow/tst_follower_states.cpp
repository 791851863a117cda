// The follower of the wallet's rounds and the nest screen's start-up line against a scripted
// node, through every state the contract has: a round whose draw is not asked yet, or drawn
// and not paid, is not over; it is told once (once the finalized block has it), followed on
// and told again when it ends, whatever way: drawn and paid, or voided for any of the
// contract's reasons, each in its own words. A state or reason the contract has no name for
// ends nothing. The start-up line says what holds its round up, and stops saying it once the
// round moves on.

#include "ScriptedGameNode.h"
#include "ScriptedMessageBar.h"
#include "QuorumNodes.h"
#include "TaskWait.h"

#include "chain/GameContract.h"
#include "eth/AbiCodec.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "follow/DrawFollower.h"
#include "root/SorteoEnCurso.h"
#include "shell/ShellTexts.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using yemaro::DrawFollower;
using yemaro::FollowedRound;

namespace {

const QString kYo = QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8");
const QString kOtro = QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc");
const eth::Uint256 kDecimo = eth::Uint256(10'000'000'000'000'000ULL);
constexpr quint64 kRonda = ScriptedGameNode::kRonda;
const FollowedRound kRound{1, 3, kRonda, 427};

// One moment of the round: its state and reason at the head and at the finalized block.
struct Paso
{
    int estado = 0;
    int motivo = 0;
    int estadoFinal = -1;   // -1: the same as the head's
};

QString encode(const char *function, const QList<eth::AbiValue> &values)
{
    QList<eth::AbiType> types;
    for (const eth::AbiParam &param : ScriptedGameNode::contract().function(QString::fromLatin1(function)).outputs())
        types << param.type;
    return eth::toHex(eth::abi::encode(types, values));
}

// The round's views as the contract answers them in the moment `paso` points at.
struct RondaSeguida
{
    Paso paso;

    void install(ScriptedGameNode &node)
    {
        test::answerBlocks(node);
        node.respond(QStringLiteral("estadoRonda"), [this](const QJsonObject &request) {
            // The head is read at "latest"; what is told, at a finalized block pinned by number.
            const bool final = request.value("params").toArray().at(1).toString() != QLatin1String("latest");
            const int estado = final && paso.estadoFinal >= 0 ? paso.estadoFinal : paso.estado;
            const bool sorteada = estado == 2 || (estado == 3 && paso.motivo == 1);
            const int jugadores = estado == 0 || (estado == 3 && paso.motivo == 2) || (estado == 3 && paso.motivo == 4) ? 4 : 10;
            return ScriptedGameNode::reply(ScriptedGameNode::resultBody(encode(
                "estadoRonda", {eth::AbiValue::fromUint(1), eth::AbiValue::fromUint(3), eth::AbiValue::fromUint(jugadores),
                                eth::AbiValue::fromBool(sorteada), eth::AbiValue::fromUint(9), eth::AbiValue::fromUint(900),
                                eth::AbiValue::fromUint(estado), eth::AbiValue::fromUint(kDecimo)})));
        });
        node.respond(QStringLiteral("anulacionDeRonda"), [this](const QJsonObject &) {
            return ScriptedGameNode::reply(ScriptedGameNode::resultBody(
                encode("anulacionDeRonda", {eth::AbiValue::fromUint(paso.motivo), eth::AbiValue::fromUint(0)})));
        });
        node.call(QStringLiteral("ganadorDeRonda"), {eth::AbiValue::fromAddress(kOtro), eth::AbiValue::fromUint(55)});
        node.call(QStringLiteral("jugadoresDeRonda"),
                  {eth::AbiValue::fromArray({eth::AbiValue::fromAddress(kOtro), eth::AbiValue::fromAddress(kYo)})});
    }
};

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

QStringList texts(const yemaro::testing::ScriptedMessageBar &bar)
{
    QStringList shown;
    for (const auto &notice : bar.shown)
        shown << notice.text;
    return shown;
}

QString paraElJugador(const QString &texto)
{
    return texto.arg(kRound.nido).arg(kRound.canasta);
}

} // namespace

Q_DECLARE_METATYPE(Paso)
Q_DECLARE_METATYPE(QList<Paso>)

class TestFollowerStates : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachWayARoundGoes_data()
    {
        QTest::addColumn<QList<Paso>>("pasos");
        // What the player is told at each moment, in order (an empty text: nothing yet).
        QTest::addColumn<QStringList>("dichos");
        QTest::addColumn<bool>("termina");
        // The states the follower said the round is held up in, or moved on to from one.
        QTest::addColumn<QList<int>>("detenciones");

        const QString noPedido = QStringLiteral("⏳ Canasta llena en Nido %1 - Canasta %2: el sorteo aún no se pudo pedir. "
                                                "Cualquiera puede volver a pedirlo con \"Pedir el sorteo\" en \"Mis sorteos\".");
        const QString sinPagar = QStringLiteral("🎲 El sorteo de Nido %1 - Canasta %2 ya salió: falta pagarlo. Cualquiera "
                                                "puede hacerlo con \"Liquidar sorteo\" en \"Mis sorteos\".");
        const QString terminado = QStringLiteral("Sorteo terminado en Nido %1 - Canasta %2");
        const auto anulado = [](const QString &porque) {
            return QStringLiteral("🚫 Sorteo anulado en Nido %1 - Canasta %2: ") + porque
                   + QStringLiteral(" Tu Hash quedó libre: entra en otra canasta o reembólsalo en \"Mis sorteos\".");
        };
        QTest::newRow("its draw not asked, then voided for it")
            << QList<Paso>{{4}, {3, 5}}
            << QStringList{paraElJugador(noPedido),
                           paraElJugador(anulado(QStringLiteral("el sorteo no se pudo pedir a tiempo.")))}
            << true << QList<int>{4};
        QTest::newRow("drawn, not paid, then paid")
            << QList<Paso>{{5}, {2}} << QStringList{paraElJugador(sinPagar), paraElJugador(terminado)} << true
            << QList<int>{5};
        QTest::newRow("its draw not asked, asked again, then drawn")
            << QList<Paso>{{4}, {1}, {2}} << QStringList{paraElJugador(noPedido), QString(), paraElJugador(terminado)}
            << true << QList<int>{4, 1};
        QTest::newRow("voided: the nest's price changed")
            << QList<Paso>{{0}, {3, 4}}
            << QStringList{QString(), paraElJugador(anulado(QStringLiteral("el precio del nido cambió.")))} << true
            << QList<int>{};
        QTest::newRow("voided: not filled in time")
            << QList<Paso>{{3, 2}} << QStringList{paraElJugador(anulado(QStringLiteral("la canasta no se llenó a tiempo.")))}
            << true << QList<int>{};
        QTest::newRow("voided: the draw did not come")
            << QList<Paso>{{3, 3}} << QStringList{paraElJugador(anulado(QStringLiteral("el sorteo no llegó a tiempo.")))}
            << true << QList<int>{};
        // Told once the finalized block has it, never from the head alone.
        QTest::newRow("its draw not asked at the head only")
            << QList<Paso>{{4, 0, 1}, {4}} << QStringList{QString(), paraElJugador(noPedido)} << false << QList<int>{4};
        QTest::newRow("a state without a name") << QList<Paso>{{6}} << QStringList{QString()} << false << QList<int>{};
        QTest::newRow("a void whose reason has no name") << QList<Paso>{{3, 6}} << QStringList{QString()} << false
                                                         << QList<int>{};
        QTest::newRow("a void without a draw and without a reason") << QList<Paso>{{3, 0}} << QStringList{QString()}
                                                                    << false << QList<int>{};
    }

    void eachWayARoundGoes()
    {
        QFETCH(QList<Paso>, pasos);
        QFETCH(QStringList, dichos);
        QFETCH(bool, termina);
        QFETCH(QList<int>, detenciones);
        ScriptedGameNode node;
        RondaSeguida ronda;
        ronda.install(node);
        eth::ChainClient client(node.url());
        yemaro::testing::ScriptedMessageBar bar;
        const auto quorum = test::oneNodeQuorum(client.url());
        DrawFollower follower(&client, quorum.get(), kYo, nullptr, &bar, [] { return true; }, fastFollow());
        QSignalSpy ended(&follower, &DrawFollower::rondaTerminada);
        QSignalSpy detenida(&follower, &DrawFollower::rondaDetenida);
        follower.setRounds({kRound}, {kRonda});
        follower.start();

        QStringList esperados;
        for (qsizetype i = 0; i < pasos.size(); ++i) {
            ronda.paso = pasos[i];
            if (!dichos[i].isEmpty())
                esperados << dichos[i];
            // Asked a few times in this moment: what is told has been told, and only once.
            const int antes = node.count(QStringLiteral("estadoRonda"));
            QTRY_VERIFY(node.count(QStringLiteral("estadoRonda")) >= antes + 6 || !ended.isEmpty());
            QTRY_COMPARE(texts(bar), esperados);
        }
        QTest::qWait(int(fastFollow().roundPoll.count() * 6));
        QCOMPARE(texts(bar), esperados);
        QCOMPARE(ended.size(), termina ? 1 : 0);
        if (termina)
            QCOMPARE(ended.first().value(1).toString(), esperados.last());
        QCOMPARE(follower.rounds().isEmpty(), termina);
        // The line hears of each hold-up, and of the round moving out of one.
        QList<int> estados;
        for (const QList<QVariant> &signal : std::as_const(detenida))
            estados << int(signal.value(1).value<yemaro::game::EstadoRonda>());
        QCOMPARE(estados, detenciones);
    }

    // The start-up line over a round whose draw is not asked: it says so on a line of its
    // own, and no longer once the follower sees the draw asked again.
    void theStartUpLineSaysWhatHoldsTheRoundUp()
    {
        ScriptedGameNode node;
        RondaSeguida ronda;
        ronda.paso = {4};
        ronda.install(node);
        node.oneRoundOfPlayer(kRonda, 427);
        yemaro::testing::ScriptedMessageBar bar;
        yemaro::AppServices services;
        services.messageBar = &bar;
        yemaro::HistoryTimings history;
        history.startupDelay = 0ms;
        yemaro::SorteoEnCurso linea(services, history, fastFollow(), [] { return true; });
        QTemporaryDir cache;
        yemaro::SorteoEnCurso::Origen origen{node.url().toString(), node.game.address(),
                                             yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json")), kYo, 56, 0,
                                             cache.path()};
        test::waitFor(linea.buscar(origen));
        QVERIFY(linea.enCurso());
        // Already on the line: the follower does not tell it again.
        const int antes = node.count(QStringLiteral("estadoRonda"));
        QTRY_VERIFY(node.count(QStringLiteral("estadoRonda")) >= antes + 4);
        QVERIFY(bar.shown.isEmpty());
        QCOMPARE(linea.texto(), QStringLiteral("Tienes un sorteo en curso: Nido 1 - Canasta 3\n"
                                               "⏳ Canasta llena: el sorteo aún no se pudo pedir"));
        QSignalSpy changed(&linea, &yemaro::SorteoEnCurso::changed);
        ronda.paso = {1};
        QTRY_COMPARE(linea.texto(), QStringLiteral("Tienes un sorteo en curso: Nido 1 - Canasta 3"));
        QVERIFY(!changed.isEmpty());
        QVERIFY(linea.enCurso());
    }
};

QTEST_GUILESS_MAIN(TestFollowerStates)
#include "tst_follower_states.moc"
