// "Mis sorteos" with a thousand cached entries in the real window: how long from the tap to
// the screen's first frame, and the longest frame while the list scrolls from top to bottom.
// Prints the figures; the node serves no read of the history, so what is measured is the
// cache and the list, not the network.

#include "../shell/AppWindow.h"

#include "FrameStallWatchdog.h"
#include "ScriptedHttpServer.h"

#include "records/HistoryCache.h"
#include "shell/Navigation.h"
#include "shell/ShellTexts.h"

#include "BuildSettings.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QStandardPaths>

using namespace yemaro::history;

namespace {

const QString kYo = QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8");
const QString kOtro = QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc");
constexpr int kEntradas = 1000;
constexpr quint64 kUltimoBloque = 5'000'000;

// A thousand finished rounds, every one final: won, lost and refunded in turn.
void llenarCache(const QString &folder, const QString &game)
{
    yemaro::HistoryCache cache(folder, quint64(yemaro::build::chainId), game, kYo);
    QVERIFY(cache.open());
    QList<RondaDelJugador> rondas;
    for (int i = 1; i <= kEntradas; ++i) {
        RondaDelJugador r;
        r.posicion = quint64(i - 1);
        // Entry numbers go as far as the contract's: 1 to 999.
        r.entrada = {quint64(i), 1 + i % 3, 1 + i % 10, quint64(1 + i % 999), quint64(1000 + i * 100), QString(),
                     1'700'000'000 + i * 60};
        EstadoRonda e;
        e.nido = r.entrada.nido;
        e.canasta = r.entrada.canasta;
        e.jugadores = plazas;
        e.sorteada = true;
        e.estado = i % 3 == 1 ? EstadoContrato::Anulada : EstadoContrato::Pagada;
        e.precio = eth::Uint256(10'000'000'000'000'000ULL);
        e.bloqueSolicitud = r.entrada.bloque;
        e.ganador = i % 3 == 0 ? kYo : kOtro;
        e.numeroGanador = i % 3 == 0 ? r.entrada.numero : 7;
        r.estado = e;
        r.final = true;
        rondas.append(r);
    }
    QVERIFY(cache.guardarRondas(rondas));
}

} // namespace

class TestMisSorteosBench : public QObject
{
    Q_OBJECT

    ScriptedHttpServer m_node;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(QStringLiteral("Yemaro bench"));
        // A node that knows its chain and nothing of the history: the rows are the cache's.
        m_node.setResponder([](const ScriptedHttpServer::Request &request) {
            const QJsonObject call = QJsonDocument::fromJson(request.body).object();
            const QString method = call.value("method").toString();
            QJsonObject reply{{"jsonrpc", "2.0"}, {"id", call.value("id")}};
            if (method == QLatin1String("eth_blockNumber"))
                reply.insert("result", eth::toQuantity(kUltimoBloque));
            else if (method == QLatin1String("eth_chainId"))
                reply.insert("result", eth::toQuantity(quint64(yemaro::build::chainId)));
            else
                reply.insert("error", QJsonObject{{"code", -32601}, {"message", "not here"}});
            ScriptedHttpServer::Response response;
            response.body = QJsonDocument(reply).toJson(QJsonDocument::Compact);
            return response;
        });
        QVERIFY(m_node.listen());
    }

    void firstFrameAndScrolling()
    {
        const QString game = yemaro::build::text(yemaro::build::gameContractAddress);
        const QString folder = yemaro::HistoryCache::defaultFolder();
        QDir(folder).removeRecursively();
        llenarCache(folder, game);

        AppWindow app;
        QVERIFY(app.start());
        QQuickWindow *window = app.window.get();
        QVERIFY(window);
        QTest::qWait(300);

        // How long the UI thread is kept from its event loop, from the tap through the scroll.
        FrameStallWatchdog watchdog;
        watchdog.start(QStringLiteral("push"));
        QElapsedTimer reloj;
        qint64 primerCuadro = -1;
        auto conexion = connect(window, &QQuickWindow::frameSwapped, this, [&] {
            if (primerCuadro < 0)
                primerCuadro = reloj.elapsed();
        });
        reloj.start();
        yemaro::AppContext::current().navigation->push(
            QStringLiteral("MisSorteosScreen"),
            {{"rpcUrl", m_node.url().toString()}, {"contractAddress", game},
             {"contractAbi", yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json"))}, {"publicAddress", kYo},
             {"userId", "u"}, {"userIdSignature", "0x"}, {"chainId", int(yemaro::build::chainId)}});
        const qint64 pushMs = reloj.elapsed();
        QTRY_VERIFY_WITH_TIMEOUT(primerCuadro >= 0, 5000);
        disconnect(conexion);
        QTRY_COMPARE_WITH_TIMEOUT(app.currentScreen(), QStringLiteral("MisSorteosScreen"), 5000);

        QQuickItem *lista = app.item("sorteosList");
        QVERIFY(lista);
        QTRY_COMPARE_WITH_TIMEOUT(lista->property("count").toInt(), kEntradas, 5000);

        // Top to bottom, a step per frame, as a steady drag would.
        watchdog.setScreen(QStringLiteral("scroll"));
        QList<qint64> cuadros;
        QElapsedTimer entreCuadros;
        entreCuadros.start();
        conexion = connect(window, &QQuickWindow::frameSwapped, this, [&] { cuadros.append(entreCuadros.restart()); });
        const qreal alto = lista->property("contentHeight").toReal();
        const qreal paso = 120;
        int pasos = 0;
        for (qreal y = 0; y < alto && pasos < 2000; y += paso, ++pasos) {
            lista->setProperty("contentY", y);
            window->requestUpdate();
            QTest::qWait(16);
        }
        disconnect(conexion);
        watchdog.stop();
        QVERIFY(!cuadros.isEmpty());
        cuadros.removeFirst();   // from the start of the scroll to its first frame
        const qint64 peor = cuadros.isEmpty() ? 0 : *std::max_element(cuadros.cbegin(), cuadros.cend());
        QList<qint64> orden = cuadros;
        std::sort(orden.begin(), orden.end());
        const qint64 p95 = orden.isEmpty() ? 0 : orden.at(std::min(orden.size() - 1, qsizetype(orden.size() * 0.95)));
        qInfo().noquote() << QStringLiteral("Mis sorteos, %1 cached entries: push %2 ms, first frame %3 ms after the tap; "
                                            "scroll %4 steps, %5 frames, longest frame interval %6 ms, p95 %7 ms")
                                 .arg(kEntradas).arg(pushMs).arg(primerCuadro).arg(pasos).arg(cuadros.size()).arg(peor).arg(p95);
        qInfo().noquote() << "UI thread kept from its event loop (lateness of a 16 ms timer):\n" + watchdog.report();
        QDir(folder).removeRecursively();
    }
};

QTEST_MAIN(TestMisSorteosBench)
#include "tst_mis_sorteos_bench.moc"
