// The history against the devnet: rounds the player won or lost, one still waiting and, on a
// devnet whose winner refuses payment, a refund, read into "Mis sorteos" from the contract's
// indexes and views and compared row by row with what the contract's logs say; a later read
// asks only for what can still change; a corrupt cache is rebuilt from the chain; after a
// restart the start-up line finds the waiting round and "Ver sorteo" opens its incubator as
// the basket entry would have. Through a node that refuses every log query the rounds are
// all there. A wallet of 50 rounds and 60 hashes costs the same requests on a chain a
// million blocks deeper; a read broken part-way goes on from where it stopped; leaving the
// screen stops the read. An unused hash is refunded from the screen (another wallet's is
// refused), and a round voided by its deadline shows as void with its hash free again.

#include "Artifacts.h"
#include "Deployer.h"
#include "DevnetRunner.h"
#include "FaultProxy.h"
#include "FundingWatcher.h"
#include "GamePlayer.h"
#include "GameTransactions.h"
#include "PlayerCredit.h"

#include "AnvilNode.h"
#include "DevnetPlay.h"
#include "NestFixture.h"
#include "ProxyCounts.h"
#include "QuorumNodes.h"
#include "RpcProxy.h"
#include "ScriptedNavigation.h"
#include "ScriptedDialogs.h"
#include "OperationWait.h"
#include "TaskWait.h"

#include "chain/RpcEndpoints.h"
#include "history/MisSorteosScreenState.h"
#include "records/HistoryCache.h"
#include "records/HistoryScanner.h"
#include "records/HistoryTimings.h"
#include "root/SorteoEnCurso.h"
#include "shell/ShellTexts.h"

#include "BuildSettings.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

using namespace std::chrono_literals;
using devnet::GamePlayer;
using yemaro::MisSorteosScreenState;
using namespace yemaro::history;

namespace {

devnet::RunnerOptions quickDevnet(quint16 port, bool bots, bool rejectingWinner)
{
    devnet::RunnerOptions options = test::quickDevnet(port);
    options.bots = bots;
    options.rejectingWinner = rejectingWinner;
    return options;
}

yemaro::HistoryTimings fastTimings()
{
    yemaro::HistoryTimings t;
    t.refresh = std::chrono::minutes(10);   // the test asks for each read itself
    t.requestTimeout = 20s;
    t.startupDelay = 0ms;
    return t;
}

using Entry = test::DevnetEntry;

Entry enter(const QUrl &url, const QString &game, const GamePlayer &player, quint64 nido, quint64 canasta)
{
    return test::enterAsPlayer(url, game, player, nido, canasta);
}

QList<eth::AbiValue> callGame(const QUrl &url, const QString &game, const QString &function, quint64 ronda)
{
    eth::ChainClient client(url);
    return test::waitFor(client.callFunction(devnet::gameContract(game), function, {eth::AbiValue::fromUint(ronda)}));
}

// The decoded logs of one event since block 0, optionally of one address topic.
bool hashUsed(const QUrl &url, const QString &game, const QString &hash)
{
    eth::ChainClient client(url);
    return test::waitFor(client.callFunction(devnet::gameContract(game), QStringLiteral("hashesUsados"),
                                             {eth::AbiValue::fromFixedBytes(eth::fromHex(hash, 32))}))
        .value(0)
        .toBool();
}

// Two more blocks: what was mined so far is final.
void finalize(const QUrl &url)
{
    eth::ChainClient client(url);
    test::waitFor(client.request(QStringLiteral("anvil_mine"), QJsonArray{QStringLiteral("0x2")}));
}

// The requests a proxy passed on, eth_calls named by their function: "eth_call estadoRonda".
QHash<QString, int> porFuncion(const QList<QJsonObject> &calls)
{
    static const eth::ContractHandle game = devnet::gameContract(QStringLiteral("0x0000000000000000000000000000000000000001"));
    QHash<QByteArray, QString> nombres;
    for (const char *f : {"rondasDeJugador", "hashesDeJugador", "estadoRonda", "ganadorDeRonda", "anulacionDeRonda",
                          "saldoPendiente", "hashesUsados", "totalHashesDeJugador", "totalRondasDeJugador"})
        nombres.insert(game.function(QString::fromLatin1(f)).selector(), QString::fromLatin1(f));
    QHash<QString, int> cuenta;
    for (const QJsonObject &call : calls) {
        QString nombre = call.value("method").toString();
        if (nombre == QLatin1String("eth_call")) {
            const QByteArray data = eth::fromHex(call.value("params").toArray().at(0).toObject().value("data").toString());
            nombre += QStringLiteral(" ") + nombres.value(data.left(4), QStringLiteral("?"));
        }
        ++cuenta[nombre];
    }
    return cuenta;
}

QString enTexto(const QHash<QString, int> &cuenta)
{
    QStringList partes;
    int total = 0;
    for (auto it = cuenta.cbegin(); it != cuenta.cend(); ++it) {
        partes << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
        total += it.value();
    }
    partes.sort();
    return QStringLiteral("%1 requests (%2)").arg(total).arg(partes.join(QStringLiteral(", ")));
}

QStringList shownHashes(const MisSorteosScreenState &state)
{
    QStringList shown;
    for (const QVariant &item : state.hashes())
        shown << QStringLiteral("%1 %2").arg(item.toMap().value("nido").toInt()).arg(item.toMap().value("hash").toString());
    return shown;
}

QList<QList<eth::AbiValue>> chainLogs(const QUrl &url, const QString &game, const QString &event)
{
    eth::ChainClient client(url);
    const eth::ContractHandle contract = devnet::gameContract(game);
    eth::LogFilter filter = eth::LogFilter::forEvent(game, contract.event(event).topic());
    filter.fromBlock = 0;
    QList<QList<eth::AbiValue>> decoded;
    for (const eth::EventLog &log : test::waitFor(client.getLogs(filter)))
        decoded << contract.decodeLog(event, log);
    return decoded;
}

// The rows as the chain has them, newest first: the player's entries, each round's state and
// winner as the contract answers, and the amounts of the round's payment logs.
QList<Fila> chainRows(const QUrl &url, const QString &game, const QString &player)
{
    const QString yo = player.toLower();
    QList<Fila> filas;
    const auto entradas = chainLogs(url, game, QStringLiteral("EntradaRegistrada"));
    const auto premios = chainLogs(url, game, QStringLiteral("PremioPagado"));
    const auto reembolsos = chainLogs(url, game, QStringLiteral("Reembolsado"));
    const auto fallidos = chainLogs(url, game, QStringLiteral("PagoFallido"));
    auto sumar = [&](const QList<QList<eth::AbiValue>> &logs, quint64 ronda, int palabraRonda) {
        eth::Uint256 total = 0;
        for (const auto &v : logs)
            if (v[2].toAddress() == yo && v[palabraRonda].toUInt64() == ronda)
                total += v[3].toUint();
        return total;
    };
    for (const auto &v : entradas) {
        if (v[2].toAddress() != yo)
            continue;
        Fila fila;
        fila.entrada.nido = int(v[0].toUInt64());
        fila.entrada.canasta = int(v[1].toUInt64());
        fila.entrada.numero = v[3].toUInt64();
        fila.entrada.ronda = v[4].toUInt64();
        const quint64 ronda = fila.entrada.ronda;
        const auto estado = callGame(url, game, QStringLiteral("estadoRonda"), ronda);
        // Void without a draw: a deadline passed.
        if (!estado[3].toBool() && estado[6].toUInt64() == 3) {
            fila.estado = Estado::Anulado;
            filas.prepend(fila);
            continue;
        }
        if (!estado[3].toBool()) {
            fila.estado = estado[2].toUInt64() >= 10 ? Estado::Sorteando : Estado::Esperando;
            fila.jugadores = int(estado[2].toUInt64());
            filas.prepend(fila);
            continue;
        }
        const auto ganador = callGame(url, game, QStringLiteral("ganadorDeRonda"), ronda);
        fila.ganador = ganador[0].toAddress();
        fila.numeroGanador = ganador[1].toUInt64();
        fila.jugadores = 10;
        const eth::Uint256 acreditado = sumar(fallidos, ronda, 4);
        const eth::Uint256 reembolso = sumar(reembolsos, ronda, 4);
        if (acreditado > 0) {
            fila.estado = Estado::Acreditado;
            fila.monto = acreditado;
        } else if (fila.ganador == yo) {
            fila.estado = Estado::Ganado;
            fila.monto = sumar(premios, ronda, 5);
        } else if (reembolso > 0) {
            fila.estado = Estado::Reembolsado;
            fila.monto = reembolso;
        } else {
            fila.estado = Estado::NoGanado;
        }
        filas.prepend(fila);
    }
    return filas;
}

// What a row shows, without the cache's own fields (block, transactions, time).
struct Mostrado
{
    int nido, canasta;
    quint64 numero, ronda;
    Estado estado;
    int jugadores;
    QString monto, ganador;
    quint64 numeroGanador;
    friend bool operator==(const Mostrado &, const Mostrado &) = default;
};

QList<Mostrado> mostrado(const QList<Fila> &filas)
{
    QList<Mostrado> lista;
    for (const Fila &f : filas)
        lista.append({f.entrada.nido, f.entrada.canasta, f.entrada.numero, f.entrada.ronda, f.estado,
                      f.estado == Estado::Esperando ? f.jugadores : 0, eth::toDecimal(f.monto),
                      f.estado == Estado::NoGanado || f.estado == Estado::Ganado ? f.ganador : QString(),
                      f.estado == Estado::NoGanado || f.estado == Estado::Ganado ? f.numeroGanador : 0});
    return lista;
}

char *toString(const Mostrado &m)
{
    return QTest::toString(QStringLiteral("N%1 C%2 #%3 r%4 e%5 j%6 m%7 g%8 n%9")
                               .arg(m.nido).arg(m.canasta).arg(m.numero).arg(m.ronda).arg(int(m.estado))
                               .arg(m.jugadores).arg(m.monto, m.ganador).arg(m.numeroGanador));
}

} // namespace

class TestHistoryDevnet : public QObject
{
    Q_OBJECT

    std::unique_ptr<devnet::DevnetRunner> m_runner;
    QString m_game;
    QUrl m_url;
    QString m_abi;

    struct Screen
    {
        yemaro::testing::ScriptedNavigation navigation;
        yemaro::testing::ScriptedDialogs dialogs;
        std::unique_ptr<MisSorteosScreenState> state;
    };

    // With a key chain, the screen has the player's wallet and can withdraw.
    std::unique_ptr<Screen> open(const QUrl &url, const QString &game, const QString &player, const QString &folder,
                                 platform::SecureStore *store = nullptr)
    {
        auto screen = std::make_unique<Screen>();
        yemaro::AppServices services;
        services.navigation = &screen->navigation;
        services.dialogs = &screen->dialogs;
        services.secureStore = store;
        MisSorteosScreenState::Parametros p;
        p.rpcUrl = url.toString();
        p.contractAddress = game;
        p.contractAbi = m_abi;
        p.publicAddress = player;
        p.chainId = 31337;
        screen->state = std::make_unique<MisSorteosScreenState>(services, p, fastTimings(), folder);
        screen->state->start();
        return screen;
    }

    static void waitRead(MisSorteosScreenState &state)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!state.cargando(), 60'000);
    }

    // Fills the basket with the others after the player, and waits for its draw.
    void fill(const QUrl &url, const QString &game, quint64 nido, quint64 canasta, const QString &label, quint64 ronda)
    {
        for (int i = 1; i <= 9; ++i)
            enter(url, game, GamePlayer::fromLabel(QStringLiteral("%1 %2").arg(label).arg(i)), nido, canasta);
        QTRY_VERIFY_WITH_TIMEOUT(callGame(url, game, QStringLiteral("estadoRonda"), ronda)[3].toBool(), 60'000);
    }

    // One player's 60 payments and 50 rounds on a chain of its own that mines at once, its
    // genesis at `primerBloque`: 20 payments in each nest; a round in each of the 30
    // baskets; a week later 20 of them voided by their deadline and their baskets entered
    // again. The same history whatever the first block. The game's address.
    static QString historiaLarga(AnvilNode &node, const GamePlayer &player)
    {
        eth::ChainClient client(node.url());
        devnet::Deployer deployer(&client, {10ms, 60s});
        const QString game = test::waitFor(deployer.deploy(false), 120'000).game;
        devnet::GameTransactions tx(&client, devnet::gameContract(game), {10ms, 60s});
        const GamePlayer voider = GamePlayer::fromLabel(QStringLiteral("history long voider"));
        for (const GamePlayer *p : {&player, &voider})
            test::waitFor(devnet::FundingWatcher::addBalance(&client, p->address(), devnet::FundingWatcher::bnbToWei(10)));
        QHash<quint64, QList<QByteArray>> hashes;
        for (quint64 nido = 1; nido <= 3; ++nido)
            for (int i = 0; i < 20; ++i)
                hashes[nido].append(test::waitFor(tx.pay(player, nido)));
        for (quint64 nido = 1; nido <= 3; ++nido)
            for (quint64 canasta = 1; canasta <= 10; ++canasta)
                test::waitFor(tx.enter(player, hashes[nido].takeFirst(), nido, canasta));
        test::waitFor(client.request(QStringLiteral("evm_increaseTime"), QJsonArray{7 * 24 * 3600 + 60}));
        test::waitFor(client.request(QStringLiteral("evm_mine"), QJsonArray{}));
        const eth::ContractHandle contract = devnet::gameContract(game);
        for (quint64 ronda = 1; ronda <= 20; ++ronda)
            test::waitFor(tx.send(voider.key(), game, contract.encodeCall(u"anularRonda", {eth::AbiValue::fromUint(ronda)})));
        for (quint64 nido = 1; nido <= 2; ++nido)
            for (quint64 canasta = 1; canasta <= 10; ++canasta)
                test::waitFor(tx.enter(player, hashes[nido].takeFirst(), nido, canasta));
        finalize(node.url());
        return game;
    }

    // A first read of the long history from an empty cache, through a counting proxy.
    struct Lectura
    {
        QHash<QString, int> cuenta;
        qint64 ms = 0;
        QList<Fila> filas;
        QList<HashPagado> hashes;
    };
    static Lectura leerHistoria(const QUrl &url, const QString &game, const GamePlayer &player)
    {
        RpcProxy proxy(url);
        if (!proxy.listen())
            return {};
        QTemporaryDir folder;
        eth::ChainClient client(proxy.url());
        const auto quorum = test::oneNodeQuorum(proxy.url());
        yemaro::HistoryScanner scanner(&client, quorum.get(), devnet::gameContract(game), player.address(), 0,
                                       std::make_unique<yemaro::HistoryCache>(folder.path(), 56, game, player.address()));
        QElapsedTimer reloj;
        reloj.start();
        Lectura lectura;
        lectura.filas = test::waitFor(scanner.leer(), 300'000);
        lectura.ms = reloj.elapsed();
        lectura.cuenta = porFuncion(proxy.calls);
        lectura.hashes = scanner.hashes();
        return lectura;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QDir(yemaro::HistoryCache::defaultFolder()).removeRecursively();
        m_abi = yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json"));
        QVERIFY(!m_abi.isEmpty());
        const quint16 port = AnvilNode::freePort();
        m_runner = std::make_unique<devnet::DevnetRunner>(quickDevnet(port, false, false));
        m_game = test::waitFor(m_runner->start(), 120'000);
        m_url = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
    }

    void cleanupTestCase()
    {
        m_runner.reset();
    }

    void theHistoryIsTheChainsRowByRow()
    {
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("history player"));
        const Entry primera = enter(m_url, m_game, player, 1, 1);
        fill(m_url, m_game, 1, 1, QStringLiteral("history first round"), primera.ronda);
        const Entry segunda = enter(m_url, m_game, player, 1, 2);
        fill(m_url, m_game, 1, 2, QStringLiteral("history second round"), segunda.ronda);
        const Entry esperando = enter(m_url, m_game, player, 2, 1);
        finalize(m_url);

        RpcProxy proxy(m_url);
        QVERIFY(proxy.listen());
        QTemporaryDir folder;
        auto screen = open(proxy.url(), m_game, player.address(), folder.path());
        MisSorteosScreenState &state = *screen->state;
        waitRead(state);
        QVERIFY2(state.aviso().isEmpty(), qPrintable(state.aviso()));

        const QList<Fila> filas = state.sorteos()->filas();
        QCOMPARE(filas.size(), 3);
        QCOMPARE(mostrado(filas), mostrado(chainRows(m_url, m_game, player.address())));
        QCOMPARE(filas[0].entrada.ronda, esperando.ronda);
        QCOMPARE(filas[0].estado, Estado::Esperando);
        QCOMPARE(filas[0].jugadores, 1);
        QVERIFY(filas[0].entrada.bloque >= esperando.block);
        QCOMPARE(filas[2].entrada.ronda, primera.ronda);
        // The date: when the round filled.
        QVERIFY(filas[2].entrada.tiempo > 0);
        QVERIFY(filas[0].entrada.tiempo > 0);
        QVERIFY(filas[1].final && filas[2].final && !filas[0].final);
        // The stake, and no log asked for any of it.
        QCOMPARE(eth::toDecimal(filas[0].apuesta), QStringLiteral("20000000000000000"));
        QCOMPARE(eth::toDecimal(filas[2].apuesta), QStringLiteral("10000000000000000"));
        QCOMPARE(proxy.counts.value("eth_getLogs"), 0);
        QCOMPARE(proxy.counts.value("eth_newFilter"), 0);
        // Paid: the three entries' hashes.
        QCOMPARE(state.totalPagado(), QStringLiteral("0.04 BNB"));
        QVERIFY(!enCurso(filas[1].estado) && !enCurso(filas[2].estado));
        // No explorer on the devnet: no link.
        QCOMPARE(state.sorteos()->data(state.sorteos()->index(0), yemaro::HistoryListModel::EnlaceRole).toString(), QString());

        // A tap on a finished round does nothing; on the waiting one it opens its draw.
        state.abrirSorteo(2);
        QCOMPARE(screen->navigation.top(), QStringLiteral("HomeScreen"));
        state.abrirSorteo(0);
        QCOMPARE(screen->navigation.top(), QStringLiteral("Incubadora"));
        QCOMPARE(screen->navigation.stack.last().params.value("ronda").toLongLong(), qint64(esperando.ronda));

        // A later read: the index from where the last one ended, the rounds not final, and
        // the payments that can still change; nothing of the two drawn rounds.
        const Entry otra = enter(m_url, m_game, player, 2, 2);
        finalize(m_url);
        proxy.resetCounts();
        test::waitFor(state.actualizar());
        QVERIFY(state.aviso().isEmpty());
        const QHash<QString, int> cuenta = porFuncion(proxy.calls);
        QCOMPARE(cuenta.value("eth_getLogs"), 0);
        QCOMPARE(cuenta.value("eth_call ganadorDeRonda"), 0);
        QCOMPARE(cuenta.value("eth_call rondasDeJugador"), 1);
        // The waiting round and the new one.
        QCOMPARE(cuenta.value("eth_call estadoRonda"), 2);
        QCOMPARE(state.sorteos()->filas().size(), 4);
        QCOMPARE(state.sorteos()->filas()[0].entrada.ronda, otra.ronda);
        QCOMPARE(mostrado(state.sorteos()->filas()), mostrado(chainRows(m_url, m_game, player.address())));
        const QList<Fila> antes = state.sorteos()->filas();
        const QString archivo = state.scanner()->cache()->filePath();
        screen.reset();

        // After a restart: the start-up line finds the newest waiting round, and "Ver sorteo"
        // opens its incubator with the entry's own values.
        {
            yemaro::testing::ScriptedNavigation navigation;
            yemaro::AppServices services;
            services.navigation = &navigation;
            yemaro::SorteoEnCurso linea(services, fastTimings());
            QVERIFY(!linea.visible());
            yemaro::SorteoEnCurso::Origen origen{m_url.toString(), m_game, m_abi, player.address(), 31337, 0, folder.path()};
            test::waitFor(linea.buscar(origen));
            QVERIFY(linea.visible());
            QCOMPARE(linea.texto(), QStringLiteral("Tienes un sorteo en curso: Nido 2 - Canasta 2"));
            linea.ver();
            QCOMPARE(navigation.top(), QStringLiteral("Incubadora"));
            const QVariantMap p = navigation.stack.last().params;
            QCOMPARE(p.value("nido").toInt(), 2);
            QCOMPARE(p.value("canasta").toInt(), 2);
            QCOMPARE(p.value("ronda").toLongLong(), qint64(otra.ronda));
            QCOMPARE(p.value("numeroDeJugador").toLongLong(), qint64(otra.numero));
            // No result of the open round comes before the block it was seen open at.
            QVERIFY(p.value("bloqueEntrada").toLongLong() >= qint64(otra.block));
            QCOMPARE(p.value("publicAddress").toString(), player.address().toLower());
            QCOMPARE(p.value("contractAddress").toString(), m_game.toLower());
            QCOMPARE(p.value("rpcUrl").toString(), m_url.toString());
        }

        // A corrupt cache: rebuilt from the contract's indexes, the same rows.
        {
            QFile file(archivo);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(QByteArray(4096, '\x5a'));
        }
        auto again = open(m_url, m_game, player.address(), folder.path());
        waitRead(*again->state);
        QVERIFY(again->state->scanner()->cache()->rebuilt());
        QCOMPARE(mostrado(again->state->sorteos()->filas()), mostrado(antes));
    }

    // The built-in public endpoints refuse every log query: the history does not need one.
    void aNodeThatRefusesLogsListsTheRounds()
    {
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("history player without logs"));
        const Entry primera = enter(m_url, m_game, player, 3, 4);
        fill(m_url, m_game, 3, 4, QStringLiteral("history without logs round"), primera.ronda);
        const Entry esperando = enter(m_url, m_game, player, 3, 5);
        finalize(m_url);

        devnet::FaultProxy::Options options;
        options.upstream = m_url;
        options.faults = QStringLiteral("logs-limit@100%");
        devnet::FaultProxy proxy(options);
        test::waitFor(proxy.start());
        QTemporaryDir folder;
        auto screen = open(proxy.url(), m_game, player.address(), folder.path());
        waitRead(*screen->state);
        const QJsonObject counts = test::rpcfaultCounts(proxy.url());
        proxy.stop();

        QVERIFY2(screen->state->aviso().isEmpty(), qPrintable(screen->state->aviso()));
        const QList<Fila> filas = screen->state->sorteos()->filas();
        QCOMPARE(filas.size(), 2);
        QCOMPARE(filas[0].entrada.ronda, esperando.ronda);
        QCOMPARE(filas[1].entrada.ronda, primera.ronda);
        QCOMPARE(mostrado(filas), mostrado(chainRows(m_url, m_game, player.address())));
        QCOMPARE(counts.value("requests").toObject().value("eth_getLogs").toInt(), 0);
    }

    // 50 rounds and 60 payments: the first read's requests and time, the same wallet read
    // again with the head further on, and on a chain whose history starts a million blocks
    // later. The counts must be equal: the cost follows the wallet, not the chain's age.
    // Then a read broken part-way goes on from where it stopped, and leaving the screen
    // stops the read.
    void aLongHistoryCostsTheSameWhateverTheChainsAge()
    {
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("history long player"));
        AnvilNode joven;
        QVERIFY2(joven.start(), qPrintable(joven.errorString()));
        QElapsedTimer reloj;
        reloj.start();
        const QString game = historiaLarga(joven, player);
        qInfo() << "the long history played in" << reloj.elapsed() << "ms";

        const Lectura primera = leerHistoria(joven.url(), game, player);
        QCOMPARE(primera.filas.size(), 50);
        QCOMPARE(primera.hashes.size(), 60);
        QCOMPARE(std::count_if(primera.filas.cbegin(), primera.filas.cend(), [](const Fila &f) { return f.estado == Estado::Anulado; }), 20);
        QCOMPARE(std::count_if(primera.hashes.cbegin(), primera.hashes.cend(),
                               [](const HashPagado &h) { return h.estado == EstadoHash::SinUsar; }), 30);
        QCOMPARE(primera.cuenta.value("eth_getLogs"), 0);
        qInfo().noquote() << QStringLiteral("first read of 50 rounds and 60 hashes, head %1: %2, %3 ms")
                                 .arg(test::waitFor(eth::ChainClient(joven.url()).blockNumber()))
                                 .arg(enTexto(primera.cuenta)).arg(primera.ms);

        // Through a node that plays BNB Smart Chain's public endpoints: logs refused, 150 ms a
        // request.
        {
            devnet::FaultProxy::Options options;
            options.upstream = joven.url();
            options.faults = QStringLiteral("public");
            devnet::FaultProxy publico(options);
            test::waitFor(publico.start());
            const Lectura lectura = leerHistoria(publico.url(), game, player);
            publico.stop();
            QCOMPARE(lectura.filas.size(), 50);
            qInfo().noquote() << QStringLiteral("the same through the public profile: %1, %2 ms")
                                     .arg(enTexto(lectura.cuenta)).arg(lectura.ms);
        }

        // The same chain with its head further on. Mining here goes at about a hundred
        // blocks a second, so the million blocks are the next chain's.
        const quint64 minar = qEnvironmentVariableIsSet("YEMARO_HISTORY_MINE_BLOCKS")
                                  ? qEnvironmentVariable("YEMARO_HISTORY_MINE_BLOCKS").toULongLong()
                                  : 1'000;
        {
            eth::ChainClient client(joven.url());
            client.setRequestTimeout(std::chrono::hours(3));
            test::waitFor(client.request(QStringLiteral("anvil_mine"), QJsonArray{eth::toQuantity(minar)}), 3 * 3'600'000);
        }
        const Lectura despues = leerHistoria(joven.url(), game, player);
        qInfo().noquote() << QStringLiteral("the same after anvil_mine of %1 blocks: %2, %3 ms")
                                 .arg(minar).arg(enTexto(despues.cuenta)).arg(despues.ms);
        QCOMPARE(despues.cuenta, primera.cuenta);
        QCOMPARE(despues.filas.size(), 50);

        // A read that breaks part-way, at the 20th round state: what it read stays, and the
        // next read asks neither for the index pages nor for the rounds already final.
        {
            RpcProxy proxy(joven.url());
            QVERIFY(proxy.listen());
            int estados = 0;
            proxy.answer = [&](const QByteArray &method) -> std::optional<QJsonValue> {
                if (method != "eth_call")
                    return std::nullopt;
                const QString data = proxy.calls.last().value("params").toArray().at(0).toObject().value("data").toString();
                const QByteArray selector = devnet::gameContract(game).function(u"estadoRonda").selector();
                if (eth::fromHex(data).left(4) == selector && ++estados == 20)
                    return QJsonValue(QStringLiteral("0x"));   // no outputs: the read cannot go on
                return std::nullopt;
            };
            QTemporaryDir folder;
            eth::ChainClient client(proxy.url());
            const auto quorum = test::oneNodeQuorum(proxy.url());
            auto cache = [&] { return std::make_unique<yemaro::HistoryCache>(folder.path(), 56, game, player.address()); };
            {
                yemaro::HistoryScanner scanner(&client, quorum.get(), devnet::gameContract(game), player.address(), 0,
                                               cache());
                bool fallo = false;
                try {
                    test::waitFor(scanner.leer());
                } catch (const std::exception &) {
                    fallo = true;
                }
                QVERIFY(fallo);
                // The rounds described before the break.
                QCOMPARE(scanner.filas().size(), 19);
            }
            proxy.resetCounts();
            yemaro::HistoryScanner scanner(&client, quorum.get(), devnet::gameContract(game), player.address(), 0, cache());
            // The rows read before the break show before the node answers.
            const QList<Fila> guardadas = scanner.filas();
            QCOMPARE(guardadas.size(), 19);
            QVERIFY(std::all_of(guardadas.cbegin(), guardadas.cend(), [](const Fila &f) { return f.final; }));
            const QList<Fila> filas = test::waitFor(scanner.leer());
            const QHash<QString, int> cuenta = porFuncion(proxy.calls);
            qInfo().noquote() << QStringLiteral("the read after the break: %1").arg(enTexto(cuenta));
            // The index's end is its total: every place is known, no page is asked.
            QCOMPARE(cuenta.value("eth_call totalRondasDeJugador"), 1);
            QCOMPARE(cuenta.value("eth_call rondasDeJugador"), 0);
            // The 19 voided rounds read before the break are final: 31 rounds are left.
            QCOMPARE(cuenta.value("eth_call estadoRonda"), 31);
            QCOMPARE(mostrado(filas), mostrado(primera.filas));

            // A read with nothing new: the indexes' totals, the 30 open rounds, the unused hashes.
            proxy.resetCounts();
            test::waitFor(scanner.leer());
            const QHash<QString, int> otra = porFuncion(proxy.calls);
            qInfo().noquote() << QStringLiteral("a later read with nothing new: %1").arg(enTexto(otra));
            QCOMPARE(otra.value("eth_call estadoRonda"), 30);
            QCOMPARE(otra.value("eth_call anulacionDeRonda"), 0);
            QCOMPARE(otra.value("eth_call totalRondasDeJugador"), 1);
            QCOMPARE(otra.value("eth_call rondasDeJugador"), 0);
        }

        // Leaving the screen in the middle of its first read: nothing asked after it is gone.
        {
            RpcProxy proxy(joven.url());
            QVERIFY(proxy.listen());
            QTemporaryDir folder;
            std::unique_ptr<Screen> screen;
            bool ido = false;
            proxy.onRequest = [&](const QByteArray &) {
                if (proxy.calls.size() == 10)
                    QTimer::singleShot(0, this, [&] {
                        screen.reset();
                        ido = true;
                    });
            };
            screen = open(proxy.url(), game, player.address(), folder.path());
            QTRY_VERIFY_WITH_TIMEOUT(ido, 20'000);
            // The requests sent just before, a few rounds' at a time, may still be on their way.
            QTest::qWait(300);
            const qsizetype alIrse = proxy.calls.size();
            QVERIFY2(alIrse <= 10 + yemaro::HistoryScanner::kLecturasALaVez, qPrintable(QString::number(alIrse)));
            QTest::qWait(1'000);
            QCOMPARE(proxy.calls.size(), alIrse);
        }

        // A chain whose history began a million blocks later.
        QTemporaryDir genesisFolder;
        const QString genesis = genesisFolder.filePath(QStringLiteral("genesis.json"));
        {
            QFile file(genesis);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QJsonObject config{{"chainId", 56}, {"homesteadBlock", 0}, {"eip150Block", 0}, {"eip155Block", 0},
                                     {"eip158Block", 0}, {"byzantiumBlock", 0}, {"constantinopleBlock", 0},
                                     {"petersburgBlock", 0}, {"istanbulBlock", 0}, {"berlinBlock", 0},
                                     {"londonBlock", 0}, {"shanghaiTime", 0}, {"cancunTime", 0}};
            file.write(QJsonDocument(QJsonObject{{"config", config},
                                                 {"number", eth::toQuantity(quint64(1'000'000))},
                                                 {"timestamp", eth::toQuantity(quint64(QDateTime::currentSecsSinceEpoch()))},
                                                 {"gasLimit", "0x1c9c380"},
                                                 {"difficulty", "0x0"},
                                                 {"alloc", QJsonObject()}})
                           .toJson());
        }
        AnvilNode viejo({QStringLiteral("--init"), genesis});
        QVERIFY2(viejo.start(), qPrintable(viejo.errorString()));
        QCOMPARE(historiaLarga(viejo, player), game);
        const Lectura vieja = leerHistoria(viejo.url(), game, player);
        qInfo().noquote() << QStringLiteral("the same history a million blocks later, head %1: %2, %3 ms")
                                 .arg(test::waitFor(eth::ChainClient(viejo.url()).blockNumber()))
                                 .arg(enTexto(vieja.cuenta)).arg(vieja.ms);
        QCOMPARE(vieja.cuenta, primera.cuenta);
        QCOMPARE(vieja.filas.size(), 50);
    }

    // The window closed after an entry and the program started again: the nest screen's
    // state, made anew over the stored wallet, shows the start-up line and "Ver sorteo"
    // opens the incubator for the entry.
    void theNestScreenResumesADrawAfterARestart()
    {
        const yemaro::wallet::WalletRecord record = test::knownWallet();
        const GamePlayer player(yemaro::wallet::walletKeyOfMnemonic(record.mnemonic), QStringLiteral("history resumed player"));
        QCOMPARE(player.address().toLower(), record.publicAddress.toLower());
        const Entry entrada = enter(m_url, m_game, player, 3, 2);

        yemaro::AppContext::timings<yemaro::HistoryTimings>() = fastTimings();
        for (int arranque = 1; arranque <= 2; ++arranque) {
            NestFixture fixture;
            const QString rpcUrl = fixture.walletOn(record, m_url);

            auto state = std::make_unique<yemaro::NidoScreenState>(fixture.services(), fixture.timings);
            state->start();
            QTRY_VERIFY_WITH_TIMEOUT(state->sorteoEnCurso()->visible(), 60'000);
            QCOMPARE(state->sorteoEnCurso()->texto(), QStringLiteral("Tienes un sorteo en curso: Nido 3 - Canasta 2"));
            state->sorteoEnCurso()->ver();
            QCOMPARE(fixture.navigation.top(), QStringLiteral("Incubadora"));
            const QVariantMap p = fixture.navigation.stack.last().params;
            QCOMPARE(p.value("nido").toInt(), 3);
            QCOMPARE(p.value("canasta").toInt(), 2);
            QCOMPARE(p.value("ronda").toLongLong(), qint64(entrada.ronda));
            QCOMPARE(p.value("numeroDeJugador").toLongLong(), qint64(entrada.numero));
            QVERIFY(p.value("bloqueEntrada").toLongLong() >= qint64(entrada.block));
            QCOMPARE(p.value("publicAddress").toString(), record.publicAddress.toLower());
            QCOMPARE(p.value("contractAddress").toString(), m_game.toLower());
            QCOMPARE(p.value("contractAbi").toString(), m_abi);
            QCOMPARE(p.value("rpcUrl").toString(), rpcUrl);
        }
    }

    // An amount the contract could not deliver shows with "Retirar", which sends it to the
    // player; the row goes once nothing is owed.
    void aCreditedAmountIsWithdrawnFromTheScreen()
    {
        const yemaro::wallet::WalletRecord wallet = test::knownWallet();
        eth::ChainClient client(m_url);
        test::waitFor(devnet::FundingWatcher::addBalance(&client, wallet.publicAddress, devnet::FundingWatcher::bnbToWei(1)));
        const eth::Uint256 credit(50'000'000'000'000'000ull);
        test::waitFor(devnet::PlayerCredit::credit(&client, m_game, wallet.publicAddress, credit));
        platform::MemorySecureStore store;
        test::storeWallet(store, wallet);

        QTemporaryDir folder;
        auto screen = open(m_url, m_game, wallet.publicAddress, folder.path(), &store);
        waitRead(*screen->state);
        QTRY_VERIFY(screen->state->acreditadoVisible());
        QVERIFY2(screen->state->acreditadoTexto().contains(QStringLiteral("0.05 BNB")),
                 qPrintable(screen->state->acreditadoTexto()));

        const eth::Uint256 before = test::waitFor(client.getBalance(wallet.publicAddress));
        screen->dialogs.answers = {true};
        test::waitFor(screen->state->retirar());
        QCOMPARE(screen->dialogs.shown.first().kind, QStringLiteral("confirm"));
        QTRY_VERIFY(!screen->state->acreditadoVisible());
        QVERIFY(test::waitFor(client.getBalance(wallet.publicAddress)) > before);
    }

    // "Reembolsar" of an unused hash: the contract credits its amount, which shows for
    // "Retirar", and the hash leaves the key chain's live list for its archive. Another
    // wallet's hash pasted into this key chain is refused by the contract: a clear message,
    // nothing archived.
    void anUnusedHashIsRefundedFromTheScreen()
    {
        const yemaro::wallet::WalletRecord wallet = test::knownWallet(
            QStringLiteral("letter advice cage absurd amount doctor acoustic avoid letter advice cage above"));
        const GamePlayer player(yemaro::wallet::walletKeyOfMnemonic(wallet.mnemonic), QStringLiteral("history refunding player"));
        const GamePlayer other = GamePlayer::fromLabel(QStringLiteral("history refund other payer"));
        eth::ChainClient client(m_url);
        devnet::GameTransactions tx(&client, devnet::gameContract(m_game), {50ms, 60s});
        for (const GamePlayer *payer : {&player, &other})
            test::waitFor(devnet::FundingWatcher::addBalance(&client, payer->address(), devnet::FundingWatcher::bnbToWei(1)));
        const QString own = eth::toHex(test::waitFor(tx.pay(player, 2)));
        const QString foreign = eth::toHex(test::waitFor(tx.pay(other, 2)));
        finalize(m_url);
        platform::MemorySecureStore store;
        test::storeWallet(store, wallet);
        store.entries().insert(yemaro::wallet::paymentHashesKey, yemaro::wallet::serializePaymentHashes({{2, {own, foreign}}}));

        QTemporaryDir folder;
        auto screen = open(m_url, m_game, wallet.publicAddress, folder.path(), &store);
        MisSorteosScreenState &state = *screen->state;
        waitRead(state);
        QCOMPARE(shownHashes(state), (QStringList{QStringLiteral("2 ") + own, QStringLiteral("2 ") + foreign}));
        QVERIFY(!state.acreditadoVisible());

        const QString before = store.entries().value(yemaro::wallet::paymentHashesKey);
        screen->dialogs.answers = {true};
        test::waitFor(state.reembolsar(2, foreign));
        QCOMPARE(screen->dialogs.shown.last().title, QStringLiteral("Reembolsar Hash"));
        QCOMPARE(screen->dialogs.shown.last().text, QStringLiteral("⚠️ Este Hash no pertenece a esta billetera."));
        QCOMPARE(store.entries().value(yemaro::wallet::paymentHashesKey), before);
        QVERIFY(!store.entries().contains(QStringLiteral("paymentHashesArchive")));
        QVERIFY(!hashUsed(m_url, m_game, foreign));

        screen->dialogs.shown.clear();
        screen->dialogs.answers = {true};
        test::waitFor(state.reembolsar(2, own));
        QCOMPARE(screen->dialogs.shown.first().kind, QStringLiteral("confirm"));
        QVERIFY2(screen->dialogs.shown.first().text.contains(QStringLiteral("del Nido 2 (0.02 BNB)")),
                 qPrintable(screen->dialogs.shown.first().text));
        QCOMPARE(screen->dialogs.shown.last().title, QStringLiteral("Reembolso completado"));
        QVERIFY2(screen->dialogs.shown.last().text.contains(QStringLiteral("0.02 BNB")), qPrintable(screen->dialogs.shown.last().text));

        // The chain: the hash refunded, its amount credited to the player.
        QVERIFY(hashUsed(m_url, m_game, own));
        const eth::Uint256 credited =
            test::waitFor(client.callFunction(devnet::gameContract(m_game), QStringLiteral("saldoPendiente"),
                                              {eth::AbiValue::fromAddress(wallet.publicAddress)}))
                .value(0)
                .toUint();
        QCOMPARE(eth::toDecimal(credited), QStringLiteral("20000000000000000"));
        // The key chain: the foreign hash stays, the refunded one is in the archive.
        QCOMPARE(*yemaro::wallet::parsePaymentHashes(store.entries().value(yemaro::wallet::paymentHashesKey)),
                 (yemaro::wallet::PaymentHashes{{2, {foreign}}}));
        const QJsonArray archive =
            QJsonDocument::fromJson(store.entries().value(QStringLiteral("paymentHashesArchive")).toUtf8()).array();
        QCOMPARE(archive.size(), 1);
        QCOMPARE(archive.first().toObject().value("hash").toString(), own);
        QCOMPARE(archive.first().toObject().value("reason").toString(), QStringLiteral("reembolsado"));
        // The screen: the credit shows for "Retirar", the hash is gone.
        QTRY_VERIFY_WITH_TIMEOUT(state.acreditadoVisible(), 20'000);
        QVERIFY2(state.acreditadoTexto().contains(QStringLiteral("0.02 BNB")), qPrintable(state.acreditadoTexto()));
        waitRead(state);
        QTRY_COMPARE(shownHashes(state), QStringList{QStringLiteral("2 ") + foreign});

        // Its gas, against the refund's ceiling as the contract test holds the others.
        const eth::ContractHandle game = devnet::gameContract(m_game);
        eth::LogFilter filter = eth::LogFilter::forEvent(m_game, game.event(u"HashReembolsado").topic());
        filter.fromBlock = 0;
        const QList<eth::EventLog> refunds = test::waitFor(client.getLogs(filter));
        QCOMPARE(refunds.size(), 1);
        const auto receipt = test::waitFor(client.getTransactionReceipt(refunds.first().transactionHash));
        QVERIFY(receipt && receipt->succeeded());
        qInfo() << "reembolsarHash used" << eth::toDecimal(receipt->gasUsed) << "gas";
        QVERIFY2(2 * receipt->gasUsed <= yemaro::build::maxGasReembolsarHash, "reembolsarHash nears its ceiling");
    }

    void aRefundShowsWhatTheContractPaidBack()
    {
        const quint16 port = AnvilNode::freePort();
        devnet::DevnetRunner rejecting(quickDevnet(port, true, true));
        const QString game = test::waitFor(rejecting.start(), 120'000);
        const QUrl url(QStringLiteral("http://127.0.0.1:%1").arg(port));
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("history refunded player"));
        const Entry entrada = enter(url, game, player, 1, 1);
        QTRY_VERIFY_WITH_TIMEOUT(callGame(url, game, QStringLiteral("estadoRonda"), entrada.ronda)[3].toBool(), 90'000);
        finalize(url);

        QTemporaryDir folder;
        auto screen = open(url, game, player.address(), folder.path());
        waitRead(*screen->state);
        const QList<Fila> filas = screen->state->sorteos()->filas();
        QCOMPARE(filas.size(), 1);
        QCOMPARE(filas[0].estado, Estado::Reembolsado);
        QCOMPARE(mostrado(filas), mostrado(chainRows(url, game, player.address())));
        QCOMPARE(textoEstado(filas[0]), QStringLiteral("💸 Reembolso de 0.01 BNB"));
    }

    // A basket that never fills: seven days after its first entry anyone voids the round.
    // Its row shows it void, not waiting; the start-up line finds no draw in progress; and
    // the hash it held is offered again, from the contract's index of the wallet. Last: the
    // chain's clock moves a week.
    void aRoundVoidedByItsDeadlineShowsAsVoid()
    {
        const GamePlayer player = GamePlayer::fromLabel(QStringLiteral("history voided player"));
        const Entry entrada = enter(m_url, m_game, player, 3, 3);
        eth::ChainClient client(m_url);
        test::waitFor(client.request(QStringLiteral("evm_increaseTime"), QJsonArray{7 * 24 * 3600 + 60}));
        test::waitFor(client.request(QStringLiteral("evm_mine"), QJsonArray{}));
        const GamePlayer voider = GamePlayer::fromLabel(QStringLiteral("history voider"));
        test::waitFor(devnet::FundingWatcher::addBalance(&client, voider.address(), devnet::FundingWatcher::bnbToWei(1)));
        const eth::ContractHandle game = devnet::gameContract(m_game);
        devnet::GameTransactions tx(&client, game, {50ms, 60s});
        test::waitFor(tx.send(voider.key(), m_game, game.encodeCall(u"anularRonda", {eth::AbiValue::fromUint(entrada.ronda)})));
        finalize(m_url);

        // A key chain without this player's hashes: what is offered comes from the contract.
        platform::MemorySecureStore store;
        QTemporaryDir folder;
        auto screen = open(m_url, m_game, player.address(), folder.path(), &store);
        waitRead(*screen->state);
        const QList<Fila> filas = screen->state->sorteos()->filas();
        QCOMPARE(filas.size(), 1);
        QCOMPARE(filas[0].entrada.ronda, entrada.ronda);
        QCOMPARE(filas[0].estado, Estado::Anulado);
        QVERIFY(!enCurso(filas[0].estado));
        QCOMPARE(textoEstado(filas[0]),
                 QStringLiteral("🚫 Sorteo anulado: tu Hash quedó libre para entrar en otra canasta o reembolsarlo"));
        QCOMPARE(mostrado(filas), mostrado(chainRows(m_url, m_game, player.address())));
        QTRY_COMPARE(screen->state->hashes().size(), 1);
        const QVariantMap libre = screen->state->hashes().first().toMap();
        QCOMPARE(libre.value("nido").toInt(), 3);
        QVERIFY(!hashUsed(m_url, m_game, libre.value("hash").toString()));
        // A tap on the row opens nothing: the draw is over.
        screen->state->abrirSorteo(0);
        QCOMPARE(screen->navigation.top(), QStringLiteral("HomeScreen"));

        yemaro::AppServices services;
        yemaro::SorteoEnCurso linea(services, fastTimings());
        yemaro::SorteoEnCurso::Origen origen{m_url.toString(), m_game, m_abi, player.address(), 31337, 0, folder.path()};
        test::waitFor(linea.buscar(origen));
        QVERIFY(!linea.visible());
    }
};

QTEST_GUILESS_MAIN(TestHistoryDevnet)
#include "tst_history_devnet.moc"
