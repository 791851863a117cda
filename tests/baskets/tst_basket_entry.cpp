// Entering a basket against a scripted node: the gas limit, every way a run can fail and
// the dialog it ends in, the steps a player can stop at, the start-up of the screen's
// state and what happens when the screen goes during a run.

#include "BasketFixture.h"
#include "ScriptedGameNode.h"

#include "AnvilNode.h"
#include "baskets/BasketEntry.h"
#include "baskets/EntryRules.h"
#include "eth/ChainClient.h"

#include <QSignalSpy>

using yemaro::CanastasScreenState;
using yemaro::testing::ScriptedDialogs;
using Action = ScriptedHttpServer::Action;
using Script = std::function<void(ScriptedGameNode &)>;

Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(ScriptedGameNode::Response)

namespace {

const QString kHash = QStringLiteral("0x") + QString(64, QLatin1Char('1'));

yemaro::wallet::WalletRecord testWallet()
{
    static const yemaro::wallet::WalletRecord wallet = yemaro::wallet::createWallet();
    return wallet;
}

ScriptedGameNode::Response html(int status, const QByteArray &body)
{
    return {Action::Reply, status, "text/html", body};
}

} // namespace

class TestBasketEntry : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedGameNode> node;
    std::unique_ptr<BasketFixture> fixture;

    std::unique_ptr<CanastasScreenState> open(const QString &hash = kHash, int nido = 1)
    {
        fixture->storeKey(testWallet());
        return fixture->open(BasketFixture::parametros(node->url().toString(), testWallet(), nido, hash));
    }

    ScriptedDialogs::Shown onlyMessage() const
    {
        const auto messages = fixture->messages();
        if (messages.size() != 1) {
            qWarning() << "messages shown:" << messages.size();
            return {};
        }
        return messages.first();
    }

private Q_SLOTS:
    void init()
    {
        node = std::make_unique<ScriptedGameNode>();
        QVERIFY(node->listen());
        fixture = std::make_unique<BasketFixture>();
    }
    void cleanup()
    {
        fixture.reset();
        node.reset();
    }

    // ---- Rules ------------------------------------------------------------------------

    void classification_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("socket");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("color");
        QTest::newRow("funds, any case") << "Insufficient Funds for gas * price + value" << false << "Saldo insuficiente" << "blue";
        QTest::newRow("funds before a refusal") << "insufficient funds; hash ya utilizado" << false << "Saldo insuficiente" << "blue";
        QTest::newRow("rate limit") << "Rate limit reached" << false << "RPC ocupado" << "blue";
        QTest::newRow("too many requests") << "Reply is not JSON (HTTP 429): Too Many Requests" << false << "RPC ocupado" << "blue";
        QTest::newRow("limit exceeded") << "JSON-RPC error -32000: limit exceeded" << false << "RPC ocupado" << "blue";
        QTest::newRow("-32005") << "JSON-RPC error -32005: slow down" << false << "RPC ocupado" << "blue";
        QTest::newRow("spent hash") << "execution reverted: Hash ya utilizado" << false << "Hash ya utilizado" << "blue";
        QTest::newRow("other nest") << "execution reverted: HASH NO CORRESPONDE AL NIDO" << false << "Hash incorrecto" << "blue";
        QTest::newRow("other wallet") << "execution reverted: Hash no pertenece al remitente" << false << "Hash no válido" << "blue";
        QTest::newRow("signature") << "execution reverted: Firma no validada" << false << "Firma no válida" << "blue";
        QTest::newRow("reset") << "Socket failure: Connection reset by peer" << true << "Problema de conexión:" << "blueAccent";
        QTest::newRow("closed") << "Connection closed before full header was received" << false << "Problema de conexión:" << "blueAccent";
        QTest::newRow("network") << "Network unreachable" << false << "Problema de conexión:" << "blueAccent";
        QTest::newRow("refused: the socket kind") << "Socket failure: Connection refused (127.0.0.1:1)" << true << "Problema de conexión:" << "blueAccent";
        QTest::newRow("socket after an earlier row") << "hash ya utilizado" << true << "Hash ya utilizado" << "blue";
        QTest::newRow("refused without the kind") << "Connection refused" << false << "Error en la operación" << "blue";
        QTest::newRow("reverted receipt") << "La transacción fue revertida en el contrato. Se cobró el gas, pero la entrada no fue registrada." << false << "Entrada no registrada" << "blue";
        QTest::newRow("no receipt") << "La transacción fue enviada, pero todavía no se pudo obtener su confirmación." << false << "Error en la operación" << "blue";
        QTest::newRow("nothing known") << "execution reverted" << false << "Error en la operación" << "blue";
    }

    void classification()
    {
        QFETCH(QString, text);
        QFETCH(bool, socket);
        QFETCH(QString, title);
        QFETCH(QString, color);
        const auto aviso = yemaro::baskets::clasificarErrorEntrada(text, socket);
        QCOMPARE(aviso.titulo, title);
        QCOMPARE(aviso.color, color);
        QVERIFY(!aviso.texto.isEmpty());
    }

    // The limit shows in the gas-balance dialog: with no balance and a gas price of
    // 10^13 wei, the needed amount is the limit × 10^-5 BNB, exact to the last unit.
    void gasLimit_data()
    {
        QTest::addColumn<ScriptedGameNode::Response>("estimate");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("amount");
        const auto gas = [](quint64 units) { return ScriptedGameNode::reply(ScriptedGameNode::resultBody(eth::toQuantity(units))); };
        const auto refused = [](int code, const char *message) {
            return ScriptedGameNode::reply(ScriptedGameNode::errorBody(code, QString::fromUtf8(message)));
        };
        const QString lowBalance = QStringLiteral("Saldo de gas insuficiente");
        QTest::newRow("below the floor") << gas(100'000) << lowBalance << "4.50000";
        QTest::newRow("twelve tenths on the floor") << gas(375'000) << lowBalance << "4.50000";
        QTest::newRow("just above") << gas(375'001) << lowBalance << "4.50001";
        QTest::newRow("rounded down") << gas(375'009) << lowBalance << "4.50010";
        QTest::newRow("far above") << gas(1'000'000) << lowBalance << "12.00000";
        QTest::newRow("other failure ignored") << refused(-32000, "gas required exceeds allowance (0)") << lowBalance << "4.50000";
        QTest::newRow("rate limit ignored") << refused(-32005, "limit exceeded") << lowBalance << "4.50000";
        QTest::newRow("not JSON ignored") << html(502, "Bad Gateway") << lowBalance << "4.50000";
        QTest::newRow("reverted") << refused(3, "execution reverted") << "Error en la operación" << "";
        QTest::newRow("reverted with reason") << refused(3, "execution reverted: Hash ya utilizado") << "Hash ya utilizado" << "";
        QTest::newRow("hash without revert") << refused(-32000, "Hash no corresponde al nido") << "Hash incorrecto" << "";
        QTest::newRow("firma, upper case") << refused(-32000, "FIRMA NO VALIDADA") << "Firma no válida" << "";
    }

    void gasLimit()
    {
        QFETCH(ScriptedGameNode::Response, estimate);
        QFETCH(QString, title);
        QFETCH(QString, amount);
        node->respond(QStringLiteral("eth_estimateGas"), estimate);
        node->result(QStringLiteral("eth_gasPrice"), eth::toQuantity(eth::Uint256(10'000'000'000'000ull)));
        node->result(QStringLiteral("eth_getBalance"), QStringLiteral("0x0"));
        auto state = open();
        fixture->dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(2));

        const auto message = onlyMessage();
        QCOMPARE(message.title, title);
        if (!amount.isEmpty()) {
            QCOMPARE(message.text, QStringLiteral("⛽ Necesitas al menos %1 BNB disponibles para cubrir el gas máximo de esta entrada.\n\nSi resultas ser el décimo participante, tu transacción activa el sorteo VRF y consume más gas. Tu Hash sigue disponible: agrega BNB y vuelve a intentar.").arg(amount));
        }
        QCOMPARE(node->count(QStringLiteral("eth_sendRawTransaction")), 0);
        // The estimate is the entry as the player would send it.
        const QJsonObject call = node->lastRequest(QStringLiteral("eth_estimateGas")).value("params").toArray().at(0).toObject();
        QCOMPARE(call.value("from").toString(), testWallet().publicAddress);
        QCOMPARE(call.value("to").toString(), node->game.address());
    }

    // ---- Failures ---------------------------------------------------------------------

    void failures_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("color");
        QTest::addColumn<bool>("sent");

        const QString busy = QStringLiteral("RPC ocupado");
        const QString connection = QStringLiteral("Problema de conexión:");
        QTest::newRow("rate limit error")
            << Script([](ScriptedGameNode &n) { n.error(QStringLiteral("obtenerJugadores"), -32005, QStringLiteral("limit exceeded")); })
            << false << busy << "blue" << false;
        QTest::newRow("rate limit page")
            << Script([](ScriptedGameNode &n) { n.respond(QStringLiteral("jugadoresEnCanasta"), html(429, "<html>Too Many Requests</html>")); })
            << false << busy << "blue" << false;
        QTest::newRow("reset during the reply")
            << Script([](ScriptedGameNode &n) {
                   n.respond(QStringLiteral("obtenerJugadores"),
                             ScriptedGameNode::Response{Action::ResetDuringBody, 200, "application/json",
                                                        ScriptedGameNode::resultBody(QString(400, QLatin1Char('0')))});
               })
            << false << connection << "blueAccent" << false;
        QTest::newRow("closed before the reply")
            << Script([](ScriptedGameNode &n) {
                   n.respond(QStringLiteral("eth_gasPrice"), ScriptedGameNode::Response{Action::CloseBeforeHeaders, 200, {}, {}});
               })
            << false << connection << "blueAccent" << false;
        QTest::newRow("connection refused") << Script([](ScriptedGameNode &) {}) << true << connection << "blueAccent" << false;
        QTest::newRow("funds at the send")
            << Script([](ScriptedGameNode &n) {
                   n.error(QStringLiteral("eth_sendRawTransaction"), -32000, QStringLiteral("insufficient funds for gas * price + value"));
               })
            << false << "Saldo insuficiente" << "blue" << true;
        QTest::newRow("reverted receipt") << Script([](ScriptedGameNode &n) { n.receipt(0); })
                                          << false << "Entrada no registrada" << "blue" << true;
        QTest::newRow("no receipt in time") << Script([](ScriptedGameNode &n) { n.receipt(std::nullopt); })
                                            << false << "Error en la operación" << "blue" << true;
        QTest::newRow("receipt request refused")
            << Script([](ScriptedGameNode &n) { n.error(QStringLiteral("eth_getTransactionReceipt"), -32005, QStringLiteral("rate limit")); })
            << false << busy << "blue" << true;
        QTest::newRow("no number in time")
            << Script([](ScriptedGameNode &n) { n.error(QStringLiteral("numeroDeJugador"), -32000, QStringLiteral("header not found")); })
            << false << "Información" << "blue" << true;
        QTest::newRow("empty number replies")
            << Script([](ScriptedGameNode &n) { n.result(QStringLiteral("numeroDeJugador"), QStringLiteral("0x")); })
            << false << "Información" << "blue" << true;
        QTest::newRow("unknown failure")
            << Script([](ScriptedGameNode &n) { n.respond(QStringLiteral("eth_getBalance"), html(500, "Internal Server Error")); })
            << false << "Error en la operación" << "blue" << false;
    }

    void failures()
    {
        QFETCH(Script, script);
        QFETCH(bool, closedPort);
        QFETCH(QString, title);
        QFETCH(QString, color);
        QFETCH(bool, sent);
        script(*node);
        fixture->storeKey(testWallet());
        const QString url = closedPort ? QStringLiteral("http://127.0.0.1:%1").arg(AnvilNode::freePort()) : node->url().toString();
        auto state = fixture->open(BasketFixture::parametros(url, testWallet(), 1, kHash));
        fixture->dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(6));

        const auto message = onlyMessage();
        QCOMPARE(message.title, title);
        QCOMPARE(message.properties.value("color").toString(), color);
        // Whatever was open is closed before the player reads why.
        QCOMPARE(message.progressOpen, 0);
        QCOMPARE(fixture->dialogs.openProgress, 0);
        QCOMPARE(node->count(QStringLiteral("eth_sendRawTransaction")), sent ? 1 : 0);
        QCOMPARE(fixture->navigation.top(), QStringLiteral("CanastasScreen"));
        if (QTest::currentDataTag() == QLatin1String("no receipt in time"))
            QVERIFY(node->count(QStringLiteral("eth_getTransactionReceipt")) >= 3);
        if (QTest::currentDataTag() == QLatin1String("receipt request refused"))
            QCOMPARE(node->count(QStringLiteral("eth_getTransactionReceipt")), 1);
        if (QTest::currentDataTag() == QLatin1String("no number in time")) {
            QCOMPARE(message.text, QStringLiteral("El número asignado no llegó. Reintenta, puede ser el Nodo, o verifica los Eventos del contrato a ver si ya lo recibiste."));
            QVERIFY(node->count(QStringLiteral("numeroDeJugador")) >= 3);
        }
    }

    // ---- The steps a run goes through --------------------------------------------------

    void successWithNumberZero()
    {
        node->call(QStringLiteral("numeroDeJugador"), {eth::AbiValue::fromUint(0)});
        auto state = open();
        fixture->dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(4));

        const auto &shown = fixture->dialogs.shown;
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[0].kind, QStringLiteral("progress"));
        QCOMPARE(shown[0].title, QStringLiteral("⏳ Verificando estado de Canasta..."));
        QCOMPARE(shown[0].text, QStringLiteral("Después de ver el estado, si vas a entrar espera unos 5 segundos para no saturar el Nodo."));
        QCOMPARE(shown[1].kind, QStringLiteral("confirm"));
        QCOMPARE(shown[1].title, QStringLiteral("Canasta 4"));
        QCOMPARE(shown[1].text, QStringLiteral("Participantes: 3/10\n¿Deseas entrar a esta canasta?"));
        QCOMPARE(shown[1].properties.value("confirmText").toString(), QStringLiteral("Entrar"));
        QCOMPARE(shown[1].properties.value("cancelText").toString(), QStringLiteral("Cancelar"));
        QCOMPARE(shown[1].progressOpen, 0);   // the status dialog went first
        QCOMPARE(shown[2].kind, QStringLiteral("progress"));
        QCOMPARE(shown[2].title, QStringLiteral("⏳ Procesando tu entrada..."));
        QCOMPARE(shown[2].text, QStringLiteral("La transacción está siendo enviada a la Blockchain. No cierres la aplicación."));
        QCOMPARE(fixture->dialogs.openProgress, 0);
        QCOMPARE(state->participantes(4), 3);

        // A number of 0 is a number: one call, and the incubator opens.
        QCOMPARE(node->count(QStringLiteral("numeroDeJugador")), 1);
        QCOMPARE(fixture->navigation.top(), QStringLiteral("Incubadora"));
        const QVariantMap params = fixture->navigation.stack.last().params;
        QCOMPARE(params.value("numeroDeJugador").toLongLong(), 0);
        QCOMPARE(params.value("bloqueEntrada").toLongLong(), qint64(ScriptedGameNode::kBlock));
        QCOMPARE(params.value("canasta").toInt(), 4);
        QCOMPARE(params.value("nido").toInt(), 1);
        QCOMPARE(params.value("publicAddress").toString(), testWallet().publicAddress);
        QCOMPARE(params.value("contractAddress").toString(), node->game.address());
        QCOMPARE(params.value("rpcUrl").toString(), node->url().toString());
        QCOMPARE(params.size(), 8);
    }

    void stopsWithoutSending_data()
    {
        QTest::addColumn<QVariantList>("answers");
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QString>("message");
        QTest::newRow("Cancelar") << QVariantList{false} << kHash << "";
        QTest::newRow("tap outside") << QVariantList{} << kHash << "";
        QTest::newRow("63 digits") << QVariantList{true} << kHash.chopped(1) << "Hash inválido";
        QTest::newRow("no 0x") << QVariantList{true} << kHash.mid(2) + QStringLiteral("11") << "Hash inválido";
        QTest::newRow("not hex") << QVariantList{true} << kHash.chopped(1) + QStringLiteral("g") << "Hash inválido";
    }

    void stopsWithoutSending()
    {
        QFETCH(QVariantList, answers);
        QFETCH(QString, hash);
        QFETCH(QString, message);
        auto state = open(hash);
        fixture->dialogs.answers = answers;
        test::waitFor(state->_entrarCanasta(9));
        // The fresh count stays on the tile; nothing was estimated or sent.
        QCOMPARE(state->participantes(9), 3);
        QCOMPARE(node->count(QStringLiteral("eth_estimateGas")), 0);
        QCOMPARE(node->count(QStringLiteral("eth_sendRawTransaction")), 0);
        const auto messages = fixture->messages();
        QCOMPARE(messages.size(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(messages.first().title, message);
            QCOMPARE(messages.first().text, QStringLiteral("⚠️ El Hash introducido no tiene un formato válido.\n\nDebes utilizar el HashPago generado por el contrato."));
            // Only after the player said yes.
            QCOMPARE(fixture->shownOf(QStringLiteral("confirm")).size(), 1);
        }
    }

    void hashIsTrimmed()
    {
        auto state = open(QStringLiteral("  ") + kHash + QStringLiteral("\n"));
        fixture->dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(1));
        QCOMPARE(fixture->navigation.top(), QStringLiteral("Incubadora"));
    }

    void emptyCountIsZero()
    {
        node->result(QStringLiteral("jugadoresEnCanasta"), QStringLiteral("0x"));
        node->result(QStringLiteral("obtenerJugadores"), QStringLiteral("0x"));
        auto state = open();
        test::waitFor(state->_entrarCanasta(5));
        const auto confirms = fixture->shownOf(QStringLiteral("confirm"));
        QCOMPARE(confirms.size(), 1);
        QVERIFY(confirms.first().text.startsWith(QStringLiteral("Participantes: 0/10")));
        QVERIFY(fixture->messages().isEmpty());
    }

    void missingKeyEndsInTheGenericDialog_data()
    {
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<QString>("failure");
        QTest::newRow("absent") << QString() << QString();
        QTest::newRow("empty") << QStringLiteral("") << QString();
        QTest::newRow("not a key") << QStringLiteral("0x1234") << QString();
        QTest::newRow("key chain locked") << QString() << QStringLiteral("El llavero está bloqueado");
    }

    void missingKeyEndsInTheGenericDialog()
    {
        QFETCH(QString, storedKey);
        QFETCH(QString, failure);
        if (!storedKey.isNull())
            fixture->store.entries().insert(QStringLiteral("privateKey"), storedKey);
        fixture->store.setFailure(failure);
        auto state = fixture->open(BasketFixture::parametros(node->url().toString(), testWallet(), 1, kHash), false);
        QTest::qWait(50);
        QVERIFY(!state->credentials());
        // Nothing is said until the player taps a basket.
        QVERIFY(fixture->dialogs.shown.isEmpty());
        fixture->dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(3));
        QCOMPARE(onlyMessage().title, QStringLiteral("Error en la operación"));
        QCOMPARE(node->count(QStringLiteral("eth_sendRawTransaction")), 0);
    }

    // ---- The screen going away -------------------------------------------------------

    void closingDuringTheRunSendsNothing()
    {
        fixture->timings.antesDeEnviar = 300ms;
        auto state = open();
        fixture->dialogs.answers = {true};
        bool finished = false;
        [](QCoro::Task<> run, bool &done) -> QCoro::Task<> {
            co_await std::move(run);
            done = true;
        }(state->_entrarCanasta(2), finished);
        QTRY_COMPARE(fixture->dialogs.openProgress, 1);
        QCOMPARE(fixture->dialogs.shown.last().title, QStringLiteral("⏳ Procesando tu entrada..."));
        state.reset();
        QTRY_VERIFY(finished);
        QCOMPARE(fixture->dialogs.openProgress, 0);
        QTest::qWait(400);
        QCOMPARE(node->count(QStringLiteral("eth_sendRawTransaction")), 0);
        QVERIFY(fixture->messages().isEmpty());
    }

    void closingDuringARequest()
    {
        node->respond(QStringLiteral("obtenerJugadores"), ScriptedGameNode::Response{Action::Hang, 200, {}, {}});
        auto state = open();
        bool finished = false;
        [](QCoro::Task<> run, bool &done) -> QCoro::Task<> {
            co_await std::move(run);
            done = true;
        }(state->_entrarCanasta(2), finished);
        QTRY_COMPARE(node->count(QStringLiteral("obtenerJugadores")), 1);
        state.reset();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 2000);
        QVERIFY(fixture->dialogs.shown.isEmpty());
    }

    // ---- Start-up, balance, notice, leaving --------------------------------------------

    void balance_data()
    {
        QTest::addColumn<QString>("wei");
        QTest::addColumn<QString>("shown");
        QTest::newRow("rounded to 4 decimals") << "0x1b69a93f1640000" << "Balance: 0.1235 BNB";   // 0.123456
        QTest::newRow("zero") << "0x0" << "Balance: 0.0000 BNB";
        QTest::newRow("large") << "0x21e19e0c9bab2400000" << "Balance: 10000.0000 BNB";
    }

    void balance()
    {
        QFETCH(QString, wei);
        QFETCH(QString, shown);
        node->respond(QStringLiteral("eth_getBalance"), ScriptedGameNode::Response{Action::Hang, 200, {}, {}});
        fixture->timings.balanceRefresh = 50ms;
        auto state = open();
        QCOMPARE(state->balanceText(), QStringLiteral("Balance: --"));
        node->result(QStringLiteral("eth_getBalance"), wei);
        QTRY_COMPARE(state->balanceText(), shown);
        const QJsonObject request = node->lastRequest(QStringLiteral("eth_getBalance"));
        QCOMPARE(request.value("params").toArray().at(0).toString(), testWallet().publicAddress);

        // A failed refresh leaves what was shown.
        const int before = node->count(QStringLiteral("eth_getBalance"));
        node->error(QStringLiteral("eth_getBalance"), -32005, QStringLiteral("limit exceeded"));
        QTRY_VERIFY(node->count(QStringLiteral("eth_getBalance")) >= before + 2);
        QCOMPARE(state->balanceText(), shown);
        QVERIFY(state->balanceRefreshActive());

        // Disposed: the timer is gone with the state.
        state.reset();
        const int atClose = node->count(QStringLiteral("eth_getBalance"));
        QTest::qWait(200);
        QCOMPARE(node->count(QStringLiteral("eth_getBalance")), atClose);
    }

    void startUpOrder()
    {
        fixture->storeKey(testWallet());
        fixture->store.entries().insert(QStringLiteral("noMostrarMensajeBienvenida"), QStringLiteral("true"));
        auto state = std::make_unique<CanastasScreenState>(fixture->services(),
                                                           BasketFixture::parametros(node->url().toString(), testWallet(), 2, kHash),
                                                           fixture->timings);
        QVERIFY(!state->ethClient());
        QVERIFY(!state->contract());
        state->start();
        // Client and contract exist before anything is waited for; the rest is under way.
        QVERIFY(state->ethClient());
        QCOMPARE(state->ethClient()->url(), node->url());
        QVERIFY(state->contract());
        QCOMPARE(state->contract()->address(), node->game.address());
        QVERIFY(state->balanceRefreshActive());
        QVERIFY(state->mostrarMensajeBienvenida());
        QTRY_COMPARE(node->count(QStringLiteral("eth_getBalance")), 1);
        QCOMPARE(state->canastas().size(), 10);
        // Then the key chain answers both reads.
        QTRY_VERIFY(!state->mostrarMensajeBienvenida());
        QTRY_VERIFY(state->credentials());
        QCOMPARE(state->credentials()->address(), testWallet().publicAddress);
    }

    void welcomeNotice_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("shownAfterRead");
        QTest::newRow("nothing stored") << QString() << true;
        QTest::newRow("true") << QStringLiteral("true") << false;
        QTest::newRow("TRUE is not true") << QStringLiteral("TRUE") << true;
        QTest::newRow("false") << QStringLiteral("false") << true;
    }

    void welcomeNotice()
    {
        QFETCH(QString, stored);
        QFETCH(bool, shownAfterRead);
        if (!stored.isNull())
            fixture->store.entries().insert(QStringLiteral("noMostrarMensajeBienvenida"), stored);
        auto state = std::make_unique<CanastasScreenState>(fixture->services(),
                                                           BasketFixture::parametros(node->url().toString(), testWallet(), 1, kHash),
                                                           fixture->timings);
        QSignalSpy read(state.get(), &CanastasScreenState::mensajeBienvenidaChanged);
        state->start();
        // Shown from the first frame until the preference is read.
        QVERIFY(state->mostrarMensajeBienvenida());
        QTRY_COMPARE(read.count(), 1);
        QCOMPARE(state->noVolverAMostrar(), !shownAfterRead);
        QCOMPARE(state->mostrarMensajeBienvenida(), shownAfterRead);
    }

    void entendido_data()
    {
        QTest::addColumn<QVariant>("tick");
        QTest::addColumn<bool>("written");
        QTest::newRow("ticked") << QVariant(true) << true;
        QTest::newRow("checked state") << QVariant(int(Qt::Checked)) << true;
        QTest::newRow("unticked") << QVariant(false) << false;
        QTest::newRow("undetermined") << QVariant(int(Qt::PartiallyChecked)) << false;
        QTest::newRow("nothing") << QVariant() << false;
    }

    void entendido()
    {
        QFETCH(QVariant, tick);
        QFETCH(bool, written);
        auto state = open();
        state->setNoVolverAMostrar(true);
        state->setNoVolverAMostrar(tick);
        test::waitFor(state->entendido());
        QVERIFY(!state->mostrarMensajeBienvenida());
        QCOMPARE(fixture->store.entries().value(QStringLiteral("noMostrarMensajeBienvenida")),
                 written ? QStringLiteral("true") : QString());
    }

    void storedTrueIsNeverCleared()
    {
        fixture->store.entries().insert(QStringLiteral("noMostrarMensajeBienvenida"), QStringLiteral("true"));
        auto state = open();
        QTRY_VERIFY(state->noVolverAMostrar());
        state->setNoVolverAMostrar(false);
        test::waitFor(state->entendido());
        QCOMPARE(fixture->store.entries().value(QStringLiteral("noMostrarMensajeBienvenida")), QStringLiteral("true"));
    }

    void failedPreferenceReadKeepsTheNotice()
    {
        fixture->storeKey(testWallet());
        fixture->store.setFailure(QStringLiteral("El llavero está bloqueado"));
        auto state = fixture->open(BasketFixture::parametros(node->url().toString(), testWallet(), 1, kHash), false);
        QTest::qWait(50);
        QVERIFY(state->mostrarMensajeBienvenida());
    }

    void leaving_data()
    {
        QTest::addColumn<QVariantList>("answers");
        QTest::addColumn<bool>("left");
        QTest::newRow("Salir") << QVariantList{true} << true;
        QTest::newRow("Cancelar") << QVariantList{false} << false;
        QTest::newRow("tap outside") << QVariantList{} << false;
    }

    void leaving()
    {
        QFETCH(QVariantList, answers);
        QFETCH(bool, left);
        auto state = open();
        const int depth = fixture->navigation.depth();
        fixture->dialogs.answers = answers;
        QCOMPARE(test::waitFor(fixture->navigation.back()), left);
        QCOMPARE(fixture->navigation.depth(), left ? depth - 1 : depth);
        const auto asked = fixture->shownOf(QStringLiteral("confirm"));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().title, QStringLiteral("¿Quieres salir?"));
        QCOMPARE(asked.first().text, QStringLiteral("Recuerda que puedes usar tu Hash más tarde si no eliminas la App ni tu billetera actual.\n\n"));
        QCOMPARE(asked.first().properties.value("confirmText").toString(), QStringLiteral("Salir"));
        QCOMPARE(asked.first().properties.value("cancelText").toString(), QStringLiteral("Cancelar"));
        QCOMPARE(state->hashPago(), kHash);
    }
};

QTEST_MAIN(TestBasketEntry)
#include "tst_basket_entry.moc"
