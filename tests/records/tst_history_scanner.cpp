// The history read against a scripted node, one round of the player's in each state the
// contract has: what its row shows, what anyone may call for it, when anulacionDeRonda and
// the nest's price are asked (and not again while nothing can have moved), which rounds the
// cache keeps final (never one held up), and that a state or reason the contract has no
// name for is not taken for another.

#include "QuorumNodes.h"
#include "ScriptedGameNode.h"
#include "TaskWait.h"

#include "chain/GameContract.h"
#include "eth/AbiCodec.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"

#include <QJsonArray>
#include <QJsonObject>
#include "records/HistoryCache.h"
#include "records/HistoryScanner.h"

#include <QTemporaryDir>
#include <QTest>

using namespace yemaro::history;
using yemaro::HistoryScanner;

Q_DECLARE_METATYPE(Estado)
Q_DECLARE_METATYPE(MotivoAnulacion)

namespace {

const QString kYo = QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8");
const QString kOtro = QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc");
const eth::Uint256 kDecimo = eth::Uint256(10'000'000'000'000'000ULL);   // 0.01 BNB
constexpr qint64 kAhora = qint64(ScriptedGameNode::kBlockTime);
constexpr quint64 kRonda = ScriptedGameNode::kRonda;
constexpr quint64 kNumero = 427;

// What the contract holds of the player's one round.
struct Ronda
{
    int estado = 0;
    int jugadores = 4;
    bool sorteada = false;
    quint64 bloqueSolicitud = 0;
    int motivo = 0;
    qint64 anulableDesde = 0;
};

} // namespace

Q_DECLARE_METATYPE(Ronda)

namespace {

// A node whose finalized block is its head, with a wallet of no hashes and this one round.
void jugar(ScriptedGameNode &node, const Ronda &r)
{
    node.call(QStringLiteral("hashesDeJugador"), {eth::AbiValue::fromArray({}), eth::AbiValue::fromArray({}),
                                                  eth::AbiValue::fromArray({}), eth::AbiValue::fromArray({})});
    // The index's one position, and nothing past it.
    node.respond(QStringLiteral("rondasDeJugador"), [](const QJsonObject &request) {
        const QByteArray data = eth::fromHex(request.value("params").toArray().at(0).toObject().value("data").toString());
        const bool desdeElPrincipio = eth::fromBigEndian(data.mid(36, 32)) == 0;
        QList<eth::AbiValue> rondas, numeros;
        if (desdeElPrincipio) {
            rondas << eth::AbiValue::fromUint(kRonda);
            numeros << eth::AbiValue::fromUint(kNumero);
        }
        const eth::AbiFunction &funcion = ScriptedGameNode::contract().function(u"rondasDeJugador");
        QList<eth::AbiType> tipos;
        for (const eth::AbiParam &param : funcion.outputs())
            tipos << param.type;
        const QString salida =
            eth::toHex(eth::abi::encode(tipos, {eth::AbiValue::fromArray(rondas), eth::AbiValue::fromArray(numeros)}));
        return ScriptedGameNode::reply(ScriptedGameNode::resultBody(salida));
    });
    node.call(QStringLiteral("estadoRonda"),
              {eth::AbiValue::fromUint(1), eth::AbiValue::fromUint(3), eth::AbiValue::fromUint(r.jugadores),
               eth::AbiValue::fromBool(r.sorteada), eth::AbiValue::fromUint(r.bloqueSolicitud > 0 ? 77 : 0),
               eth::AbiValue::fromUint(r.bloqueSolicitud), eth::AbiValue::fromUint(r.estado),
               eth::AbiValue::fromUint(kDecimo)});
    node.call(QStringLiteral("ganadorDeRonda"),
              {eth::AbiValue::fromAddress(r.sorteada ? kOtro : QStringLiteral("0x") + QString(40, u'0')),
               eth::AbiValue::fromUint(r.sorteada ? 55 : 0)});
    node.call(QStringLiteral("anulacionDeRonda"),
              {eth::AbiValue::fromUint(r.motivo), eth::AbiValue::fromUint(quint64(r.anulableDesde))});
    // The one place is the wallet's one transaction; the winner played the round.
    node.accountNonce = 1;
    node.call(QStringLiteral("totalRondasDeJugador"), {eth::AbiValue::fromUint(1)});
    QList<eth::AbiValue> jugadores{eth::AbiValue::fromAddress(kYo), eth::AbiValue::fromAddress(kOtro)};
    for (int i = 3; i <= r.jugadores; ++i)
        jugadores << eth::AbiValue::fromAddress(QStringLiteral("0x%1").arg(i, 40, 16, QLatin1Char('0')));
    node.call(QStringLiteral("jugadoresDeRonda"), {eth::AbiValue::fromArray(jugadores)});
}

// The node's word alone: the build's one operator here.
std::unique_ptr<HistoryScanner> scanner(ScriptedGameNode &node, eth::ChainClient &client, const QString &folder)
{
    test::answerBlocks(node, node.head);
    yemaro::ReadQuorum *quorum = test::oneNodeQuorum(node.url()).release();
    auto cache = std::make_unique<yemaro::HistoryCache>(folder, 56, node.game.address(), kYo);
    auto made = std::make_unique<HistoryScanner>(&client, quorum, node.game, kYo, 0, std::move(cache));
    quorum->setParent(made.get());
    return made;
}

} // namespace

class TestHistoryScanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void eachStateOfTheRound_data()
    {
        QTest::addColumn<Ronda>("ronda");
        QTest::addColumn<bool>("otroPrecio");     // the nest sells at another price now
        QTest::addColumn<Estado>("estado");
        QTest::addColumn<bool>("anulable");
        QTest::addColumn<MotivoAnulacion>("motivo");
        QTest::addColumn<qint64>("tiempo");       // the row's date
        QTest::addColumn<int>("anulaciones");     // anulacionDeRonda asked at the first read
        QTest::addColumn<int>("precios");         // precioNido asked at each read

        const qint64 dia = 24 * 3600;
        const qint64 semana = 7 * dia;
        QTest::newRow("open") << Ronda{0, 4, false, 0, 0, kAhora + semana / 2} << false << Estado::Esperando << false
                              << MotivoAnulacion::Ninguno << kAhora - semana / 2 << 1 << 1;
        QTest::newRow("open past its deadline") << Ronda{0, 4, false, 0, 0, kAhora - 60} << false << Estado::Esperando
                                                << true << MotivoAnulacion::Ninguno << kAhora - 60 - semana << 1 << 1;
        // The contract makes such a round voidable from its opening.
        QTest::newRow("open at a price its nest no longer sells")
            << Ronda{0, 4, false, 0, 0, kAhora - 600} << true << Estado::Esperando << true << MotivoAnulacion::Ninguno
            << kAhora - 600 << 1 << 1;
        QTest::newRow("waiting for its draw") << Ronda{1, 10, false, 900, 0, kAhora + 3 * dia} << false
                                              << Estado::Sorteando << false << MotivoAnulacion::Ninguno << kAhora << 1
                                              << 0;
        QTest::newRow("waiting past its deadline") << Ronda{1, 10, false, 900, 0, kAhora - 1} << false
                                                   << Estado::Sorteando << true << MotivoAnulacion::Ninguno << kAhora
                                                   << 1 << 0;
        // Filled a while ago: voidable a day after it filled.
        QTest::newRow("its draw not asked") << Ronda{4, 10, false, 0, 0, kAhora + 3600} << false << Estado::SinSolicitar
                                            << false << MotivoAnulacion::Ninguno << kAhora + 3600 - dia << 1 << 0;
        QTest::newRow("its draw not asked, past its deadline")
            << Ronda{4, 10, false, 0, 0, kAhora} << false << Estado::SinSolicitar << true << MotivoAnulacion::Ninguno
            << kAhora - dia << 1 << 0;
        QTest::newRow("drawn, not paid") << Ronda{5, 10, false, 900, 0, 0} << false << Estado::PorLiquidar << false
                                         << MotivoAnulacion::Ninguno << kAhora << 0 << 0;
        QTest::newRow("paid") << Ronda{2, 10, true, 900, 0, 0} << false << Estado::NoGanado << false
                              << MotivoAnulacion::Ninguno << kAhora << 0 << 0;
        QTest::newRow("voided: the nest's price changed") << Ronda{3, 4, false, 0, 4, 0} << false << Estado::Anulado
                                                          << false << MotivoAnulacion::PrecioCambiado << qint64(0) << 1
                                                          << 0;
        QTest::newRow("voided: its draw could not be asked") << Ronda{3, 10, false, 0, 5, 0} << false << Estado::Anulado
                                                             << false << MotivoAnulacion::SorteoNoSolicitado
                                                             << qint64(0) << 1 << 0;
        QTest::newRow("voided: the draw did not come") << Ronda{3, 10, false, 900, 3, 0} << false << Estado::Anulado
                                                       << false << MotivoAnulacion::SorteoNoLlego << kAhora << 1 << 0;
    }

    void eachStateOfTheRound()
    {
        QFETCH(Ronda, ronda);
        QFETCH(bool, otroPrecio);
        QFETCH(Estado, estado);
        QFETCH(bool, anulable);
        QFETCH(MotivoAnulacion, motivo);
        QFETCH(qint64, tiempo);
        QFETCH(int, anulaciones);
        QFETCH(int, precios);
        ScriptedGameNode node;
        jugar(node, ronda);
        if (otroPrecio)
            node.price = 2 * kDecimo;
        eth::ChainClient client(node.url());
        QTemporaryDir folder;
        auto lector = scanner(node, client, folder.path());
        const QList<Fila> filas = test::waitFor(lector->leer());
        QCOMPARE(filas.size(), 1);
        const Fila &fila = filas.first();
        QCOMPARE(fila.estado, estado);
        QCOMPARE(fila.anulable, anulable);
        QCOMPARE(fila.precioCambiado, otroPrecio);
        QCOMPARE(fila.motivo, motivo);
        QCOMPARE(fila.entrada.tiempo, tiempo);
        QCOMPARE(node.count(QStringLiteral("anulacionDeRonda")), anulaciones);
        QCOMPARE(node.count(QStringLiteral("precioNido")), precios);

        // Read again with nothing moved: a round still going is asked again, its deadline is
        // not; an ended one is not asked at all, also by the next run of the program.
        node.forgetRequests();
        QCOMPARE(test::waitFor(lector->leer()), filas);
        QCOMPARE(node.count(QStringLiteral("estadoRonda")), fila.final ? 0 : 1);
        QCOMPARE(node.count(QStringLiteral("anulacionDeRonda")), 0);
        QCOMPARE(node.count(QStringLiteral("precioNido")), precios);
        lector.reset();
        node.forgetRequests();
        auto despues = scanner(node, client, folder.path());
        QCOMPARE(despues->filas(), filas);
        QCOMPARE(test::waitFor(despues->leer()), filas);
        QCOMPARE(node.count(QStringLiteral("estadoRonda")), fila.final ? 0 : 1);
        QCOMPARE(node.count(QStringLiteral("anulacionDeRonda")), 0);
    }

    // Held up, then moved on: the hold-up is read again, and so is the new deadline.
    void aHeldUpRoundMovesOn()
    {
        ScriptedGameNode node;
        jugar(node, Ronda{4, 10, false, 0, 0, kAhora});
        eth::ChainClient client(node.url());
        QTemporaryDir folder;
        auto lector = scanner(node, client, folder.path());
        QCOMPARE(test::waitFor(lector->leer()).value(0).estado, Estado::SinSolicitar);
        // Someone asked its draw again.
        jugar(node, Ronda{1, 10, false, 950, 0, kAhora + 3 * 24 * 3600});
        node.forgetRequests();
        const Fila fila = test::waitFor(lector->leer()).value(0);
        QCOMPARE(fila.estado, Estado::Sorteando);
        QVERIFY(!fila.anulable);
        QVERIFY(accionesDe(fila).isEmpty());
        QCOMPARE(node.count(QStringLiteral("anulacionDeRonda")), 1);
        // And its answer came in, but the payout waits.
        jugar(node, Ronda{5, 10, false, 950, 0, 0});
        QCOMPARE(test::waitFor(lector->leer()).value(0).estado, Estado::PorLiquidar);
        jugar(node, Ronda{2, 10, true, 950, 0, 0});
        const Fila pagada = test::waitFor(lector->leer()).value(0);
        QCOMPARE(pagada.estado, Estado::NoGanado);
        QVERIFY(pagada.final);
    }

    // An open round whose nest's price changes after it was read: voidable from then on,
    // the contract asked once for its deadline; and no longer once the price is back.
    void anOpenRoundWhosePriceChanges()
    {
        ScriptedGameNode node;
        const qint64 abrio = kAhora - 3600;
        jugar(node, Ronda{0, 4, false, 0, 0, abrio + 7 * 24 * 3600});
        eth::ChainClient client(node.url());
        QTemporaryDir folder;
        auto lector = scanner(node, client, folder.path());
        Fila fila = test::waitFor(lector->leer()).value(0);
        QVERIFY(!fila.anulable);
        QCOMPARE(fila.entrada.tiempo, abrio);

        node.price = 2 * kDecimo;
        jugar(node, Ronda{0, 4, false, 0, 0, abrio});
        node.forgetRequests();
        fila = test::waitFor(lector->leer()).value(0);
        QVERIFY(fila.anulable);
        QVERIFY(fila.precioCambiado);
        QCOMPARE(accionesDe(fila), QList<yemaro::chains::RoundCall>{yemaro::chains::RoundCall::AnularRonda});
        QCOMPARE(node.count(QStringLiteral("anulacionDeRonda")), 1);
        QCOMPARE(fila.entrada.tiempo, abrio);

        node.price = kDecimo;
        jugar(node, Ronda{0, 4, false, 0, 0, abrio + 7 * 24 * 3600});
        fila = test::waitFor(lector->leer()).value(0);
        QVERIFY(!fila.anulable);
        QVERIFY(!fila.precioCambiado);
        QVERIFY(accionesDe(fila).isEmpty());
    }

    // A state or reason the contract has no name for stops the read (it is kept for the
    // next one), rather than being shown as something it is not; a void without a reason,
    // which the contract never leaves, is passed over.
    void whatTheContractHasNoNameForIsNotShown_data()
    {
        QTest::addColumn<Ronda>("ronda");
        QTest::addColumn<bool>("falla");
        QTest::newRow("state 6") << Ronda{6, 10, false, 900, 0, 0} << true;
        QTest::newRow("state 255") << Ronda{255, 4, false, 0, 0, 0} << true;
        QTest::newRow("a void of reason 6") << Ronda{3, 4, false, 0, 6, 0} << true;
        QTest::newRow("a waiting round of reason 6") << Ronda{1, 10, false, 900, 6, 0} << true;
        QTest::newRow("a void without a reason") << Ronda{3, 4, false, 0, 0, 0} << false;
        QTest::newRow("a void of a refusing winner's reason, never drawn") << Ronda{3, 4, false, 0, 1, 0} << false;
    }

    void whatTheContractHasNoNameForIsNotShown()
    {
        QFETCH(Ronda, ronda);
        QFETCH(bool, falla);
        ScriptedGameNode node;
        jugar(node, ronda);
        eth::ChainClient client(node.url());
        QTemporaryDir folder;
        auto lector = scanner(node, client, folder.path());
        bool fallo = false;
        try {
            test::waitFor(lector->leer());
        } catch (const RespuestaInvalida &) {
            fallo = true;
        }
        QCOMPARE(fallo, falla);
        QVERIFY(lector->filas().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHistoryScanner)
#include "tst_history_scanner.moc"
