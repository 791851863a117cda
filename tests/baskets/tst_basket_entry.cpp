// Entering a basket against a scripted node: the gas limit, every way a run can fail and
// the dialog it ends in, the steps a player can stop at, the start-up of the screen's
// state and what happens when the screen goes during a run.

#include "BasketFixture.h"
#include "ScriptedGameNode.h"

#include "AnvilNode.h"
#include "baskets/BasketEntry.h"
#include "baskets/EntryRules.h"
#include "chain/ExpectedChain.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"

#include <QSignalSpy>

#include <array>

using yemaro::CanastasScreenState;
using yemaro::testing::ScriptedDialogs;
using Action = ScriptedHttpServer::Action;
using Script = std::function<void(ScriptedGameNode &)>;

// Test data columns are stored as QVariants, so both types must be known to Qt's meta-type system
// before addColumn and QFETCH can carry them. The declarations have to stand at global scope,
// ahead of the first use in the class below.
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(ScriptedGameNode::Response)

namespace {

// A well-formed payment hash: 0x and 64 hex digits, which is 32 bytes. It differs from
// ScriptedGameNode::kTxHash, which is all 'a', so a mix-up of the payment hash and the hash of the
// sent transaction shows in a comparison. The malformed hashes further down are cut from this one.
const QString kHash = QStringLiteral("0x") + QString(64, QLatin1Char('1'));

yemaro::wallet::WalletRecord testWallet()
{
    // Created once and then returned by copy. The parameters, the key put in the store and the
    // expected address come from separate calls, so they agree only if each call gives the same
    // wallet. Being local to the function, it is created at the first call and not before main.
    static const yemaro::wallet::WalletRecord wallet = yemaro::wallet::createWallet();
    return wallet;
}

// A reply that is a web page instead of JSON-RPC, so the client has only the HTTP status and the
// page's text to tell what went wrong.
ScriptedGameNode::Response html(int status, const QByteArray &body)
{
    return {Action::Reply, status, "text/html", body};
}

// The method answers these results in turn, the last one from then on.
void inTurn(ScriptedGameNode &node, const QString &method, const QStringList &results)
{
    // The counter is shared because the lambda is copied into a std::function: copies would
    // otherwise count separately. It lives as long as the answer does.
    auto next = std::make_shared<int>(0);
    node.respond(method, [next, results](const QJsonObject &) {
        // The index stops at the last result: with two results the requests get number 0, then 1,
        // then 1 again. The list must not be empty, because the index would then be -1.
        const QString value = results.at(std::min(*next, int(results.size()) - 1));
        ++*next;
        return ScriptedGameNode::reply(ScriptedGameNode::resultBody(value));
    });
}

// 1 000 000 000 wei. At the ceiling of 900 000 gas this makes the 0.0009 BNB that the first
// question names in the fee tests.
const QString kOneGwei = QStringLiteral("0x3b9aca00");
const QString kAboveTheCeiling = QStringLiteral("0x2540be401");   // 10 gwei and 1 wei
// The part of the question that stays the same when the fee changes. The 3 is the scripted node's
// default answer to jugadoresEnCanasta, and the tests append the fee line themselves.
const QString kQuestion = QStringLiteral("Participantes: 3/10\n¿Deseas entrar a esta canasta?\n");
const QString kNoNumber = QStringLiteral("El número asignado no llegó. Reintenta, puede ser el Nodo, o verifica los Eventos del contrato a ver si ya lo recibiste.");

} // namespace

// The fee lines and limits in the rows below are worked out for the default gas ceiling.
static_assert(yemaro::build::maxGasEntrarCanasta == 900'000, "rows assume the default basket-entry gas ceiling");

// Each test scripts the node's answers, opens a screen state on it, queues what the player will
// answer in the dialogs and runs _entrarCanasta to its end. It then checks three records: the
// dialogs shown, the navigation stack and the requests the node received. Functions ending in
// _data give the rows for the test of the same name, and every row gets a new node and fixture.
class TestBasketEntry : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedGameNode> node;
    // Holds the key store, dialogs and navigation that the state reaches through plain pointers. A
    // state must therefore be destroyed before the fixture, which holds here because each test
    // keeps its state in a local variable and the fixture goes in cleanup.
    std::unique_ptr<BasketFixture> fixture;

    // Opens the list for a player whose key is present. The key is stored before the state starts,
    // because the fixture then waits for the credentials to load and warns when they do not.
    std::unique_ptr<CanastasScreenState> open(const QString &hash = kHash, int nido = 1)
    {
        fixture->storeKey(testWallet());
        return fixture->open(BasketFixture::parametros(node->url().toString(), testWallet(), nido, hash));
    }

    // The one message a run ended in. With none or several it returns an empty entry, so the
    // caller's comparison of the title fails. QCOMPARE itself cannot be used here, since on
    // failure it returns without a value; the warning gives the count that the failed comparison
    // would not show.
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
        // The port is known only once the server listens, and url() is read when a state is
        // opened. A failure here keeps Qt Test from running the test function for this row.
        QVERIFY(node->listen());
        fixture = std::make_unique<BasketFixture>();
    }
    // Runs after each row, failed ones included, so stored keys, scripted answers and request
    // counts do not reach the next row. The two go in the reverse order of their creation.
    void cleanup()
    {
        fixture.reset();
        node.reset();
    }

    // ---- Rules ------------------------------------------------------------------------

    void classification_data()
    {
        // The second column is the flag passed along with the error text: whether the failure came
        // from the socket. The rows fix which of the two decides, and which text wins when several
        // match.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("socket");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("color");
        QTest::newRow("funds, any case") << "Insufficient Funds for gas * price + value" << false << "Saldo insuficiente" << "blue";
        // Holds two known phrases at once: the missing funds are reported, not the spent hash, so
        // the check for funds has to come first.
        QTest::newRow("funds before a refusal") << "insufficient funds; hash ya utilizado" << false << "Saldo insuficiente" << "blue";
        QTest::newRow("rate limit") << "Rate limit reached" << false << "RPC ocupado" << "blue";
        QTest::newRow("too many requests") << "Reply is not JSON (HTTP 429): Too Many Requests" << false << "RPC ocupado" << "blue";
        QTest::newRow("limit exceeded") << "JSON-RPC error -32000: limit exceeded" << false << "RPC ocupado" << "blue";
        // Recognised by the code alone, as the words "slow down" say nothing of a limit.
        QTest::newRow("-32005") << "JSON-RPC error -32005: slow down" << false << "RPC ocupado" << "blue";
        QTest::newRow("spent hash") << "execution reverted: Hash ya utilizado" << false << "Hash ya utilizado" << "blue";
        QTest::newRow("other nest") << "execution reverted: HASH NO CORRESPONDE AL NIDO" << false << "Hash incorrecto" << "blue";
        QTest::newRow("other wallet") << "execution reverted: Hash no pertenece al remitente" << false << "Hash no válido" << "blue";
        QTest::newRow("signature") << "execution reverted: Firma no validada" << false << "Firma no válida" << "blue";
        QTest::newRow("other price") << "execution reverted: Monto del hash distinto al de la ronda" << false << "Precio distinto" << "blue";
        // A recognised contract reason outranks the socket flag, so this is not reported as a
        // connection problem. The row "socket after an earlier row" checks the same for a spent
        // hash.
        QTest::newRow("other price, socket") << "monto del hash distinto al de la ronda" << true << "Precio distinto" << "blue";
        QTest::newRow("reset") << "Socket failure: Connection reset by peer" << true << "Problema de conexión:" << "blueAccent";
        // This text and the next one count as connection problems without the socket flag.
        // "Connection refused" does not: it needs the flag, as the two rows about a refused
        // connection show.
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
        // The wording is left open here; only an empty explanation fails.
        QVERIFY(!aviso.texto.isEmpty());
    }

    // The limit is the one signed: read back from the raw transaction the node received.
    // Refusals of the estimate, a limit above the ceiling and an estimate that never came
    // back end in their dialog instead, with nothing sent.
    void gasLimit_data()
    {
        // A limit of 0 marks a row in which nothing may be sent, and its title is the dialog
        // expected instead. Rows with a limit have an empty title, since a successful entry shows
        // no message.
        QTest::addColumn<ScriptedGameNode::Response>("estimate");
        QTest::addColumn<QString>("title");
        QTest::addColumn<quint64>("limit");
        const auto gas = [](quint64 units) { return ScriptedGameNode::reply(ScriptedGameNode::resultBody(eth::toQuantity(units))); };
        const auto refused = [](int code, const char *message) {
            return ScriptedGameNode::reply(ScriptedGameNode::errorBody(code, QString::fromUtf8(message)));
        };
        const QString notPrepared = QStringLiteral("Entrada no preparada");
        QTest::newRow("a tenth more") << gas(100'000) << "" << quint64(110'000);
        // A tenth more than 375 009 is 412 509.9, and the fraction is dropped. Rounding up would
        // sign 412 510.
        QTest::newRow("rounded down") << gas(375'009) << "" << quint64(412'509);
        // The largest estimate that passes: 818 182 and a tenth is 900 000.2, cut to 900 000,
        // which equals the ceiling. One unit more gives 900 001.3, cut to 900 001, and is refused
        // in the next row. The ceiling is thus compared with the raised limit and not with the
        // estimate.
        QTest::newRow("on the ceiling") << gas(818'182) << "" << quint64(900'000);
        QTest::newRow("above the ceiling") << gas(818'183) << "Comisión de red" << quint64(0);
        // 281 474 976 710 655 units: far beyond the ceiling, yet a valid quantity, so it must be
        // refused by the comparison and not as an unreadable reply.
        QTest::newRow("absurd estimate") << gas(0xffffffffffffull) << "Comisión de red" << quint64(0);
        QTest::newRow("timed out") << ScriptedGameNode::Response{Action::Hang, 200, {}, {}} << notPrepared << quint64(0);
        // An error that is no revert and holds no known reason says nothing about the entry
        // itself, so the player is told it could not be prepared. A plain revert, three rows down,
        // ends in the general error dialog instead.
        QTest::newRow("other failure") << refused(-32000, "gas required exceeds allowance (0)") << notPrepared << quint64(0);
        QTest::newRow("rate limit") << refused(-32005, "limit exceeded") << "RPC ocupado" << quint64(0);
        QTest::newRow("not JSON") << html(502, "Bad Gateway") << notPrepared << quint64(0);
        QTest::newRow("reverted") << refused(3, "execution reverted") << "Error en la operación" << quint64(0);
        QTest::newRow("reverted with reason") << refused(3, "execution reverted: Hash ya utilizado") << "Hash ya utilizado" << quint64(0);
        // The contract's reason is recognised even when the node leaves out "execution reverted"
        // and gives a general error code. The next row adds that upper case makes no difference.
        QTest::newRow("hash without revert") << refused(-32000, "Hash no corresponde al nido") << "Hash incorrecto" << quint64(0);
        QTest::newRow("firma, upper case") << refused(-32000, "FIRMA NO VALIDADA") << "Firma no válida" << quint64(0);
        QTest::newRow("other price") << refused(3, "execution reverted: Monto del hash distinto al de la ronda")
                                     << "Precio distinto" << quint64(0);
    }

    void gasLimit()
    {
        QFETCH(ScriptedGameNode::Response, estimate);
        QFETCH(QString, title);
        QFETCH(quint64, limit);
        // Replaces the default estimate before the state is opened; the other answers stay those
        // of a successful entry.
        node->respond(QStringLiteral("eth_estimateGas"), estimate);
        auto state = open();
        // A node that never answers the estimate is given up on well within the test.
        state->ethClient()->setRequestTimeout(std::chrono::seconds(2));
        // One yes, for the question about entering. The estimate is asked for after it, so the
        // rows that fail at the estimate use this answer too.
        fixture->dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(2));

        if (limit) {
            QVERIFY(fixture->messages().isEmpty());
            const auto sent = node->sent();
            QCOMPARE(sent.size(), 1);
            // Compares what was signed and not what the state meant to sign: the node keeps the
            // raw transaction and sent() decodes it.
            QCOMPARE(sent.first().gasLimit, eth::Uint256(limit));
            QCOMPARE(fixture->navigation.top(), QStringLiteral("Incubadora"));
        } else {
            const auto message = onlyMessage();
            QCOMPARE(message.title, title);
            if (title == QLatin1String("Comisión de red")) {
                QVERIFY2(message.text.startsWith(QStringLiteral("El nodo RPC calcula un gas anormalmente alto")), qPrintable(message.text));
                QCOMPARE(message.properties.value("color").toString(), QStringLiteral("blue"));
            }
            if (title == QLatin1String("Entrada no preparada"))
                QCOMPARE(message.text, QStringLiteral("⚠️ No se pudo preparar tu entrada porque el nodo RPC no respondió como se esperaba. No se envió nada y tu Hash sigue disponible.\n\n🔄 Espera unos segundos o cambia de RPC y vuelve a intentarlo."));
            // The entry's progress dialog was open when the estimate failed, so both must hold:
            // nothing reached the node, and no progress dialog is left over the message.
            QCOMPARE(node->count(QStringLiteral("eth_sendRawTransaction")), 0);
            QCOMPARE(fixture->dialogs.openProgress, 0);
        }
        // The estimate is the entry as the player would send it.
        const QJsonObject call = node->lastRequest(QStringLiteral("eth_estimateGas")).value("params").toArray().at(0).toObject();
        // The node records a request before it looks up the answer, so this also holds for the row
        // in which the estimate hangs. An estimate made for another sender could be refused, or
        // differ, for reasons that do not concern this player.
        QCOMPARE(call.value("from").toString(), testWallet().publicAddress);
        QCOMPARE(call.value("to").toString(), node->game.address());
    }

    // Short of gas: the amount is the signed limit times the price read for the send,
    // both within the ceilings.
    void shortOfGas_data()
    {
        QTest::addColumn<quint64>("estimate");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("amount");
        // 200 000 and a tenth is 220 000 gas; times 1 000 000 000 wei this is 220 000 000 000 000
        // wei, or 0.00022 BNB.
        QTest::newRow("1 gwei, a tenth more") << quint64(200'000) << "0x3b9aca00" << "0.00022";
        // The limit comes to 900 000 and the price is 10 000 000 000 wei, the highest accepted.
        // Their product is 0.009 BNB, written with five decimals as 0.00900.
        QTest::newRow("10 gwei, the ceiling's limit") << quint64(818'182) << "0x2540be400" << "0.00900";
    }

    void shortOfGas()
    {
        QFETCH(quint64, estimate);
        QFETCH(QString, price);
        QFETCH(QString, amount);
        node->result(QStringLiteral("eth_estimateGas"), eth::toQuantity(estimate));
        node->result(QStringLiteral("eth_gasPrice"), price);
        // With no balance at all the entry is short whatever the limit and price, so the rows
        // depend only on the amount named in the text.
        node->result(QStringLiteral("eth_getBalance"), QStringLiteral("0x0"));
        auto state = open();
        fixture->dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(2));
        const auto message = onlyMessage();
        QCOMPARE(message.title, QStringLiteral("Saldo de gas insuficiente"));
        QCOMPARE(message.text, QStringLiteral("⛽ Necesitas al menos %1 BNB disponibles para cubrir el gas máximo de esta entrada.\n\nSi resultas ser el décimo participante, tu transacción activa el sorteo VRF y consume más gas. Tu Hash sigue disponible: agrega BNB y vuelve a intentar.").arg(amount));
        QCOMPARE(node->count(QStringLiteral("eth_sendRawTransaction")), 0);
    }

    // ---- Failures ---------------------------------------------------------------------

    void failures_data()
    {
        QTest::addColumn<Script>("script");
        QTest::addColumn<bool>("closedPort");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("color");
        // Tells whether the send request reached the node, not whether the node took it: the row
        // about missing funds at the send expects true although the node refuses it.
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
                   // A long body lets the server reset the connection partway through it, after
                   // the headers have arrived.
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
        // Needs no script: the state is pointed at a port without a server, so the scripted node
        // hears nothing and its counts stay 0.
        QTest::newRow("connection refused") << Script([](ScriptedGameNode &) {}) << true << connection << "blueAccent" << false;
        QTest::newRow("funds at the send")
            << Script([](ScriptedGameNode &n) {
                   // The balance check passes here, because the node reports 1 BNB, and the
                   // refusal comes only from the send. That is why the dialog is the one for the
                   // node's error text and not "Saldo de gas insuficiente".
                   n.error(QStringLiteral("eth_sendRawTransaction"), -32000, QStringLiteral("insufficient funds for gas * price + value"));
               })
            << false << "Saldo insuficiente" << "blue" << true;
        QTest::newRow("reverted receipt") << Script([](ScriptedGameNode &n) { n.receiptStatus = 0; })
                                          << false << "Entrada no registrada" << "blue" << true;
        QTest::newRow("no receipt in time") << Script([](ScriptedGameNode &n) { n.receiptNever = true; })
                                            << false << "Error en la operación" << "blue" << true;
        QTest::newRow("receipts without a block") << Script([](ScriptedGameNode &n) { n.receiptWithBlock = false; })
                                                  << false << "Error en la operación" << "blue" << true;
        // Unlike a receipt that has not come yet, a refused request ends the wait at once; the
        // test checks below that it was made a single time.
        QTest::newRow("receipt request refused")
            << Script([](ScriptedGameNode &n) { n.error(QStringLiteral("eth_getTransactionReceipt"), -32005, QStringLiteral("rate limit")); })
            << false << busy << "blue" << true;
        // An error on this call is not final: it is repeated until the deadline, since the entry
        // is already mined and only its number is outstanding.
        QTest::newRow("no number in time")
            << Script([](ScriptedGameNode &n) { n.error(QStringLiteral("numeroDeJugador"), -32000, QStringLiteral("header not found")); })
            << false << "Información" << "blue" << true;
        // An empty return value, which decodes to no number. It must be handled as a number still
        // to come and not as the number 0, which is a valid one.
        QTest::newRow("empty number replies")
            << Script([](ScriptedGameNode &n) { n.result(QStringLiteral("numeroDeJugador"), QStringLiteral("0x")); })
            << false << "Información" << "blue" << true;
        // The general dialog is for failures no other case names. The state's own balance refresh
        // gets the same reply, and the check for one message also shows that the refresh raises no
        // dialog.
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
        // Applied before the state exists, because opening it already sends requests.
        script(*node);
        fixture->storeKey(testWallet());
        const QString url = closedPort ? QStringLiteral("http://127.0.0.1:%1").arg(AnvilNode::freePort()) : node->url().toString();
        auto state = fixture->open(BasketFixture::parametros(url, testWallet(), 1, kHash));
        // Rows that fail before the question leave this answer unused.
        fixture->dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(6));

        const auto message = onlyMessage();
        QCOMPARE(message.title, title);
        QCOMPARE(message.properties.value("color").toString(), color);
        // Whatever was open is closed before the player reads why.
        QCOMPARE(message.progressOpen, 0);
        QCOMPARE(fixture->dialogs.openProgress, 0);
        QCOMPARE(node->count(QStringLiteral("eth_sendRawTransaction")), sent ? 1 : 0);
        // After a failure the player stays on the list and can try again from there.
        QCOMPARE(fixture->navigation.top(), QStringLiteral("CanastasScreen"));
        if (QTest::currentDataTag() == QLatin1String("no receipt in time")
            || QTest::currentDataTag() == QLatin1String("receipts without a block")) {
            // The fixture allows 1500 ms with 40 ms between attempts, so roughly 37 requests fit
            // in. Asking for 3 proves the polling and still passes on a slow machine.
            QVERIFY(node->count(QStringLiteral("eth_getTransactionReceipt")) >= 3);
            // The number is not asked for while no receipt places the entry in a block.
            QCOMPARE(node->count(QStringLiteral("numeroDeJugador")), 0);
        }
        if (QTest::currentDataTag() == QLatin1String("receipt request refused"))
            QCOMPARE(node->count(QStringLiteral("eth_getTransactionReceipt")), 1);
        if (QTest::currentDataTag() == QLatin1String("no number in time")) {
            QCOMPARE(message.text, QStringLiteral("El número asignado no llegó. Reintenta, puede ser el Nodo, o verifica los Eventos del contrato a ver si ya lo recibiste."));
            // The same 1500 ms and 40 ms apply to the number, so 3 requests are a low bound here
            // as well.
            QVERIFY(node->count(QStringLiteral("numeroDeJugador")) >= 3);
        }
    }

    // ---- The steps a run goes through --------------------------------------------------

    void successWithNumberZero()
    {
        // The number must be 0 in both places, in the contract's answer here and in the receipt's
        // log below, because the entry is accepted only when the two agree.
        node->call(QStringLiteral("numeroDeJugador"), {eth::AbiValue::fromUint(0)});
        // The captured pointer stays valid because the node owns this function and both go
        // together.
        node->entryLogs = [n = node.get()](const ScriptedGameNode::Entry &entry) {
            return QJsonArray{n->entradaLog(n->game.address(), entry.nido, entry.canasta, entry.jugador, 0, ScriptedGameNode::kRonda)};
        };
        fixture->storeKey(testWallet());
        auto parametros = BasketFixture::parametros(node->url().toString(), testWallet(), 1, kHash);
        parametros.chainId = 97;   // what the page passes does not choose the chain signed for
        auto state = fixture->open(parametros);
        fixture->dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(4));

        const auto &shown = fixture->dialogs.shown;
        // Exactly three dialogs: the check of the basket, the question, then the entry's progress.
        // A success adds no message of its own, as the next screen takes over.
        QCOMPARE(shown.size(), 3);
        QCOMPARE(shown[0].kind, QStringLiteral("progress"));
        QCOMPARE(shown[0].title, QStringLiteral("⏳ Verificando estado de Canasta..."));
        QCOMPARE(shown[0].text, QStringLiteral("Después de ver el estado, si vas a entrar espera unos 5 segundos para no saturar el Nodo."));
        QCOMPARE(shown[1].kind, QStringLiteral("confirm"));
        QCOMPARE(shown[1].title, QStringLiteral("Canasta 4"));
        // 1 gwei times the ceiling of 1 200 000 gas.
        QCOMPARE(shown[1].text, QStringLiteral("Participantes: 3/10\n¿Deseas entrar a esta canasta?\nComisión de red (máx.): 0.0009 BNB"));
        QCOMPARE(shown[1].properties.value("confirmText").toString(), QStringLiteral("Entrar"));
        QCOMPARE(shown[1].properties.value("cancelText").toString(), QStringLiteral("Cancelar"));
        QCOMPARE(shown[1].progressOpen, 0);   // the status dialog went first
        QCOMPARE(shown[2].kind, QStringLiteral("progress"));
        QCOMPARE(shown[2].title, QStringLiteral("⏳ Procesando tu entrada..."));
        QCOMPARE(shown[2].text, QStringLiteral("La transacción está siendo enviada a la Blockchain. No cierres la aplicación."));
        QCOMPARE(fixture->dialogs.openProgress, 0);
        // The count read for the question also stays on the basket's tile.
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
        QCOMPARE(params.value("ronda").toLongLong(), qint64(ScriptedGameNode::kRonda));
        // One more than the eight read above, so a parameter that is added or dropped is noticed
        // here.
        QCOMPARE(params.size(), 9);

        // What was signed, read back from the raw transaction.
        const auto sent = node->sent();
        QCOMPARE(sent.size(), 1);
        const SignedTransaction &tx = sent.first();
        QCOMPARE(tx.from, testWallet().publicAddress);
        QCOMPARE(tx.to, node->game.address());
        // The transaction carries no BNB: the payment is shown by the hash among the arguments,
        // and the player pays only the gas.
        QVERIFY(tx.value == 0);
        QCOMPARE(tx.chainId, quint64(yemaro::build::chainId));
        QVERIFY(tx.gasPrice == eth::Uint256(1'000'000'000));
        QVERIFY(tx.gasLimit == eth::Uint256(110'000));
        // Follows from the node's default transaction count of 0x0.
        QVERIFY(tx.nonce == 0);
        const QList<eth::AbiValue> arguments = node->game.function(u"entrarCanasta").decodeCall(tx.data);
        // The order is part of the contract's interface: user id, its signature, payment hash,
        // nest, basket. ScriptedGameNode::sentEntry relies on it too when it takes the nest from
        // place 3 and the basket from place 4.
        QCOMPARE(arguments.size(), 5);
        QCOMPARE(arguments[0].toString(), testWallet().userId);
        QCOMPARE(arguments[1].toBytes(), eth::hexToBytes(testWallet().userIdSignature));
        QCOMPARE(arguments[2].toBytes(), eth::fromHex(kHash));
        QCOMPARE(arguments[3].toUInt64(), quint64(1));
        QCOMPARE(arguments[4].toUInt64(), quint64(4));
    }

    // ---- What a node may not make the player pay or see ------------------------------

    void gasPriceAboveTheCeiling_data()
    {
        QTest::addColumn<QStringList>("prices");
        // How many times the player is asked before the price stops the run. A price too high from
        // the start is refused without a question; one that rises later is refused after the first
        // question.
        QTest::addColumn<int>("questions");
        QTest::newRow("at the question") << QStringList{kAboveTheCeiling} << 0;
        QTest::newRow("at the send") << QStringList{kOneGwei, kAboveTheCeiling} << 1;
    }

    void gasPriceAboveTheCeiling()
    {
        QFETCH(QStringList, prices);
        QFETCH(int, questions);
        inTurn(*node, QStringLiteral("eth_gasPrice"), prices);
        auto state = open();
        // The second yes is there to be left over: were the raised price put to the player, it
        // would be accepted and the count of questions would be 2. Above the ceiling the player is
        // not given that choice.
        fixture->dialogs.answers = {true, true};
        test::waitFor(state->_entrarCanasta(3));
        const auto message = onlyMessage();
        QCOMPARE(message.title, QStringLiteral("Comisión de red"));
        // The price is 10.000000001 gwei and is shown rounded up to three decimals. Rounded down
        // it would read 10.000, which is the ceiling itself and is accepted.
        QVERIFY2(message.text.startsWith(QStringLiteral("El nodo RPC pide una comisión de red anormalmente alta (10.001 gwei)")),
                 qPrintable(message.text));
        QCOMPARE(message.properties.value("color").toString(), QStringLiteral("blue"));
        QCOMPARE(fixture->shownOf(QStringLiteral("confirm")).size(), questions);
        QCOMPARE(node->count(QStringLiteral("eth_sendRawTransaction")), 0);
        QCOMPARE(fixture->dialogs.openProgress, 0);
    }

    // The price is read again for the send: a lower or equal one is used as it is, a
    // higher one is put to the player again with its own most before anything is signed.
    void gasPriceAtTheSend_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<QVariantList>("answers");
        // The fee in the second question, or empty when there must be no second question. In the
        // next column 0 means that nothing may be signed.
        QTest::addColumn<QString>("askedAgain");
        QTest::addColumn<quint64>("signedPrice");
        QTest::newRow("the same") << kOneGwei << QVariantList{true} << "" << quint64(1'000'000'000);
        QTest::newRow("lower") << "0x1dcd6500" << QVariantList{true} << "" << quint64(500'000'000);
        // 900 000 gas at 2 000 000 000 wei is 0.0018 BNB. The question names the most the entry
        // can cost, so it uses the gas ceiling and not the estimate.
        QTest::newRow("higher, accepted") << "0x77359400" << QVariantList{true, true} << "0.0018" << quint64(2'000'000'000);
        QTest::newRow("higher, declined") << "0x77359400" << QVariantList{true, false} << "0.0018" << quint64(0);
        // The second question finds no answer queued, which stands for a tap outside the dialog
        // and counts as a no.
        QTest::newRow("higher, tapped outside") << "0x77359400" << QVariantList{true} << "0.0018" << quint64(0);
        // 900 000 times 1 000 000 001 wei is 0.0009000009 BNB, shown rounded up to eight decimals
        // as 0.00090001. Even the smallest rise is asked about, and the text shows a figure above
        // the first one.
        QTest::newRow("higher by one wei") << "0x3b9aca01" << QVariantList{true, true} << "0.00090001" << quint64(1'000'000'001);
    }

    void gasPriceAtTheSend()
    {
        QFETCH(QString, price);
        QFETCH(QVariantList, answers);
        QFETCH(QString, askedAgain);
        QFETCH(quint64, signedPrice);
        // The first price answers the read for the question, the second the read for the send and
        // any read after it.
        inTurn(*node, QStringLiteral("eth_gasPrice"), {kOneGwei, price});
        auto state = open();
        fixture->dialogs.answers = answers;
        test::waitFor(state->_entrarCanasta(3));

        const auto questions = fixture->shownOf(QStringLiteral("confirm"));
        QCOMPARE(questions.size(), askedAgain.isEmpty() ? 1 : 2);
        QCOMPARE(questions.first().text, kQuestion + QStringLiteral("Comisión de red (máx.): 0.0009 BNB"));
        if (!askedAgain.isEmpty()) {
            QCOMPARE(questions.last().title, QStringLiteral("Canasta 3"));
            QCOMPARE(questions.last().text, kQuestion + QStringLiteral("Comisión de red (máx.): %1 BNB").arg(askedAgain));
        }
        const auto sent = node->sent();
        QCOMPARE(sent.size(), signedPrice ? 1 : 0);
        if (signedPrice) {
            QVERIFY(sent.first().gasPrice == eth::Uint256(signedPrice));
            QCOMPARE(fixture->navigation.top(), QStringLiteral("Incubadora"));
        }
        // Declining the higher price is the player's own choice, so the run ends without a
        // message, just as it does after a no to the first question.
        QVERIFY(fixture->messages().isEmpty());
    }

    // The endpoint in use among two of other operators that play the same chain: the fee
    // asked about is the median's, the entry is signed at it and at the highest nonce any of
    // them answers, and a send the endpoint in use refused but another took is an entry made.
    void signedAndSentOnTheQuorumsWord_data()
    {
        QTest::addColumn<int>("selectedNonce");
        QTest::addColumn<int>("selectedGwei");
        QTest::addColumn<bool>("selectedRefuses");
        QTest::addColumn<int>("signedNonce");
        // The three nonces are 3, 7 and 7. Signing with 3 would reuse a nonce the account has
        // already spent, so the highest is taken.
        QTest::newRow("selected lags low on the nonce") << 3 << 1 << false << 7;
        // The prices are 5, 1 and 1 gwei, with 1 as the median. Going by the selected endpoint
        // alone, the question would name 900 000 times 5 gwei, or 0.0045 BNB.
        QTest::newRow("selected lies high on the gas price") << 7 << 5 << false << 7;
        QTest::newRow("selected refuses a send another takes") << 7 << 1 << true << 7;
    }
    void signedAndSentOnTheQuorumsWord()
    {
        QFETCH(int, selectedNonce);
        QFETCH(int, selectedGwei);
        QFETCH(bool, selectedRefuses);
        QFETCH(int, signedNonce);
        std::array<ScriptedGameNode, 2> others;
        const QStringList otherEndpoints{QStringLiteral("http://127.0.0.2:8545"), QStringLiteral("http://127.0.0.3:8545")};
        for (int i = 0; i < 2; ++i) {
            others.at(i).accountNonce = 7;
            // Both other nodes are registered before the state is opened, so that each client the
            // state asks for already finds its server.
            fixture->standIns.insert(otherEndpoints.at(i), others.at(i).url());
        }
        node->accountNonce = selectedNonce;
        node->gasPrices = {eth::Uint256(selectedGwei) * eth::Uint256(1'000'000'000ull)};
        if (selectedRefuses) {
            // Refused here, yet on the chain through the others.
            node->error(QStringLiteral("eth_sendRawTransaction"), -32000, QStringLiteral("invalid sender"));
            node->sendTakesEffect = true;
        }
        auto state = open();
        fixture->dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(3));

        const auto questions = fixture->shownOf(QStringLiteral("confirm"));
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().text, kQuestion + QStringLiteral("Comisión de red (máx.): 0.0009 BNB"));
        const auto sent = node->sent();
        // The selected node records the raw transaction even when it refuses it, so this count is
        // 1 in each row.
        QCOMPARE(sent.size(), 1);
        QVERIFY(sent.first().gasPrice == eth::Uint256(1'000'000'000ull));
        QCOMPARE(eth::toDecimal(sent.first().nonce), QString::number(signedNonce));
        // The same entry goes to the other endpoints too, once each. In the last row this is what
        // makes it an entry although the selected node refused it.
        for (const ScriptedGameNode &other : others)
            QCOMPARE(other.count(QStringLiteral("eth_sendRawTransaction")), 1);
        QVERIFY(fixture->messages().isEmpty());
        QCOMPARE(fixture->navigation.top(), QStringLiteral("Incubadora"));
    }

    void nodeOfAnotherChain_data()
    {
        QTest::addColumn<quint64>("chain");
        QTest::newRow("Ethereum") << quint64(1);
        QTest::newRow("BNB testnet") << quint64(97);
    }

    void nodeOfAnotherChain()
    {
        QFETCH(quint64, chain);
        // Only the chain id differs; everything else would let the entry succeed, so the refusal
        // can come from nothing but this answer.
        node->result(QStringLiteral("eth_chainId"), eth::toQuantity(chain));
        auto state = open();
        fixture->dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(8));
        const auto message = onlyMessage();
        QCOMPARE(message.title, QStringLiteral("Red incorrecta"));
        QCOMPARE(message.text, yemaro::chains::wrongChainMessage(chain));
        // The chain is checked before the question, so the player is not asked to agree to an
        // entry that cannot be made.
        QVERIFY(fixture->shownOf(QStringLiteral("confirm")).isEmpty());
        QCOMPARE(node->count(QStringLiteral("eth_sendRawTransaction")), 0);
        QCOMPARE(fixture->navigation.top(), QStringLiteral("CanastasScreen"));
    }

    // The number is the one the receipt's EntradaRegistrada log gives this player in this
    // basket, and numeroDeJugador must agree; otherwise it has not arrived.
    void numberFromTheEntryLog_data()
    {
        using Entry = ScriptedGameNode::Entry;
        QTest::addColumn<Script>("script");
        QTest::addColumn<bool>("opens");

        // Builds a script whose receipt holds the single log made by the given function. The inner
        // function refers to the node by reference, which is valid because the node stores it; the
        // log maker is copied, since it runs long after this call has returned.
        const auto logs = [](std::function<QJsonObject(ScriptedGameNode &, const Entry &)> log) {
            return Script([log](ScriptedGameNode &n) {
                n.entryLogs = [&n, log](const Entry &entry) { return QJsonArray{log(n, entry)}; };
            });
        };
        const quint64 numero = ScriptedGameNode::kNumero;
        const quint64 ronda = ScriptedGameNode::kRonda;
        QTest::newRow("log and contract agree") << Script([](ScriptedGameNode &) {}) << true;
        // The log gives 7 and the contract 5. Neither is taken on its own word, so the list stays
        // open and the player is told that no number came.
        QTest::newRow("contract says another number")
            << Script([](ScriptedGameNode &n) { n.call(QStringLiteral("numeroDeJugador"), {eth::AbiValue::fromUint(5)}); }) << false;
        // 0 is a number a player can have, so it is not skipped as missing: it is refused here
        // because the log says 7.
        QTest::newRow("contract says 0")
            << Script([](ScriptedGameNode &n) { n.call(QStringLiteral("numeroDeJugador"), {eth::AbiValue::fromUint(0)}); }) << false;
        QTest::newRow("log of another contract") << logs([=](ScriptedGameNode &n, const Entry &e) {
            return n.entradaLog(QStringLiteral("0x") + QString(40, QLatin1Char('b')), e.nido, e.canasta, e.jugador, numero, ronda);
        }) << false;
        QTest::newRow("log of another player") << logs([=](ScriptedGameNode &n, const Entry &e) {
            return n.entradaLog(n.game.address(), e.nido, e.canasta, QStringLiteral("0x") + QString(40, QLatin1Char('c')), numero, ronda);
        }) << false;
        QTest::newRow("log of another basket") << logs([=](ScriptedGameNode &n, const Entry &e) {
            // The entry is for basket 6 and the log names 7. Address, player and number all match,
            // so the basket must be compared as well.
            return n.entradaLog(n.game.address(), e.nido, e.canasta + 1, e.jugador, numero, ronda);
        }) << false;
        QTest::newRow("log of another nest") << logs([=](ScriptedGameNode &n, const Entry &e) {
            return n.entradaLog(n.game.address(), e.nido + 1, e.canasta, e.jugador, numero, ronda);
        }) << false;
        // The last argument marks the log as removed, which a node does when the block that held
        // it has left the chain. All its other fields are right.
        QTest::newRow("removed log") << logs([=](ScriptedGameNode &n, const Entry &e) {
            return n.entradaLog(n.game.address(), e.nido, e.canasta, e.jugador, numero, ronda, true);
        }) << false;
        QTest::newRow("no log") << Script([](ScriptedGameNode &n) { n.entryLogs = [](const Entry &) { return QJsonArray(); }; })
                                << false;
        QTest::newRow("log in a later receipt") << Script([=](ScriptedGameNode &n) {
            auto asked = std::make_shared<int>(0);
            n.entryLogs = [&n, asked, numero, ronda](const Entry &e) {
                // The first two receipts come without the log and the third one has it. An absent
                // log is therefore a reason to ask again and not a final answer.
                return ++*asked < 3 ? QJsonArray()
                                    : QJsonArray{n.entradaLog(n.game.address(), e.nido, e.canasta, e.jugador, numero, ronda)};
            };
        }) << true;
    }

    void numberFromTheEntryLog()
    {
        QFETCH(Script, script);
        QFETCH(bool, opens);
        script(*node);
        // Opened after the script has run, so the changed answers are in place for the first
        // request.
        auto state = open();
        fixture->dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(6));
        if (opens) {
            QVERIFY(fixture->messages().isEmpty());
            QCOMPARE(fixture->navigation.top(), QStringLiteral("Incubadora"));
            const QVariantMap params = fixture->navigation.stack.last().params;
            QCOMPARE(params.value("numeroDeJugador").toLongLong(), qint64(ScriptedGameNode::kNumero));
            QCOMPARE(params.value("ronda").toLongLong(), qint64(ScriptedGameNode::kRonda));
        } else {
            const auto message = onlyMessage();
            QCOMPARE(message.title, QStringLiteral("Información"));
            QCOMPARE(message.text, kNoNumber);
            QCOMPARE(fixture->navigation.top(), QStringLiteral("CanastasScreen"));
            // Kept asking until the deadline.
            QVERIFY(node->count(QStringLiteral("numeroDeJugador")) + node->count(QStringLiteral("eth_getTransactionReceipt")) >= 4);
        }
        // Waiting for the number must not lead to a second send, whatever the receipt says.
        QCOMPARE(node->count(QStringLiteral("eth_sendRawTransaction")), 1);
    }

    // Back on the list, the player's own earlier entry leads to its draw only when its
    // receipt places it and names the number the contract still gives the player.
    void earlierEntryLeadsToItsDraw_data()
    {
        QTest::addColumn<Script>("script");
        // Whether the message offers the way to the draw. It is shown in each row; only the extra
        // button depends on the receipt and the number.
        QTest::addColumn<bool>("offered");
        QTest::newRow("mined") << Script([](ScriptedGameNode &) {}) << true;
        QTest::newRow("receipt without a block") << Script([](ScriptedGameNode &n) { n.receiptWithBlock = false; }) << false;
        QTest::newRow("contract says another number")
            << Script([](ScriptedGameNode &n) { n.call(QStringLiteral("numeroDeJugador"), {eth::AbiValue::fromUint(5)}); }) << false;
        QTest::newRow("no log")
            << Script([](ScriptedGameNode &n) { n.entryLogs = [](const ScriptedGameNode::Entry &) { return QJsonArray(); }; })
            << false;
    }

    void earlierEntryLeadsToItsDraw()
    {
        QFETCH(Script, script);
        QFETCH(bool, offered);
        auto state = open();
        fixture->dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(4));
        QCOMPARE(fixture->navigation.top(), QStringLiteral("Incubadora"));
        // Kept to compare with the second visit, which must open the incubator with the same
        // parameters.
        const QVariantMap first = fixture->navigation.stack.last().params;
        fixture->navigation.pop();

        // From here on the contract lists this wallet among the basket's players, so the next tap
        // meets an entry already made. With the empty default list it would start a new one.
        node->call(QStringLiteral("obtenerJugadores"),
                   {eth::AbiValue::fromArray({eth::AbiValue::fromAddress(testWallet().publicAddress)})});
        // Applied only now, because the first entry has to succeed on the default answers before
        // an earlier entry can exist.
        script(*node);
        // Drops the dialogs of the first run, as onlyMessage expects a single message in the whole
        // record.
        fixture->dialogs.shown.clear();
        // The label of the extra button. Where the button is not offered, the answer leads nowhere
        // and the list stays on top.
        fixture->dialogs.answers = {QStringLiteral("Ver sorteo")};
        test::waitFor(state->_entrarCanasta(4));
        const auto message = onlyMessage();
        QCOMPARE(message.title, QStringLiteral("Información"));
        QCOMPARE(message.properties.contains("accionExtra"), offered);
        QCOMPARE(node->count(QStringLiteral("eth_sendRawTransaction")), 1);
        if (offered) {
            QCOMPARE(fixture->navigation.top(), QStringLiteral("Incubadora"));
            // The whole map is compared, so number, block and round must come out the same from
            // the old receipt as they did right after the entry.
            QCOMPARE(fixture->navigation.stack.last().params, first);
            QCOMPARE(first.value("ronda").toLongLong(), qint64(ScriptedGameNode::kRonda));
        } else {
            QCOMPARE(fixture->navigation.top(), QStringLiteral("CanastasScreen"));
        }
    }

    // A second tap while an entry runs does nothing: the one hash is spent once.
    void oneEntryAtATime()
    {
        // Stretches the pause before the send from 5 ms to 300 ms, long enough for a second tap to
        // fall into it. It must be set before the state is opened, since the timings are handed to
        // the constructor.
        fixture->timings.antesDeEnviar = 300ms;
        auto state = open();
        // The second yes would let a second run go through if one were started, so the counts
        // below would show it.
        fixture->dialogs.answers = {true, true};
        QSignalSpy busy(state.get(), &CanastasScreenState::entrandoChanged);
        bool finished = false;
        // Starts the run without waiting for it and notes when it ends. The operation and the flag
        // are parameters because they are kept in the coroutine, while captures would go with the
        // temporary lambda at the first suspension. The flag is a reference, so the test must not
        // return before the run has finished.
        [](yemaro::Operation run, bool &done) -> QCoro::Task<> {
            co_await std::move(run);
            done = true;
        }(state->_entrarCanasta(2), finished);
        // Already set when the call returns, with no turn of the event loop in between; otherwise
        // a quick second tap could slip through.
        QVERIFY(state->entrando());
        // The basket's state is checked under a progress of its own first: wait for the one
        // that holds the entry just before its send.
        QTRY_VERIFY(!fixture->dialogs.shown.isEmpty()
                    && fixture->dialogs.shown.last().title == QStringLiteral("⏳ Procesando tu entrada..."));
        QCOMPARE(fixture->dialogs.openProgress, 1);
        const int requests = int(node->calls().size());
        test::waitFor(state->_entrarCanasta(5));
        // The ignored tap sends no request at all. The balance refresh cannot disturb the count,
        // as its next turn is 60 s away.
        QCOMPARE(int(node->calls().size()), requests);

        QTRY_VERIFY(finished);
        QVERIFY(!state->entrando());
        // One change when the run starts and one when it ends. The ignored tap adds none.
        QCOMPARE(busy.count(), 2);
        QCOMPARE(node->count(QStringLiteral("eth_sendRawTransaction")), 1);
        QCOMPARE(fixture->shownOf(QStringLiteral("confirm")).size(), 1);
        // Basket 5 still has its initial count, because the tap on it read nothing.
        QCOMPARE(state->participantes(5), 0);

        // Once it ended, a tap starts an entry again.
        fixture->navigation.pop();
        // A no is enough here: that the question appears shows that a new run has started, and
        // nothing further has to be sent.
        fixture->dialogs.answers = {false};
        test::waitFor(state->_entrarCanasta(5));
        QCOMPARE(fixture->shownOf(QStringLiteral("confirm")).size(), 2);
        QVERIFY(!state->entrando());
    }

    void stopsWithoutSending_data()
    {
        QTest::addColumn<QVariantList>("answers");
        QTest::addColumn<QString>("hash");
        // The title of the message expected, or empty where the player stopped the run and needs
        // no explanation.
        QTest::addColumn<QString>("message");
        QTest::newRow("Cancelar") << QVariantList{false} << kHash << "";
        QTest::newRow("tap outside") << QVariantList{} << kHash << "";
        QTest::newRow("63 digits") << QVariantList{true} << kHash.chopped(1) << "Hash inválido";
        // Without the prefix and with two digits added, the text is again 66 characters long, so a
        // check of the length alone would accept it. The row after it keeps both prefix and length
        // and has one character that is not a hex digit.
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

    // A pasted hash often brings spaces or a line break with it. Both ends are cut before the
    // format is checked, so the entry goes through.
    void hashIsTrimmed()
    {
        auto state = open(QStringLiteral("  ") + kHash + QStringLiteral("\n"));
        fixture->dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(1));
        QCOMPARE(fixture->navigation.top(), QStringLiteral("Incubadora"));
    }

    void emptyCountIsZero()
    {
        // An empty return value for both calls. It is read as a basket without players and not as
        // a failure, so the question still appears, with 0 of 10.
        node->result(QStringLiteral("jugadoresEnCanasta"), QStringLiteral("0x"));
        node->result(QStringLiteral("obtenerJugadores"), QStringLiteral("0x"));
        auto state = open();
        // No answer is queued, so the question counts as dismissed and the run ends after it.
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
        // A null string means that nothing is stored, while the empty one in the next row is an
        // entry without content. The test tells them apart with isNull; isEmpty would treat both
        // as absent.
        QTest::newRow("absent") << QString() << QString();
        QTest::newRow("empty") << QStringLiteral("") << QString();
        // Valid hex, but only two bytes where a private key has 32.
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
        // The last argument keeps the fixture from waiting up to 5 s for credentials that will not
        // come.
        auto state = fixture->open(BasketFixture::parametros(node->url().toString(), testWallet(), 1, kHash), false);
        QTest::qWait(50);
        QVERIFY(!state->credentials());
        // Nothing is said until the player taps a basket.
        QVERIFY(fixture->dialogs.shown.isEmpty());
        fixture->dialogs.answers = {true};
        test::waitFor(state->_entrarCanasta(3));
        // The missing key is reported only after the player has said yes, and in the general
        // dialog, whatever the reason it could not be loaded.
        QCOMPARE(onlyMessage().title, QStringLiteral("Error en la operación"));
        QCOMPARE(node->count(QStringLiteral("eth_sendRawTransaction")), 0);
    }

    // ---- The screen going away -------------------------------------------------------

    void closingDuringTheRunSendsNothing()
    {
        // The pause before the send is the moment under test. At the usual 5 ms the state could
        // hardly be closed inside it.
        fixture->timings.antesDeEnviar = 300ms;
        auto state = open();
        fixture->dialogs.answers = {true};
        bool finished = false;
        [](yemaro::Operation run, bool &done) -> QCoro::Task<> {
            co_await std::move(run);
            done = true;
        }(state->_entrarCanasta(2), finished);
        // Closed while the entry itself waits to be sent, not during the basket's check that
        // comes first under a progress of its own.
        QTRY_VERIFY(!fixture->dialogs.shown.isEmpty()
                    && fixture->dialogs.shown.last().title == QStringLiteral("⏳ Procesando tu entrada..."));
        QCOMPARE(fixture->dialogs.openProgress, 1);
        // Destroys the state while its run is suspended in the pause. The run must still come to
        // its end and close its progress dialog, which belongs to the fixture and would otherwise
        // stay open.
        state.reset();
        QTRY_VERIFY(finished);
        QCOMPARE(fixture->dialogs.openProgress, 0);
        // Longer than the 300 ms pause, so a send still pending after the close would have reached
        // the node by now.
        QTest::qWait(400);
        QCOMPARE(node->count(QStringLiteral("eth_sendRawTransaction")), 0);
        QVERIFY(fixture->messages().isEmpty());
    }

    void closingDuringARequest()
    {
        // The node takes the request and does not reply, so the run can end only because the state
        // goes away or the request is given up.
        node->respond(QStringLiteral("obtenerJugadores"), ScriptedGameNode::Response{Action::Hang, 200, {}, {}});
        auto state = open();
        bool finished = false;
        [](yemaro::Operation run, bool &done) -> QCoro::Task<> {
            co_await std::move(run);
            done = true;
        }(state->_entrarCanasta(2), finished);
        // Waits until the request has reached the node; closing earlier would not test a request
        // under way.
        QTRY_COMPARE(node->count(QStringLiteral("obtenerJugadores")), 1);
        state.reset();
        QTRY_VERIFY_WITH_TIMEOUT(finished, 2000);
        // The abandoned request must not turn into an error message for a screen the player has
        // already left.
        QVERIFY(fixture->dialogs.shown.isEmpty());
    }

    // ---- Start-up, balance, notice, leaving --------------------------------------------

    void balance_data()
    {
        QTest::addColumn<QString>("wei");
        QTest::addColumn<QString>("shown");
        // 0.123456 BNB is rounded to the nearest figure, 0.1235, and not cut to 0.1234. The other
        // rows show that four decimals are kept for zero and for large amounts.
        QTest::newRow("rounded to 4 decimals") << "0x1b69a93f1640000" << "Balance: 0.1235 BNB";   // 0.123456
        QTest::newRow("zero") << "0x0" << "Balance: 0.0000 BNB";
        QTest::newRow("large") << "0x21e19e0c9bab2400000" << "Balance: 10000.0000 BNB";
    }

    void balance()
    {
        QFETCH(QString, wei);
        QFETCH(QString, shown);
        // The first request gets no reply, so that the placeholder text can be seen before any
        // balance arrives.
        node->respond(QStringLiteral("eth_getBalance"), ScriptedGameNode::Response{Action::Hang, 200, {}, {}});
        fixture->timings.balanceRefresh = 50ms;
        auto state = open();
        QCOMPARE(state->balanceText(), QStringLiteral("Balance: --"));
        // The request under way keeps its hanging answer, so the text can change only through a
        // later refresh.
        node->result(QStringLiteral("eth_getBalance"), wei);
        QTRY_COMPARE(state->balanceText(), shown);
        const QJsonObject request = node->lastRequest(QStringLiteral("eth_getBalance"));
        QCOMPARE(request.value("params").toArray().at(0).toString(), testWallet().publicAddress);

        // A failed refresh leaves what was shown.
        const int before = node->count(QStringLiteral("eth_getBalance"));
        node->error(QStringLiteral("eth_getBalance"), -32005, QStringLiteral("limit exceeded"));
        // Two further requests, so that the first failed one has had time to be handled before the
        // text is compared.
        QTRY_VERIFY(node->count(QStringLiteral("eth_getBalance")) >= before + 2);
        QCOMPARE(state->balanceText(), shown);
        QVERIFY(state->balanceRefreshActive());

        // Disposed: the timer is gone with the state.
        state.reset();
        const int atClose = node->count(QStringLiteral("eth_getBalance"));
        // Four periods of 50 ms: a timer that outlived the state would have sent several requests
        // by then.
        QTest::qWait(200);
        QCOMPARE(node->count(QStringLiteral("eth_getBalance")), atClose);
    }

    void startUpOrder()
    {
        fixture->storeKey(testWallet());
        fixture->store.entries().insert(QStringLiteral("noMostrarMensajeBienvenida"), QStringLiteral("true"));
        // Built by hand because the fixture's open() starts the state and waits for the key chain,
        // which would hide the order checked here.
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
        // The stored value is "true", which hides the notice, but it has not been read yet: until
        // then the notice is shown.
        QVERIFY(state->mostrarMensajeBienvenida());
        // The first balance is asked for at the start. Waiting for the timer would take 60 s, the
        // fixture's refresh period.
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
        // The stored text must match exactly, so any other spelling leaves the notice on.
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
        // Connected before start(), so the signal cannot be missed however early the read returns.
        QSignalSpy read(state.get(), &CanastasScreenState::mensajeBienvenidaChanged);
        state->start();
        // Shown from the first frame until the preference is read.
        QVERIFY(state->mostrarMensajeBienvenida());
        // The signal comes once in each row, also where the read changes nothing. The fixture's
        // open() depends on this to know that the preference has been read.
        QTRY_COMPARE(read.count(), 1);
        QCOMPARE(state->noVolverAMostrar(), !shownAfterRead);
        QCOMPARE(state->mostrarMensajeBienvenida(), shownAfterRead);
    }

    void entendido_data()
    {
        // The tick may arrive as a bool or as the number of a Qt::CheckState, hence the QVariant.
        QTest::addColumn<QVariant>("tick");
        QTest::addColumn<bool>("written");
        QTest::newRow("ticked") << QVariant(true) << true;
        QTest::newRow("checked state") << QVariant(int(Qt::Checked)) << true;
        QTest::newRow("unticked") << QVariant(false) << false;
        // Qt::PartiallyChecked has the value 1, which a plain conversion to bool would take for a
        // tick. Qt::Checked is 2.
        QTest::newRow("undetermined") << QVariant(int(Qt::PartiallyChecked)) << false;
        QTest::newRow("nothing") << QVariant() << false;
    }

    void entendido()
    {
        QFETCH(QVariant, tick);
        QFETCH(bool, written);
        auto state = open();
        // Sets the opposite first, so the rows that expect nothing written show that the later
        // value replaces the earlier one and is not ignored.
        state->setNoVolverAMostrar(true);
        state->setNoVolverAMostrar(tick);
        test::waitFor(state->entendido());
        QVERIFY(!state->mostrarMensajeBienvenida());
        // With nothing written the lookup gives an empty string: an unticked box leaves no entry,
        // not a stored "false".
        QCOMPARE(fixture->store.entries().value(QStringLiteral("noMostrarMensajeBienvenida")),
                 written ? QStringLiteral("true") : QString());
    }

    void storedTrueIsNeverCleared()
    {
        fixture->store.entries().insert(QStringLiteral("noMostrarMensajeBienvenida"), QStringLiteral("true"));
        auto state = open();
        // The read has to be finished first, or its result could overwrite the false set on the
        // next line.
        QTRY_VERIFY(state->noVolverAMostrar());
        state->setNoVolverAMostrar(false);
        test::waitFor(state->entendido());
        // Closing the notice without a tick writes nothing, so a preference stored earlier stays
        // as it was.
        QCOMPARE(fixture->store.entries().value(QStringLiteral("noMostrarMensajeBienvenida")), QStringLiteral("true"));
    }

    void failedPreferenceReadKeepsTheNotice()
    {
        fixture->storeKey(testWallet());
        fixture->store.setFailure(QStringLiteral("El llavero está bloqueado"));
        auto state = fixture->open(BasketFixture::parametros(node->url().toString(), testWallet(), 1, kHash), false);
        QTest::qWait(50);
        // When the preference cannot be read the notice stays, as it does when none is stored.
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
        // The fixture has set the state as the guard of the top screen, so going back asks the
        // state first, and its answer decides whether the screen is left.
        QCOMPARE(test::waitFor(fixture->navigation.back()), left);
        QCOMPARE(fixture->navigation.depth(), left ? depth - 1 : depth);
        const auto asked = fixture->shownOf(QStringLiteral("confirm"));
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.first().title, QStringLiteral("¿Quieres salir?"));
        QCOMPARE(asked.first().text, QStringLiteral("Recuerda que puedes usar tu Hash más tarde si no eliminas la App ni tu billetera actual.\n\n"));
        QCOMPARE(asked.first().properties.value("confirmText").toString(), QStringLiteral("Salir"));
        QCOMPARE(asked.first().properties.value("cancelText").toString(), QStringLiteral("Cancelar"));
        // Asking does not use up or clear the payment hash, whichever way the player answers.
        QCOMPARE(state->hashPago(), kHash);
    }
};

// Supplies main with an application object and its event loop, which the timers, sockets and
// coroutines above need. The class is declared in a source file, so its moc output has to be
// included after it.
QTEST_MAIN(TestBasketEntry)
#include "tst_basket_entry.moc"
