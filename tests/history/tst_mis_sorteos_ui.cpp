// "Mis sorteos" in the real window: a held-up round's row draws the calls its state allows,
// each a named button that reaches the screen's state, and none for a round that ended. The
// node serves no read of the history, so the rows are the cache's.

#include "../shell/AppWindow.h"

#include "ScriptedHttpServer.h"

#include "records/HistoryCache.h"
#include "shell/AppContext.h"
#include "shell/Navigation.h"
#include "shell/QmlDialogs.h"
#include "shell/ShellTexts.h"
#include "store/MemorySecureStore.h"

#include "BuildSettings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QStandardPaths>

using namespace yemaro::history;

namespace {

const QString kYo = QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8");

// The player's one round, in basket 3 of nest 1, as a read left it.
void guardarRonda(const QString &folder, const QString &game, EstadoContrato estado, bool anulable)
{
    yemaro::HistoryCache cache(folder, quint64(yemaro::build::chainId), game, kYo);
    QVERIFY(cache.open());
    RondaDelJugador r;
    r.entrada = {41, 1, 3, 427, 900, QString(), 1'700'000'000};
    EstadoRonda e;
    e.nido = 1;
    e.canasta = 3;
    e.jugadores = plazas;
    e.estado = estado;
    e.sorteada = estado == EstadoContrato::Pagada;
    e.ganador = e.sorteada ? QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc") : QString();
    e.numeroGanador = e.sorteada ? 7 : 0;
    e.precio = eth::Uint256(10'000'000'000'000'000ULL);
    e.bloqueSolicitud = estado == EstadoContrato::SinSolicitar ? 0 : 900;
    e.anulable = anulable;
    r.estado = e;
    r.final = yemaro::game::rondaTerminada(estado);
    QVERIFY(cache.guardarRondas({r}));
}

} // namespace

class TestMisSorteosUi : public QObject
{
    Q_OBJECT

    ScriptedHttpServer m_node;

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(QStringLiteral("Yemaro ui"));
        // A node that knows its chain and nothing else.
        m_node.setResponder([](const ScriptedHttpServer::Request &request) {
            const QJsonObject call = QJsonDocument::fromJson(request.body).object();
            QJsonObject reply{{"jsonrpc", "2.0"}, {"id", call.value("id")}};
            if (call.value("method").toString() == QLatin1String("eth_chainId"))
                reply.insert("result", eth::toQuantity(quint64(yemaro::build::chainId)));
            else
                reply.insert("error", QJsonObject{{"code", -32601}, {"message", "not here"}});
            ScriptedHttpServer::Response response;
            response.body = QJsonDocument(reply).toJson(QJsonDocument::Compact);
            return response;
        });
        QVERIFY(m_node.listen());
    }

    void aRowDrawsTheCallsItsRoundAllows_data()
    {
        QTest::addColumn<int>("estado");
        QTest::addColumn<bool>("anulable");
        QTest::addColumn<QStringList>("botones");   // accessible names, in order
        const QString canasta = QStringLiteral(": Nido 1 - Canasta 3");
        QTest::newRow("its draw not asked") << int(EstadoContrato::SinSolicitar) << false
                                            << QStringList{QStringLiteral("Pedir el sorteo") + canasta};
        QTest::newRow("its draw not asked, past its deadline")
            << int(EstadoContrato::SinSolicitar) << true
            << QStringList{QStringLiteral("Pedir el sorteo") + canasta, QStringLiteral("Anular ronda") + canasta};
        QTest::newRow("drawn, not paid") << int(EstadoContrato::PorLiquidar) << false
                                         << QStringList{QStringLiteral("Liquidar sorteo") + canasta};
        QTest::newRow("paid") << int(EstadoContrato::Pagada) << false << QStringList{};
    }

    void aRowDrawsTheCallsItsRoundAllows()
    {
        QFETCH(int, estado);
        QFETCH(bool, anulable);
        QFETCH(QStringList, botones);
        const QString game = yemaro::build::text(yemaro::build::gameContractAddress);
        const QString folder = yemaro::HistoryCache::defaultFolder();
        QDir(folder).removeRecursively();
        guardarRonda(folder, game, EstadoContrato(estado), anulable);

        AppWindow app;
        QVERIFY(app.start());
        // A key chain without a wallet.
        platform::MemorySecureStore store;
        yemaro::AppContext::current().secureStore = &store;
        yemaro::AppContext::current().navigation->push(
            QStringLiteral("MisSorteosScreen"),
            {{"rpcUrl", m_node.url().toString()}, {"contractAddress", game},
             {"contractAbi", yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json"))}, {"publicAddress", kYo},
             {"userId", "u"}, {"userIdSignature", "0x"}, {"chainId", int(yemaro::build::chainId)}});
        QTRY_COMPARE_WITH_TIMEOUT(app.currentScreen(), QStringLiteral("MisSorteosScreen"), 5000);
        // Pushed and its transition over: a tap during the slide lands where the row is not.
        QTRY_VERIFY_WITH_TIMEOUT(!app.stack()->property("busy").toBool(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(app.item("sorteosList")->property("count").toInt(), 1, 5000);
        QTRY_VERIFY(app.item("filaSorteo0"));

        // Named in the accessibility tree once the bridge has reached the accessibility bus.
        const QString fila = QStringLiteral("Nido 1 - Canasta 3. ")
                             + app.item("filaSorteo0")->property("estadoTexto").toString();
        QTRY_VERIFY_WITH_TIMEOUT(uidriver::findAccessible(app.window.get(), fila), 15000);
        for (const QString &nombre : {QStringLiteral("Pedir el sorteo"), QStringLiteral("Liquidar sorteo"),
                                      QStringLiteral("Anular ronda")}) {
            const QString accesible = nombre + QStringLiteral(": Nido 1 - Canasta 3");
            QTRY_COMPARE(uidriver::findAccessible(app.window.get(), accesible) != nullptr, botones.contains(accesible));
        }
        if (botones.isEmpty()) {
            QDir(folder).removeRecursively();
            return;
        }
        // The first button reaches the state: the call starts, and without a wallet on this
        // key chain it ends at once with a message.
        const QByteArray primero = "accionRonda"
                                   + QByteArray::number(botones.first().startsWith(QStringLiteral("Pedir"))
                                                            ? int(yemaro::chains::RoundCall::SolicitarSorteo)
                                                            : int(yemaro::chains::RoundCall::LiquidarSorteo));
        // Every dialog's text, in the order they open: one that comes and goes between two
        // polls, or opens behind the read that follows, is still seen.
        QStringList abiertos;
        auto *dialogos = qobject_cast<yemaro::QmlDialogs *>(yemaro::AppContext::current().dialogs.data());
        QVERIFY(dialogos);
        const QMetaObject::Connection anota = connect(dialogos, &yemaro::QmlDialogs::dialogOpened, this,
                                                      [&](QObject *dialogo) { abiertos << dialogo->property("text").toString(); });
        const auto suelta = qScopeGuard([&] { disconnect(anota); });
        // The row is drawn again when the screen's own read ends: pressed once it is there.
        QVERIFY(uidriver::waitFor([&] { return app.click(primero.constData()); }, 5000));
        QTRY_VERIFY_WITH_TIMEOUT(abiertos.contains(QStringLiteral("Billetera no inicializada")), 15000);
        QDir(folder).removeRecursively();
    }

    // "Volver a leer desde la blockchain" is named for the accessibility tree, waits while a
    // read runs, and pressed drops the rows the cache held: this node reads none back.
    void theRereadButtonDropsTheCachedRows()
    {
        const QString game = yemaro::build::text(yemaro::build::gameContractAddress);
        const QString folder = yemaro::HistoryCache::defaultFolder();
        QDir(folder).removeRecursively();
        guardarRonda(folder, game, EstadoContrato::Pagada, false);
        const auto limpia = qScopeGuard([&folder] { QDir(folder).removeRecursively(); });

        AppWindow app;
        QVERIFY(app.start());
        platform::MemorySecureStore store;
        yemaro::AppContext::current().secureStore = &store;
        yemaro::AppContext::current().navigation->push(
            QStringLiteral("MisSorteosScreen"),
            {{"rpcUrl", m_node.url().toString()}, {"contractAddress", game},
             {"contractAbi", yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json"))}, {"publicAddress", kYo},
             {"userId", "u"}, {"userIdSignature", "0x"}, {"chainId", int(yemaro::build::chainId)}});
        QTRY_COMPARE_WITH_TIMEOUT(app.currentScreen(), QStringLiteral("MisSorteosScreen"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!app.stack()->property("busy").toBool(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(app.item("sorteosList")->property("count").toInt(), 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(uidriver::findAccessible(app.window.get(), QStringLiteral("Volver a leer desde la blockchain")),
                                 15000);
        QQuickItem *boton = app.item("volverALeerButton");
        QVERIFY(boton);
        QObject *estado = app.item("MisSorteosScreen")->findChild<QObject *>(QStringLiteral("misSorteosState"));
        QVERIFY(estado);
        QTRY_VERIFY_WITH_TIMEOUT(!estado->property("cargando").toBool(), 15000);
        QVERIFY(boton->isEnabled());

        QVERIFY(app.click("volverALeerButton"));
        QTRY_COMPARE_WITH_TIMEOUT(app.item("sorteosList")->property("count").toInt(), 0, 5000);
    }
};

QTEST_MAIN(TestMisSorteosUi)
#include "tst_mis_sorteos_ui.moc"
