// What the records floor keeps (the history cache, the key chain's hashes) is what nodes of
// different operators agree on at one finalized block, and within bounds no reply can move:
// three scripted nodes stand for the build's first three operators, the one in use lying as
// each case says; a lone node is held to the same bounds.

#include "NestFixture.h"
#include "QuorumNodes.h"
#include "ScriptedGameNode.h"
#include "TaskWait.h"

#include "chain/ReadQuorum.h"
#include "chain/RpcSelection.h"
#include "eth/AbiCodec.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "records/HashReconciliation.h"
#include "records/HistoryCache.h"
#include "records/HistoryScanner.h"
#include "wallet/NestWallet.h"
#include "wallet/PendingPayment.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

using namespace yemaro::history;
using yemaro::HashReconciliation;
using yemaro::HistoryCache;
using yemaro::HistoryScanner;
using yemaro::NodesDisagree;

namespace {

// What the node in use says instead of the contract.
enum class Mentira {
    Ninguna,
    // Page after page of unused hashes, each in a nest of its own, for as long as asked.
    HashesSinFin,
    // One hash more than the wallet paid, at the next position.
    HashDeMas,
    // A good hash said used.
    UsadoFalso,
    // A paid round's winner someone who did not play it.
    OtroGanador,
    // A million rounds, each page far longer than asked.
    RondasSinFin,
    // Far more rounds than the account sent transactions, each page as long as asked.
    RondasPorPaginas,
    // The wallet's own total, and pages of ten rounds whatever was asked.
    PaginaLarga,
};

} // namespace

Q_DECLARE_METATYPE(Mentira)

namespace {

const QString kYo = test::knownWallet().publicAddress.toLower();
const QString kOtro = QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc");
const QString kExtrano = QStringLiteral("0x00000000000000000000000000000000000000e1");
const eth::Uint256 kDecimo = eth::Uint256(10'000'000'000'000'000ULL);   // 0.01 BNB
// The wallet's transactions up to the finalized block: three payments, two entries.
constexpr quint64 kNonce = 5;
// Where an endless lie stops, its own total, so that a reader that believes it still ends.
constexpr quint64 kFinDeLaMentira = 2000;

QString hashNumero(quint64 n)
{
    return QStringLiteral("0x%1").arg(n, 64, 16, QLatin1Char('0'));
}

// The wallet's payments as the contract lists them, oldest first.
QList<HashPagado> hashesHonestos()
{
    return {{0, hashNumero(1), 1, kDecimo, EstadoHash::SinUsar},
            {1, hashNumero(2), 2, kDecimo, EstadoHash::Usado},
            {2, hashNumero(3), 1, kDecimo, EstadoHash::SinUsar}};
}

struct RondaHonesta
{
    quint64 ronda;
    quint64 numero;
    QString ganador;
    quint64 numeroGanador;
};

// Two paid rounds: one won by another player, one by the wallet.
const QList<RondaHonesta> kRondas{{41, 427, kOtro, 55}, {43, 12, kYo, 12}};

QStringList jugadoresDe()
{
    QStringList jugadores{kYo, kOtro};
    for (int i = 3; i <= 10; ++i)
        jugadores << QStringLiteral("0x%1").arg(i, 40, 16, QLatin1Char('0'));
    return jugadores;
}

QByteArray datosDe(const QJsonObject &request)
{
    return eth::fromHex(request.value("params").toArray().at(0).toObject().value("data").toString());
}

quint64 palabra(const QByteArray &datos, int indice)
{
    return eth::fromBigEndian(datos.mid(4 + 32 * indice, 32)).convert_to<quint64>();
}

ScriptedGameNode::Response salida(const QString &funcion, const QList<eth::AbiValue> &valores)
{
    QList<eth::AbiType> tipos;
    for (const eth::AbiParam &param : ScriptedGameNode::contract().function(funcion).outputs())
        tipos << param.type;
    return ScriptedGameNode::reply(ScriptedGameNode::resultBody(eth::toHex(eth::abi::encode(tipos, valores))));
}

ScriptedGameNode::Response paginaDeHashes(const QList<HashPagado> &hashes)
{
    QList<eth::AbiValue> h, nidos, montos, estados;
    for (const HashPagado &p : hashes) {
        h << eth::AbiValue::fromFixedBytes(eth::fromHex(p.hash, 32));
        nidos << eth::AbiValue::fromUint(quint64(p.nido));
        montos << eth::AbiValue::fromUint(p.monto);
        estados << eth::AbiValue::fromUint(quint64(p.estado));
    }
    return salida(QStringLiteral("hashesDeJugador"), {eth::AbiValue::fromArray(h), eth::AbiValue::fromArray(nidos),
                                                      eth::AbiValue::fromArray(montos), eth::AbiValue::fromArray(estados)});
}

ScriptedGameNode::Response paginaDeRondas(const QList<std::pair<quint64, quint64>> &rondas)
{
    QList<eth::AbiValue> ids, numeros;
    for (const auto &[ronda, numero] : rondas) {
        ids << eth::AbiValue::fromUint(ronda);
        numeros << eth::AbiValue::fromUint(numero);
    }
    return salida(QStringLiteral("rondasDeJugador"), {eth::AbiValue::fromArray(ids), eth::AbiValue::fromArray(numeros)});
}

// The contract as it is: the wallet's three payments and two paid rounds.
void honesto(ScriptedGameNode &node)
{
    node.accountNonce = kNonce;
    node.call(QStringLiteral("totalHashesDeJugador"), {eth::AbiValue::fromUint(hashesHonestos().size())});
    node.call(QStringLiteral("totalRondasDeJugador"), {eth::AbiValue::fromUint(kRondas.size())});
    node.respond(QStringLiteral("hashesDeJugador"), [](const QJsonObject &request) {
        const QByteArray datos = datosDe(request);
        const QList<HashPagado> todos = hashesHonestos();
        const quint64 desde = palabra(datos, 1);
        const quint64 cuantos = palabra(datos, 2);
        return paginaDeHashes(todos.mid(qsizetype(std::min<quint64>(desde, quint64(todos.size()))), qsizetype(cuantos)));
    });
    node.respond(QStringLiteral("rondasDeJugador"), [](const QJsonObject &request) {
        const QByteArray datos = datosDe(request);
        QList<std::pair<quint64, quint64>> rondas;
        for (quint64 i = palabra(datos, 1); i < quint64(kRondas.size()) && quint64(rondas.size()) < palabra(datos, 2); ++i)
            rondas.append({kRondas.at(qsizetype(i)).ronda, kRondas.at(qsizetype(i)).numero});
        return paginaDeRondas(rondas);
    });
    node.respond(QStringLiteral("estadoRonda"), [](const QJsonObject &request) {
        return salida(QStringLiteral("estadoRonda"),
                      {eth::AbiValue::fromUint(1), eth::AbiValue::fromUint(3), eth::AbiValue::fromUint(10),
                       eth::AbiValue::fromBool(true), eth::AbiValue::fromUint(77), eth::AbiValue::fromUint(90),
                       eth::AbiValue::fromUint(2), eth::AbiValue::fromUint(kDecimo)});
    });
    node.respond(QStringLiteral("ganadorDeRonda"), [](const QJsonObject &request) {
        const quint64 ronda = palabra(datosDe(request), 0);
        for (const RondaHonesta &r : kRondas) {
            if (r.ronda == ronda)
                return salida(QStringLiteral("ganadorDeRonda"),
                              {eth::AbiValue::fromAddress(r.ganador), eth::AbiValue::fromUint(r.numeroGanador)});
        }
        return salida(QStringLiteral("ganadorDeRonda"),
                      {eth::AbiValue::fromAddress(QStringLiteral("0x") + QString(40, u'0')), eth::AbiValue::fromUint(0)});
    });
    node.respond(QStringLiteral("jugadoresDeRonda"), [](const QJsonObject &) {
        QList<eth::AbiValue> jugadores;
        for (const QString &j : jugadoresDe())
            jugadores << eth::AbiValue::fromAddress(j);
        return salida(QStringLiteral("jugadoresDeRonda"), {eth::AbiValue::fromArray(jugadores)});
    });
    node.call(QStringLiteral("anulacionDeRonda"), {eth::AbiValue::fromUint(0), eth::AbiValue::fromUint(0)});
}

void mentir(ScriptedGameNode &node, Mentira mentira)
{
    switch (mentira) {
    case Mentira::Ninguna:
        break;
    case Mentira::HashesSinFin:
        node.call(QStringLiteral("totalHashesDeJugador"), {eth::AbiValue::fromUint(kFinDeLaMentira)});
        node.respond(QStringLiteral("hashesDeJugador"), [](const QJsonObject &request) {
            const QByteArray datos = datosDe(request);
            QList<HashPagado> pagina;
            for (quint64 p = palabra(datos, 1); p < kFinDeLaMentira && quint64(pagina.size()) < palabra(datos, 2); ++p)
                pagina.append({p, hashNumero(1000 + p), int(100 + p), kDecimo, EstadoHash::SinUsar});
            return paginaDeHashes(pagina);
        });
        break;
    case Mentira::HashDeMas:
        node.respond(QStringLiteral("hashesDeJugador"), [](const QJsonObject &request) {
            QList<HashPagado> todos = hashesHonestos();
            todos.append({3, hashNumero(99), 1, kDecimo, EstadoHash::SinUsar});
            const quint64 desde = palabra(datosDe(request), 1);
            return paginaDeHashes(todos.mid(qsizetype(std::min<quint64>(desde, quint64(todos.size())))));
        });
        break;
    case Mentira::UsadoFalso:
        node.respond(QStringLiteral("hashesDeJugador"), [](const QJsonObject &request) {
            QList<HashPagado> todos = hashesHonestos();
            todos[0].estado = EstadoHash::Usado;
            const quint64 desde = palabra(datosDe(request), 1);
            return paginaDeHashes(todos.mid(qsizetype(std::min<quint64>(desde, quint64(todos.size())))));
        });
        break;
    case Mentira::OtroGanador:
        node.call(QStringLiteral("ganadorDeRonda"), {eth::AbiValue::fromAddress(kExtrano), eth::AbiValue::fromUint(55)});
        break;
    case Mentira::RondasSinFin:
        node.call(QStringLiteral("totalRondasDeJugador"), {eth::AbiValue::fromUint(1'000'000)});
        node.respond(QStringLiteral("rondasDeJugador"), [](const QJsonObject &) {
            QList<std::pair<quint64, quint64>> rondas;
            // As long as a reply the client takes can be.
            for (quint64 i = 0; i < 15'000; ++i)
                rondas.append({1000 + i, 1});
            return paginaDeRondas(rondas);
        });
        break;
    case Mentira::PaginaLarga:
        node.respond(QStringLiteral("rondasDeJugador"), [](const QJsonObject &request) {
            QList<std::pair<quint64, quint64>> rondas;
            for (quint64 i = 0; i < 10; ++i)
                rondas.append({1000 + palabra(datosDe(request), 1) + i, 1});
            return paginaDeRondas(rondas);
        });
        break;
    case Mentira::RondasPorPaginas:
        node.call(QStringLiteral("totalRondasDeJugador"), {eth::AbiValue::fromUint(kFinDeLaMentira)});
        node.respond(QStringLiteral("rondasDeJugador"), [](const QJsonObject &request) {
            const QByteArray datos = datosDe(request);
            QList<std::pair<quint64, quint64>> rondas;
            for (quint64 p = palabra(datos, 1); p < kFinDeLaMentira && quint64(rondas.size()) < palabra(datos, 2); ++p)
                rondas.append({1000 + p, 1});
            return paginaDeRondas(rondas);
        });
        break;
    }
}

// The rows the contract's state gives, newest first.
void compararConElContrato(const QList<Fila> &filas)
{
    QCOMPARE(filas.size(), 2);
    QCOMPARE(filas.at(0).entrada.ronda, quint64(43));
    QCOMPARE(filas.at(0).estado, Estado::Ganado);
    QCOMPARE(filas.at(1).entrada.ronda, quint64(41));
    QCOMPARE(filas.at(1).estado, Estado::NoGanado);
}

std::unique_ptr<HistoryScanner> lector(test::ThreeOperators &nodos, yemaro::ReadQuorum &quorum, eth::ChainClient &cliente,
                                       const QString &carpeta, quint64 etiquetaDeCadena = 56)
{
    auto cache = std::make_unique<HistoryCache>(carpeta, etiquetaDeCadena, nodos.node(0).game.address(), kYo);
    return std::make_unique<HistoryScanner>(&cliente, &quorum, nodos.node(0).game, kYo, 0, std::move(cache));
}

// What a later run finds in the cache of the folder.
std::pair<QList<RondaDelJugador>, QList<HashPagado>> enLaCache(const QString &carpeta)
{
    HistoryCache cache(carpeta, 56, ScriptedGameNode::contract().address(), kYo);
    if (!cache.open())
        return {};
    return {cache.rondas(), cache.hashes()};
}

// The rows of a read, or its failure as the test's.
QList<Fila> leerTodo(HistoryScanner &scanner)
{
    try {
        return test::waitFor(scanner.leer());
    } catch (const std::exception &error) {
        qWarning() << "the read failed:" << error.what();
        return {{}};
    }
}

int pedidos(test::ThreeOperators &nodos, const QString &nombre)
{
    int total = 0;
    nodos.each([&](ScriptedGameNode &node) { total += node.count(nombre); });
    return total;
}

} // namespace

class TestHistoryQuorum : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        if (!test::ThreeOperators().complete())
            QSKIP("this build has fewer than three operators' endpoints");
    }

    // One node lies, two of other operators tell the contract's state: the history read is
    // the contract's, and so is what the cache keeps for the next run.
    void theHistoryIsWhatTwoOperatorsAgreeOn_data()
    {
        QTest::addColumn<Mentira>("mentira");
        QTest::newRow("honest nodes") << Mentira::Ninguna;
        QTest::newRow("endless unused hashes") << Mentira::HashesSinFin;
        QTest::newRow("one hash more at the next position") << Mentira::HashDeMas;
        QTest::newRow("a good hash said used") << Mentira::UsadoFalso;
        QTest::newRow("a winner who did not play") << Mentira::OtroGanador;
        QTest::newRow("a million rounds in long pages") << Mentira::RondasSinFin;
        QTest::newRow("more rounds than transactions in full pages") << Mentira::RondasPorPaginas;
        QTest::newRow("a page longer than asked") << Mentira::PaginaLarga;
    }

    void theHistoryIsWhatTwoOperatorsAgreeOn()
    {
        QFETCH(Mentira, mentira);
        test::ThreeOperators nodos;
        nodos.each(honesto);
        mentir(nodos.node(0), mentira);
        auto quorum = nodos.quorum();
        auto cliente = nodos.client(QUrl(nodos.endpoints().first().url));
        QTemporaryDir carpeta;
        auto scanner = lector(nodos, *quorum, *cliente, carpeta.path());
        compararConElContrato(leerTodo(*scanner));
        QCOMPARE(scanner->hashes(), hashesHonestos());
        // Each round the wallet played is asked about once per node asked, no more.
        QVERIFY2(pedidos(nodos, QStringLiteral("estadoRonda")) <= 3 * int(kRondas.size()),
                 qPrintable(QString::number(pedidos(nodos, QStringLiteral("estadoRonda")))));
        scanner.reset();

        const auto [rondas, hashes] = enLaCache(carpeta.path());
        QCOMPARE(hashes, hashesHonestos());
        QCOMPARE(rondas.size(), kRondas.size());
        for (const RondaDelJugador &r : rondas) {
            QVERIFY(r.estado);
            QVERIFY(r.estado->ganador != kExtrano);
        }
    }

    // With one node lying and the other operators' nodes out of reach there is no agreement:
    // the read fails with the player's message and nothing of it is kept; the next read,
    // once nodes agree, gives the contract's rows.
    void withoutAgreementNothingIsKept_data()
    {
        QTest::addColumn<Mentira>("mentira");
        QTest::newRow("a winner who did not play") << Mentira::OtroGanador;
        QTest::newRow("one hash more at the next position") << Mentira::HashDeMas;
        QTest::newRow("a good hash said used") << Mentira::UsadoFalso;
    }

    void withoutAgreementNothingIsKept()
    {
        QFETCH(Mentira, mentira);
        test::ThreeOperators nodos;
        nodos.each(honesto);
        mentir(nodos.node(0), mentira);
        nodos.drop(2);
        auto quorum = nodos.quorum();
        auto cliente = nodos.client(QUrl(nodos.endpoints().first().url));
        QTemporaryDir carpeta;
        auto scanner = lector(nodos, *quorum, *cliente, carpeta.path());
        QString mensaje;
        try {
            test::waitFor(scanner->leer());
        } catch (const std::exception &error) {
            mensaje = QString::fromStdString(error.what());
        }
        QCOMPARE(mensaje, QString::fromStdString(NodesDisagree().what()));
        QVERIFY(scanner->filas().isEmpty());
        {
            const auto [rondas, hashes] = enLaCache(carpeta.path());
            for (const RondaDelJugador &r : rondas)
                QVERIFY(!r.estado);
            for (const HashPagado &h : hashes)
                QVERIFY(hashesHonestos().contains(h));
        }

        honesto(nodos.node(0));
        compararConElContrato(leerTodo(*scanner));
        QCOMPARE(scanner->hashes(), hashesHonestos());
    }

    // A lone node (the check off) is still held to what the wallet can have done: a page
    // longer than asked or a total above the account's transactions fails the read, a winner
    // who did not play is not shown; none of it reaches the cache.
    void aLoneNodeIsHeldToBounds_data()
    {
        QTest::addColumn<Mentira>("mentira");
        QTest::addColumn<bool>("falla");
        QTest::newRow("endless unused hashes") << Mentira::HashesSinFin << true;
        QTest::newRow("one hash more at the next position") << Mentira::HashDeMas << true;
        QTest::newRow("a million rounds in long pages") << Mentira::RondasSinFin << true;
        QTest::newRow("more rounds than transactions in full pages") << Mentira::RondasPorPaginas << true;
        QTest::newRow("a page longer than asked") << Mentira::PaginaLarga << true;
        QTest::newRow("a winner who did not play") << Mentira::OtroGanador << false;
    }

    void aLoneNodeIsHeldToBounds()
    {
        QFETCH(Mentira, mentira);
        QFETCH(bool, falla);
        test::ThreeOperators nodos;
        nodos.each(honesto);
        mentir(nodos.node(0), mentira);
        auto quorum = nodos.quorum();
        quorum->setCheckEnabled(false);
        auto cliente = nodos.client(QUrl(nodos.endpoints().first().url));
        QTemporaryDir carpeta;
        auto scanner = lector(nodos, *quorum, *cliente, carpeta.path());
        bool fallo = false;
        QList<Fila> filas;
        try {
            filas = test::waitFor(scanner->leer());
        } catch (const RespuestaInvalida &) {
            fallo = true;
        }
        QCOMPARE(fallo, falla);
        for (const Fila &fila : filas)
            QVERIFY(fila.entrada.ronda != 41);
        QVERIFY(nodos.node(0).count(QStringLiteral("estadoRonda")) <= int(kRondas.size()));
        scanner.reset();
        const auto [rondas, hashes] = enLaCache(carpeta.path());
        QVERIFY(rondas.size() <= kRondas.size());
        for (const RondaDelJugador &r : rondas)
            QVERIFY(!r.estado || r.estado->ganador != kExtrano);
        for (const HashPagado &h : hashes)
            QVERIFY(hashesHonestos().contains(h));
    }

    // The cache is named by the chain the nodes serve, not by the label typed beside the
    // endpoint.
    void theCacheIsNamedByTheChainTheNodesServe()
    {
        test::ThreeOperators nodos;
        nodos.each(honesto);
        auto quorum = nodos.quorum();
        auto cliente = nodos.client(QUrl(nodos.endpoints().first().url));
        QTemporaryDir carpeta;
        auto scanner = lector(nodos, *quorum, *cliente, carpeta.path(), 97);
        compararConElContrato(leerTodo(*scanner));
        scanner.reset();
        const QString contrato = ScriptedGameNode::contract().address();
        QVERIFY(!QFile::exists(QDir(carpeta.path()).filePath(HistoryCache::fileName(97, contrato, kYo))));
        QVERIFY(QFile::exists(QDir(carpeta.path()).filePath(HistoryCache::fileName(quint64(yemaro::build::chainId), contrato, kYo))));
        QCOMPARE(enLaCache(carpeta.path()).second, hashesHonestos());
    }

    // "Volver a leer": refused while a read runs; after it, the cache's file is gone and the
    // next read starts from the first position.
    void readingAgainDropsTheCacheOnlyBetweenReads()
    {
        test::ThreeOperators nodos;
        nodos.each(honesto);
        auto quorum = nodos.quorum();
        auto cliente = nodos.client(QUrl(nodos.endpoints().first().url));
        QTemporaryDir carpeta;
        auto scanner = lector(nodos, *quorum, *cliente, carpeta.path());
        QCoro::Task<QList<Fila>> enCurso = scanner->leer();
        QVERIFY(!scanner->olvidar());
        compararConElContrato(test::waitFor(std::move(enCurso)));
        const QString archivo = scanner->cache()->filePath();
        QVERIFY(QFile::exists(archivo));

        QVERIFY(scanner->olvidar());
        QVERIFY(!QFile::exists(archivo));
        QVERIFY(scanner->hashes().isEmpty());
        nodos.each([](ScriptedGameNode &node) { node.forgetRequests(); });
        compararConElContrato(leerTodo(*scanner));
        QCOMPARE(nodos.node(0).count(QStringLiteral("estadoRonda")), int(kRondas.size()));
        QCOMPARE(scanner->hashes(), hashesHonestos());
    }

    // Rows a cache file holds that no contract can have given are dropped on load and read
    // again, not shown.
    void aCachedRowThatBreaksTheRulesIsReadAgain()
    {
        test::ThreeOperators nodos;
        nodos.each(honesto);
        auto quorum = nodos.quorum();
        auto cliente = nodos.client(QUrl(nodos.endpoints().first().url));
        QTemporaryDir carpeta;
        {
            HistoryCache cache(carpeta.path(), 56, ScriptedGameNode::contract().address(), kYo);
            QVERIFY(cache.open());
            RondaDelJugador falsa;
            falsa.posicion = 0;
            falsa.entrada.ronda = 41;
            falsa.entrada.numero = 427;
            EstadoRonda e;
            e.nido = 1;
            e.canasta = 3;
            e.jugadores = 10;
            e.sorteada = true;
            e.estado = EstadoContrato::Pagada;
            e.precio = kDecimo;
            e.bloqueSolicitud = 90;
            // The wallet's win with a number that is not its own.
            e.ganador = kYo;
            e.numeroGanador = 55;
            falsa.estado = e;
            falsa.final = true;
            QVERIFY(cache.guardarRondas({falsa}));
        }
        auto scanner = lector(nodos, *quorum, *cliente, carpeta.path());
        QVERIFY(scanner->filas().isEmpty());
        compararConElContrato(leerTodo(*scanner));
    }

    // The key chain's hashes follow the contract's index only where two operators agree:
    // nothing a lone liar says is restored or archived, and a hash archived as used comes
    // back under its nest once the agreed index lists it unused.
    void theKeyChainFollowsOnlyAnAgreedIndex_data()
    {
        QTest::addColumn<Mentira>("mentira");
        QTest::addColumn<bool>("archivadoAntes");   // the first hash left for the archive as used
        QTest::newRow("honest nodes") << Mentira::Ninguna << false;
        QTest::newRow("endless unused hashes") << Mentira::HashesSinFin << false;
        QTest::newRow("one hash more at the next position") << Mentira::HashDeMas << false;
        QTest::newRow("a good hash said used") << Mentira::UsadoFalso << false;
        QTest::newRow("archived as used, listed unused") << Mentira::Ninguna << true;
    }

    void theKeyChainFollowsOnlyAnAgreedIndex()
    {
        QFETCH(Mentira, mentira);
        QFETCH(bool, archivadoAntes);
        test::ThreeOperators nodos;
        nodos.each(honesto);
        mentir(nodos.node(0), mentira);
        NestFixture fixture;
        test::storeWallet(fixture.store, test::knownWallet());
        yemaro::AppServices services = fixture.services();
        services.chainClientFactory = [&nodos](const QUrl &url) { return nodos.client(url); };
        yemaro::RpcSelection rpc(services, std::chrono::milliseconds(1000));
        test::waitFor(rpc._initializeRpcAndClient());
        QVERIFY(rpc.ethClient());
        yemaro::NestWallet wallet(&fixture.store);
        test::waitFor(wallet.load());
        QVERIFY(wallet.walletGenerated());
        if (archivadoAntes)
            test::waitFor(wallet.archivePaymentHashes(1, {hashNumero(1)}, yemaro::wallet::archiveReason::spent()));
        else
            wallet.setHashesOf(1, {hashNumero(1)});
        wallet.setHashesOf(2, {hashNumero(2)});
        test::waitFor(wallet.storePaymentHashes());

        HashReconciliation reconciliation(&rpc, &wallet);
        const std::optional<HashReconciliation::Outcome> outcome = test::waitFor(reconciliation.reconcile());
        QVERIFY(outcome);
        QCOMPARE(outcome->listed, int(hashesHonestos().size()));
        QCOMPARE(wallet.hashesOf(1), (QStringList{hashNumero(1), hashNumero(3)}));
        QVERIFY(wallet.hashesOf(2).isEmpty());
        QCOMPARE(wallet.paymentHashes().size(), 1);

        const QJsonArray archivo =
            QJsonDocument::fromJson(fixture.store.entries().value(QStringLiteral("paymentHashesArchive")).toUtf8()).array();
        const auto restaurado = [&](const QString &hash) {
            return std::any_of(archivo.cbegin(), archivo.cend(), [&](const QJsonValue &entrada) {
                return entrada.toObject().value("hash").toString() == hash
                       && entrada.toObject().value("reason").toString()
                              == yemaro::wallet::archiveReason::restoredFromContract();
            });
        };
        QCOMPARE(restaurado(hashNumero(1)), archivadoAntes);
        QVERIFY(restaurado(hashNumero(3)));
    }

    // A lone node (the check off) restores nothing past what the account can have paid, nor
    // past the index's own total.
    void aLoneNodeRestoresNothingPastTheBounds_data()
    {
        QTest::addColumn<Mentira>("mentira");
        QTest::newRow("endless unused hashes") << Mentira::HashesSinFin;
        QTest::newRow("one hash more at the next position") << Mentira::HashDeMas;
    }

    void aLoneNodeRestoresNothingPastTheBounds()
    {
        QFETCH(Mentira, mentira);
        test::ThreeOperators nodos;
        nodos.each(honesto);
        mentir(nodos.node(0), mentira);
        NestFixture fixture;
        test::storeWallet(fixture.store, test::knownWallet());
        yemaro::AppServices services = fixture.services();
        services.chainClientFactory = [&nodos](const QUrl &url) { return nodos.client(url); };
        yemaro::RpcSelection rpc(services, std::chrono::milliseconds(1000));
        rpc.setReadCheckEnabled(false);
        test::waitFor(rpc._initializeRpcAndClient());
        yemaro::NestWallet wallet(&fixture.store);
        test::waitFor(wallet.load());
        wallet.setHashesOf(1, {hashNumero(1)});
        test::waitFor(wallet.storePaymentHashes());
        const QHash<QString, QString> antes = fixture.store.entries();

        HashReconciliation reconciliation(&rpc, &wallet);
        QVERIFY(!test::waitFor(reconciliation.reconcile()));
        QCOMPARE(wallet.paymentHashes().size(), 1);
        QCOMPARE(fixture.store.entries(), antes);
    }

    // Without agreement the key chain is left as it was.
    void theKeyChainStaysWithoutAgreement()
    {
        test::ThreeOperators nodos;
        nodos.each(honesto);
        mentir(nodos.node(0), Mentira::HashesSinFin);
        nodos.drop(2);
        NestFixture fixture;
        test::storeWallet(fixture.store, test::knownWallet());
        yemaro::AppServices services = fixture.services();
        services.chainClientFactory = [&nodos](const QUrl &url) { return nodos.client(url); };
        yemaro::RpcSelection rpc(services, std::chrono::milliseconds(1000));
        test::waitFor(rpc._initializeRpcAndClient());
        yemaro::NestWallet wallet(&fixture.store);
        test::waitFor(wallet.load());
        wallet.setHashesOf(1, {hashNumero(1)});
        test::waitFor(wallet.storePaymentHashes());
        const QHash<QString, QString> antes = fixture.store.entries();

        HashReconciliation reconciliation(&rpc, &wallet);
        QVERIFY(!test::waitFor(reconciliation.reconcile()));
        QCOMPARE(wallet.hashesOf(1), QStringList{hashNumero(1)});
        QCOMPARE(wallet.paymentHashes().size(), 1);
        QCOMPARE(fixture.store.entries(), antes);
    }
};

QTEST_GUILESS_MAIN(TestHistoryQuorum)
#include "tst_history_quorum.moc"
