// The endpoint list of the nest screen: loading and cleaning the stored list, resolving the
// endpoint in use, switching, the add dialog's checks and deleting added endpoints.

#include "NestFixture.h"
#include "ScriptedHttpServer.h"

#include "BuildSettings.h"
#include "chain/ReadQuorum.h"
#include "chain/RpcEndpoints.h"
#include "eth/ChainClient.h"

#include <QLoggingCategory>
#include <QSignalSpy>

using namespace std::chrono_literals;
using yemaro::NidoScreenState;
using yemaro::rpc::RpcEndpoint;
using EndpointList = QList<RpcEndpoint>;

// Drives the nest screen's RPC endpoint handling through NestFixture, with scripted local HTTP
// servers playing the nodes. The list of endpoints lives in the preferences as JSON texts under
// rpcList, while the endpoint in use lives in the key store as selectedRpcUrl and
// selectedRpcChainId. A test fills these first and then calls open(), because the stored list is
// loaded and cleaned there. It then runs an operation on state->rpc() and checks the list, both
// stores and the messages shown. Work that may end after the awaited call is polled with the QTRY
// macros.
Q_DECLARE_METATYPE(RpcEndpoint)

namespace {

// Uses the program's own writer, so the tests follow the stored form;
// storedFormHasNoWhiteSpaceAndUrlFirst pins its exact text.
QString stored(const QString &url, const QString &chainId)
{
    return yemaro::rpc::toStoredText({url, chainId});
}

// The list as a first run shows it, with the trailing slashes some entries carry.
EndpointList builtIns()
{
    return yemaro::rpc::builtInRpcList();
}

// The list as it looks after a stored list has been loaded: still nine entries, but without
// trailing slashes. Compare with this whenever the test stored a list before open().
EndpointList normalisedBuiltIns()
{
    return yemaro::rpc::eliminarRpcDuplicados(builtIns());
}

// The built-ins take positions 0 to 8, so the first extra entry is at 9 and the second at 10.
// Tests that pass an index or count entries rely on this.
QStringList storedBuiltInsPlus(const QStringList &extra)
{
    QStringList texts = yemaro::rpc::toStoredList(normalisedBuiltIns());
    texts.append(extra);
    return texts;
}

// The JSON-RPC reply of a node on chain `id`.
QByteArray chainIdReply(quint64 id)
{
    // The id is written in base 16 without padding, so 56 becomes 0x38 and 97 becomes 0x61.
    return QStringLiteral("{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":\"0x%1\"}").arg(id, 0, 16).toUtf8();
}

// How a scripted node answers eth_chainId.
enum class NodeAnswer { Chain56, Chain97, Hang, Close, RpcError };

// Chain and error answers only replace the body and keep the server's default action; the other
// two set an action and leave the body alone.
ScriptedHttpServer::Response responseFor(NodeAnswer answer)
{
    ScriptedHttpServer::Response response;
    switch (answer) {
    case NodeAnswer::Chain56: response.body = chainIdReply(56); break;
    case NodeAnswer::Chain97: response.body = chainIdReply(97); break;
    case NodeAnswer::Hang: response.action = ScriptedHttpServer::Action::Hang; break;
    case NodeAnswer::Close: response.action = ScriptedHttpServer::Action::CloseBeforeHeaders; break;
    // A well-formed reply that carries an error in place of a result: the node is reachable, yet
    // its chain stays unknown.
    case NodeAnswer::RpcError:
        response.body = R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"method not found"}})";
        break;
    }
    return response;
}

// Looks for the quoted method name in the request bodies, so other calls to the same node do not
// count as the question.
bool askedForChainId(const ScriptedHttpServer &node)
{
    for (const auto &request : node.requests())
        if (request.body.contains("\"eth_chainId\""))
            return true;
    return false;
}

} // namespace

// QFETCH and addColumn carry values through QVariant, so types of the test's own have to be
// declared as metatypes.
Q_DECLARE_METATYPE(NodeAnswer)
Q_DECLARE_METATYPE(std::optional<bool>)

class TestRpcEndpoints : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void builtInList()
    {
        const EndpointList list = builtIns();
        QCOMPARE(list.size(), 9);
        for (int i = 0; i < 9; ++i) {
            QCOMPARE(list.at(i).chainId, QStringLiteral("56"));
            // Entries 0 to 4 have no trailing slash and entries 5 to 8 have exactly one. This is
            // why the raw and the normalised built-in lists differ.
            QCOMPARE(list.at(i).url.endsWith(QLatin1Char('/')), i >= 5);
            QVERIFY(!list.at(i).url.endsWith(QLatin1String("//")));
        }
    }

    void loadingTheStoredList_data()
    {
        QTest::addColumn<bool>("hasStored");
        QTest::addColumn<QStringList>("storedTexts");
        QTest::addColumn<EndpointList>("expected");

        QTest::newRow("first run: built-ins, nothing written") << false << QStringList() << builtIns();
        // Without its slash the first URL equals the second. The URL alone decides, so the entry
        // with chain id 97 goes although its chain differs.
        QTest::newRow("trailing-slash duplicate: first wins")
            << true
            << QStringList{stored(QStringLiteral("https://a.example/"), QStringLiteral("56")),
                           stored(QStringLiteral("https://a.example"), QStringLiteral("97"))}
            << EndpointList{{QStringLiteral("https://a.example"), QStringLiteral("56")}};
        // Three slashes and three spaces both clean down to an empty URL, and the third entry has
        // a blank chain id. Only the last survives, with its spaces and both slashes removed.
        QTest::newRow("blanks dropped")
            << true
            << QStringList{stored(QStringLiteral("///"), QStringLiteral("56")),
                           stored(QStringLiteral("   "), QStringLiteral("56")),
                           stored(QStringLiteral("https://b.example"), QStringLiteral(" ")),
                           stored(QStringLiteral(" https://c.example// "), QStringLiteral(" 56 "))}
            << EndpointList{{QStringLiteral("https://c.example"), QStringLiteral("56")}};
        // URLs are compared exactly, so two spellings of one host stay two entries.
        QTest::newRow("letter case kept")
            << true
            << QStringList{stored(QStringLiteral("https://A.example"), QStringLiteral("56")),
                           stored(QStringLiteral("https://a.example"), QStringLiteral("56"))}
            << EndpointList{{QStringLiteral("https://A.example"), QStringLiteral("56")},
                            {QStringLiteral("https://a.example"), QStringLiteral("56")}};
        // The array [1] is valid JSON but not an object, so it is skipped like the broken text.
        // The numeric 56 is read as the text 56.
        QTest::newRow("not objects skipped, numbers as text")
            << true
            << QStringList{QStringLiteral("no json"), QStringLiteral("[1]"),
                           QStringLiteral("{\"url\":\"https://d.example\",\"chainId\":56}")}
            << EndpointList{{QStringLiteral("https://d.example"), QStringLiteral("56")}};
    }

    void loadingTheStoredList()
    {
        QFETCH(bool, hasStored);
        QFETCH(QStringList, storedTexts);
        QFETCH(EndpointList, expected);
        NestFixture fixture;
        // The preference has to be set before open(), which reads it. The first-run row leaves it
        // unset, which is not the same as storing an empty list.
        if (hasStored)
            fixture.preferences.setStringList(QStringLiteral("rpcList"), storedTexts);
        auto state = fixture.open();
        QCOMPARE(state->rpc()->rpcList(), expected);
        if (hasStored) {
            // Written back clean.
            QCOMPARE(fixture.preferences.stringList(QStringLiteral("rpcList")), yemaro::rpc::toStoredList(expected));
        } else {
            // A first run keeps the built-ins in memory only, with their slashes, and has the
            // first one in use with a client as soon as open() returns.
            QVERIFY(fixture.preferences.values().isEmpty());
            QCOMPARE(state->rpc()->selectedRpc(), std::optional<RpcEndpoint>(builtIns().first()));
            QCOMPARE(state->rpc()->selectedChainId(), 56);
            QVERIFY(state->ethClient());
        }
        // Falling back to a default is not a choice by the player, so it is not recorded as one.
        QVERIFY(!fixture.store.entries().contains(QStringLiteral("selectedRpcUrl")));
    }

    void storedFormHasNoWhiteSpaceAndUrlFirst()
    {
        // Other tests compare whole stored texts, so a change in key order, spacing or quoting of
        // the chain id would change what counts as equal.
        QCOMPARE(stored(QStringLiteral("https://x.example"), QStringLiteral("56")),
                 QStringLiteral("{\"url\":\"https://x.example\",\"chainId\":\"56\"}"));
    }

    void resolvingTheEndpointInUse_data()
    {
        QTest::addColumn<QString>("storedUrl");
        QTest::addColumn<QString>("storedChainId");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("expectedUrl");
        // The first built-in has no trailing slash, so its URL is the same in the raw and the
        // normalised list.
        const QString defaultUrl = normalisedBuiltIns().first().url;
        QTest::newRow("stored added endpoint")
            << QStringLiteral("https://mine.example") << QStringLiteral("56")
            << QStringList{stored(QStringLiteral("https://mine.example"), QStringLiteral("56"))}
            << QStringLiteral("https://mine.example");
        // The stored selection is looked up as it stands. Only the list has been cleaned, so the
        // extra slash makes the lookup miss.
        QTest::newRow("stored with a trailing slash: not found, default")
            << QStringLiteral("https://mine.example/") << QStringLiteral("56")
            << QStringList{stored(QStringLiteral("https://mine.example"), QStringLiteral("56"))} << defaultUrl;
        // URL and chain id both have to match the same entry; the right URL with 97 instead of 56
        // is not enough.
        QTest::newRow("stored chain id differs: default")
            << QStringLiteral("https://mine.example") << QStringLiteral("97")
            << QStringList{stored(QStringLiteral("https://mine.example"), QStringLiteral("56"))} << defaultUrl;
    }

    void resolvingTheEndpointInUse()
    {
        QFETCH(QString, storedUrl);
        QFETCH(QString, storedChainId);
        QFETCH(QStringList, extra);
        QFETCH(QString, expectedUrl);
        NestFixture fixture;
        // List and selection go to different stores, and both have to be in place before the
        // screen opens.
        fixture.preferences.setStringList(QStringLiteral("rpcList"), storedBuiltInsPlus(extra));
        fixture.store.entries().insert(QStringLiteral("selectedRpcUrl"), storedUrl);
        fixture.store.entries().insert(QStringLiteral("selectedRpcChainId"), storedChainId);
        auto state = fixture.open();
        // The selection may arrive after open() returns, so it is polled before anything that
        // depends on it is compared.
        QTRY_VERIFY(state->rpc()->selectedRpc().has_value());
        QCOMPARE(state->rpc()->selectedRpcUrlInUse(), expectedUrl);
        QVERIFY(state->ethClient());
        // Checks the last recorded client URL, so a client made earlier during opening does not
        // disturb the result.
        QCOMPARE(fixture.clientUrls.value(fixture.clientUrls.size() - 1), QUrl(expectedUrl));
        // Resolving writes nothing.
        QCOMPARE(fixture.store.entries().value(QStringLiteral("selectedRpcUrl")), storedUrl);
    }

    // A stored list replaces the built-ins; they are not merged back in. With the default missing
    // from it, its first entry is used.
    void defaultGoneTakesTheFirstEntry()
    {
        NestFixture fixture;
        fixture.preferences.setStringList(QStringLiteral("rpcList"),
                                          {stored(QStringLiteral("https://only.example"), QStringLiteral("56"))});
        auto state = fixture.open();
        QTRY_COMPARE(state->rpc()->selectedRpcUrlInUse(), QStringLiteral("https://only.example"));
    }

    void switching_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("chainId");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<qint64>("chainIdInUse");
        QTest::newRow("https") << QStringLiteral("https://node.example") << QStringLiteral("56") << true << qint64(56);
        // Switching accepts the scheme in capitals and keeps the URL as given, while the add
        // dialog refuses the same spelling.
        QTest::newRow("HTTPS in capitals") << QStringLiteral("HTTPS://node.example") << QStringLiteral("56") << true << qint64(56);
        // Text that is no number falls back to 56 for the chain id in use, but the selection and
        // the key store keep abc.
        QTest::newRow("chain id abc: 56 in use, abc stored") << QStringLiteral("https://node.example") << QStringLiteral("abc") << true << qint64(56);
        QTest::newRow("chain id 97") << QStringLiteral("https://node.example") << QStringLiteral("97") << true << qint64(97);
        // For the refused rows the last column is only filler: chainIdInUse is compared in the
        // accepted branch alone.
        QTest::newRow("http refused") << QStringLiteral("http://node.example") << QStringLiteral("56") << false << qint64(56);
        QTest::newRow("no host") << QStringLiteral("https://") << QStringLiteral("56") << false << qint64(56);
        QTest::newRow("not a URL") << QStringLiteral("node example") << QStringLiteral("56") << false << qint64(56);
    }

    void switching()
    {
        QFETCH(QString, url);
        QFETCH(QString, chainId);
        QFETCH(bool, accepted);
        QFETCH(qint64, chainIdInUse);
        NestFixture fixture;
        auto state = fixture.open();
        const QString before = state->rpc()->selectedRpcUrlInUse();
        // Drops what opening may have shown, so the count below covers the switch alone.
        fixture.messageBar.shown.clear();
        // The operation is asynchronous; waitFor returns once it has ended, so the checks below
        // need no polling.
        test::waitFor(state->rpc()->_updateRpc(url, chainId));
        QCOMPARE(fixture.messageBar.shown.size(), 1);
        if (accepted) {
            QCOMPARE(state->rpc()->selectedRpcUrlInUse(), url);
            QCOMPARE(state->rpc()->selectedChainId(), chainIdInUse);
            // The selection holds the pair exactly as passed, without normalising the URL or
            // replacing an unusable chain id.
            QCOMPARE(state->rpc()->selectedRpc(), std::optional<RpcEndpoint>(RpcEndpoint{url, chainId}));
            QCOMPARE(fixture.store.entries().value(QStringLiteral("selectedRpcUrl")), url);
            QCOMPARE(fixture.store.entries().value(QStringLiteral("selectedRpcChainId")), chainId);
            QCOMPARE(fixture.messageBar.shown.first().text, QStringLiteral("✅ RPC actualizado a: ") + url);
            QCOMPARE(fixture.messageBar.shown.first().duration, 2000ms);
        } else {
            // A refusal comes before any change: the endpoint in use stays and the key store gets
            // no entry.
            QCOMPARE(state->rpc()->selectedRpcUrlInUse(), before);
            QVERIFY(!fixture.store.entries().contains(QStringLiteral("selectedRpcUrl")));
            QCOMPARE(fixture.messageBar.shown.first().text,
                     QStringLiteral("❌ Datos incorrectos, no te funcionarán. Asegúrate de incluir \"https://\" y un ChainId válidos."));
            QCOMPARE(fixture.messageBar.shown.first().duration, 5000ms);
        }
        // A switch never adds to the list.
        QCOMPARE(state->rpc()->rpcList(), builtIns());
    }

    void loopbackHttpOnlyInDevnetBuilds()
    {
        // The expected value is the build setting itself, so the test holds in either kind of
        // build. Plain http to another host is refused in both.
        QCOMPARE(yemaro::rpc::isUsableRpcUrl(QStringLiteral("http://127.0.0.1:8545")),
                 yemaro::build::allowLoopbackHttp);
        QVERIFY(!yemaro::rpc::isUsableRpcUrl(QStringLiteral("http://example.org:8545")));
    }

    void failedKeyChainWriteIsReported()
    {
        NestFixture fixture;
        auto state = fixture.open();
        // Set after open(), so that only the write made by the switch fails.
        fixture.store.setFailure(QStringLiteral("sin llavero"));
        test::waitFor(state->rpc()->_updateRpc(QStringLiteral("https://node.example"), QStringLiteral("56")));
        // The error takes the place of the success message; the player does not see both.
        QCOMPARE(fixture.shownMessages(), QStringList{QStringLiteral("❌ Error al conectar con el nodo RPC.")});
        // The new endpoint stays in use for this run.
        QCOMPARE(state->rpc()->selectedRpcUrlInUse(), QStringLiteral("https://node.example"));
    }

    // The check of reads against other operators' nodes: on unless the player turned it
    // off, kept in the preferences, and the quorum follows it.
    void readCheckSetting_data()
    {
        // An optional keeps the unset preference apart from a stored false, and only the unset one
        // takes the default.
        QTest::addColumn<std::optional<bool>>("stored");
        QTest::addColumn<bool>("enabled");
        QTest::newRow("first run: on") << std::optional<bool>() << true;
        QTest::newRow("stored off") << std::optional<bool>(false) << false;
        QTest::newRow("stored on") << std::optional<bool>(true) << true;
    }
    void readCheckSetting()
    {
        QFETCH(std::optional<bool>, stored);
        QFETCH(bool, enabled);
        NestFixture fixture;
        if (stored)
            fixture.preferences.setBool(QStringLiteral("readQuorumCheck"), *stored);
        auto state = fixture.open();
        yemaro::RpcSelection *rpc = state->rpc();
        QCOMPARE(rpc->readCheckEnabled(), enabled);
        QCOMPARE(rpc->readQuorum()->checkEnabled(), enabled);
        // The two flags are opposites: with the check off, the word of a single node is enough.
        QCOMPARE(rpc->readQuorum()->singleNodeWord(), !enabled);

        QSignalSpy changed(rpc, &yemaro::RpcSelection::readCheckChanged);
        rpc->setReadCheckEnabled(!enabled);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(fixture.preferences.boolValue(QStringLiteral("readQuorumCheck")), std::optional<bool>(!enabled));
        QCOMPARE(rpc->readQuorum()->checkEnabled(), !enabled);
        // Setting the value it already has must not signal again, so the count stays at 1.
        rpc->setReadCheckEnabled(!enabled);
        QCOMPARE(changed.count(), 1);
    }

    void addDialogChecks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("chainId");
        // An empty message marks a row that must be accepted; its seconds are then not looked at.
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("seconds");
        const QString existing = QStringLiteral("https://mine.example");
        QTest::newRow("chain id 97") << QStringLiteral("https://new.example") << QStringLiteral("97")
                                     << QStringLiteral("❌ Solo se permiten RPC de BNB Chain Mainnet (Chain ID 56).") << 3;
        // A missing chain id gets the chain message and not the one about filling both fields, so
        // the chain id is judged first.
        QTest::newRow("empty chain id") << QStringLiteral("https://new.example") << QString()
                                        << QStringLiteral("❌ Solo se permiten RPC de BNB Chain Mainnet (Chain ID 56).") << 3;
        QTest::newRow("empty URL") << QString() << QStringLiteral("56") << QStringLiteral("❌ Debes completar ambos campos.") << 2;
        QTest::newRow("http") << QStringLiteral("http://new.example") << QStringLiteral("56")
                              << QStringLiteral("❌ La URL del RPC debe comenzar con \"https://\".") << 3;
        // The dialog compares the prefix letter by letter, so capitals fail here.
        QTest::newRow("HTTPS capitals") << QStringLiteral("HTTPS://new.example") << QStringLiteral("56")
                                        << QStringLiteral("❌ La URL del RPC debe comenzar con \"https://\".") << 3;
        QTest::newRow("no host") << QStringLiteral("https://") << QStringLiteral("56")
                                 << QStringLiteral("❌ URL inválida. Debe incluir un dominio o dirección válida.") << 3;
        // The input is cleaned before the search for duplicates: without its two slashes it equals
        // the existing entry.
        QTest::newRow("already there, with slashes") << existing + QStringLiteral("//") << QStringLiteral("56")
                                                     << QStringLiteral("⚠️ Este RPC ya está agregado.") << 3;
        QTest::newRow("already there, with spaces") << QStringLiteral("  ") + existing + QStringLiteral(" ") << QStringLiteral(" 56 ")
                                                    << QStringLiteral("⚠️ Este RPC ya está agregado.") << 3;
        QTest::newRow("differs in case: accepted") << QStringLiteral("https://MINE.example")
                                                   << QStringLiteral("56") << QString() << 0;
        // 056 passes as chain 56 but is saved as typed, and the URL loses its slash.
        QTest::newRow("chain id 056: accepted") << QStringLiteral("https://new.example/") << QStringLiteral("056") << QString() << 0;
    }

    void addDialogChecks()
    {
        QFETCH(QString, url);
        QFETCH(QString, chainId);
        QFETCH(QString, message);
        QFETCH(int, seconds);
        NestFixture fixture;
        // Nine built-ins and one added endpoint make ten entries, the number a refused row must
        // leave unchanged.
        fixture.preferences.setStringList(QStringLiteral("rpcList"),
                                          storedBuiltInsPlus({stored(QStringLiteral("https://mine.example"), QStringLiteral("56"))}));
        // A node on the build's chain behind every URL that passes the field checks.
        ScriptedHttpServer node;
        QVERIFY(node.listen());
        node.replyWith(chainIdReply(56));
        // The program asks the cleaned URL, so the mapping to the local node needs that form as
        // its key. With the typed form, an accepted row ending in a slash would miss the node.
        fixture.standIns.insert(yemaro::rpc::normalizarRpcUrl(url), node.url());
        auto state = fixture.open();
        // Taken after open(), when the list has already been cleaned and written back, so a later
        // difference can only come from the save.
        const QStringList storedBefore = *fixture.preferences.stringList(QStringLiteral("rpcList"));
        fixture.messageBar.shown.clear();
        state->rpc()->setRpcUrlText(url);
        state->rpc()->setChainIdText(chainId);
        // Has to be connected before the save starts, or the signal would be missed.
        QSignalSpy agregado(state->rpc(), &yemaro::RpcSelection::rpcAgregado);
        test::waitFor(state->rpc()->_guardarRpc());
        const bool added = agregado.count() == 1;
        QCOMPARE(added, message.isEmpty());
        // Only an endpoint that passed the field checks is asked anything.
        QCOMPARE(askedForChainId(node), added);
        if (!added) {
            QCOMPARE(fixture.shownMessages(), QStringList{message});
            QCOMPARE(fixture.messageBar.shown.first().duration, std::chrono::milliseconds(seconds * 1000));
            QCOMPARE(state->rpc()->rpcUrlText(), url);   // left as typed
            QCOMPARE(state->rpc()->rpcList().size(), 10);
            QCOMPARE(*fixture.preferences.stringList(QStringLiteral("rpcList")), storedBefore);
            return;
        }
        // Expected result of the cleaning: the URL is normalised, the chain id only trimmed.
        const RpcEndpoint entry{yemaro::rpc::normalizarRpcUrl(url), chainId.trimmed()};
        QCOMPARE(state->rpc()->rpcList().size(), 11);
        QCOMPARE(state->rpc()->rpcList().last(), entry);
        QVERIFY(state->rpc()->rpcUrlText().isEmpty() && state->rpc()->chainIdText().isEmpty());
        QCOMPARE(fixture.shownMessages().first(), QStringLiteral("✅ RPC agregado correctamente: ") + entry.url);
        // Lists only endpoints that are not built in, in list order, with the new one last.
        QCOMPARE(state->rpc()->addedRpcUrls(), (QStringList{QStringLiteral("https://mine.example"), entry.url}));
        // A successful add also switches to the new endpoint. The switch can end after the save
        // returns, so its store entry and its message are polled.
        QTRY_COMPARE(fixture.store.entries().value(QStringLiteral("selectedRpcUrl")), entry.url);
        QCOMPARE(fixture.store.entries().value(QStringLiteral("selectedRpcChainId")), entry.chainId);
        QCOMPARE(fixture.preferences.stringList(QStringLiteral("rpcList"))->last(), yemaro::rpc::toStoredText(entry));
        QTRY_COMPARE(fixture.shownMessages().last(), QStringLiteral("✅ RPC actualizado a: ") + entry.url);
    }

    // Before an endpoint is saved its node is asked for its chain: only the build's chain is
    // saved; another chain, silence or a reply that says nothing is refused.
    void addingAsksTheNodeItsChain_data()
    {
        QTest::addColumn<NodeAnswer>("answer");
        QTest::addColumn<bool>("added");
        QTest::addColumn<QString>("message");
        const QString url = QStringLiteral("https://nuevo.example");
        // Silence, a closed connection and an error reply look the same to the player: in each
        // case the chain could not be learned.
        const QString silent = QStringLiteral("❌ El RPC no respondió al consultar su red; no se agregó.");
        QTest::newRow("chain 56") << NodeAnswer::Chain56 << true << QStringLiteral("✅ RPC agregado correctamente: ") + url;
        // The message names the chain the node reported, shown in decimal: 0x61 becomes 97.
        QTest::newRow("chain 97: refused")
            << NodeAnswer::Chain97 << false
            << QStringLiteral("❌ Este RPC es de otra red (Chain ID 97). Solo se permiten RPC de BNB Chain Mainnet (Chain ID 56).");
        QTest::newRow("no answer: refused") << NodeAnswer::Hang << false << silent;
        QTest::newRow("connection closed: refused") << NodeAnswer::Close << false << silent;
        QTest::newRow("error reply: refused") << NodeAnswer::RpcError << false << silent;
    }

    void addingAsksTheNodeItsChain()
    {
        QFETCH(NodeAnswer, answer);
        QFETCH(bool, added);
        QFETCH(QString, message);
        const QString url = QStringLiteral("https://nuevo.example");
        ScriptedHttpServer node;
        QVERIFY(node.listen());
        // The typed chain id is always 56, so the rows differ only in what the node says.
        node.setResponse(responseFor(answer));
        NestFixture fixture;
        fixture.standIns.insert(url, node.url());
        auto state = fixture.open();
        // The hanging node never replies, so this limit is what ends its row. It has to be set
        // before the save starts.
        state->rpc()->setChainCheckTimeout(300ms);
        fixture.messageBar.shown.clear();
        state->rpc()->setRpcUrlText(url);
        state->rpc()->setChainIdText(QStringLiteral("56"));
        QSignalSpy agregado(state->rpc(), &yemaro::RpcSelection::rpcAgregado);
        QSignalSpy checking(state->rpc(), &yemaro::RpcSelection::checkingRpcChanged);
        // Kept instead of awaited, so the state can be looked at while the question is still open.
        yemaro::Operation saving = state->rpc()->_guardarRpc();
        // The dialog shows the question under way, and a second press starts nothing.
        QVERIFY(state->rpc()->checkingRpc());
        // The second save returns without asking. The signal count of 2 below, one for the start
        // and one for the end, shows that only one check ran.
        test::waitFor(state->rpc()->_guardarRpc());
        test::waitFor(std::move(saving));
        QVERIFY(!state->rpc()->checkingRpc());
        QCOMPARE(checking.count(), 2);
        QVERIFY(askedForChainId(node));
        QCOMPARE(agregado.count(), added ? 1 : 0);
        // Only the first message is compared, because a successful add is followed by the one
        // about the switch.
        QCOMPARE(fixture.shownMessages().value(0), message);
        QCOMPARE(state->rpc()->addedRpcUrls(), added ? QStringList{url} : QStringList());
        if (added) {
            QTRY_COMPARE(fixture.store.entries().value(QStringLiteral("selectedRpcUrl")), url);
        } else {
            QCOMPARE(state->rpc()->rpcUrlText(), url);   // left as typed
            // A first run stores no list, so a missing preference proves that the refused endpoint
            // was not written.
            QVERIFY(!fixture.preferences.stringList(QStringLiteral("rpcList")));
            QVERIFY(!fixture.store.entries().contains(QStringLiteral("selectedRpcUrl")));
        }
    }

    // Providers put their API keys in the endpoint's path, query or user information; the
    // debug log of a node that fails to answer names its host only.
    void aFailingNodesKeyStaysOutOfTheLog()
    {
        // The text searched for in the log. It is put into the path of the typed URL and into both
        // path and query of the address really contacted.
        const QString key = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
        const QString url = QStringLiteral("https://nuevo.example/v1/") + key;
        // The server lives only in the inner block. Its port was free to listen on a moment ago
        // and is closed afterwards, so the connection fails.
        QUrl refused;
        {
            ScriptedHttpServer gone;
            QVERIFY(gone.listen());
            refused = gone.url();
        }
        refused.setPath(QStringLiteral("/v1/") + key);   // nobody listens there any more
        refused.setQuery(QStringLiteral("apikey=") + key);
        NestFixture fixture;
        fixture.standIns.insert(url, refused);
        auto state = fixture.open();
        state->rpc()->setChainCheckTimeout(2s);

        // A Qt message handler is a plain function pointer, so the lambda cannot capture and needs
        // a static list. Clearing it drops lines from an earlier run.
        static QStringList logged;
        logged.clear();
        // Debug output of these categories has to be switched on, or there would be no log text to
        // search.
        QLoggingCategory::setFilterRules(QStringLiteral("yemaro.*.debug=true"));
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &context, const QString &message) {
                logged.append(QString::fromUtf8(context.category) + QLatin1Char(' ') + message);
            });
        state->rpc()->setRpcUrlText(url);
        state->rpc()->setChainIdText(QStringLiteral("56"));
        test::waitFor(state->rpc()->_guardarRpc());
        // Restored before the checks, because a failing QVERIFY returns at once and would leave
        // the handler installed for the tests that follow.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());

        const QString log = logged.join(QLatin1Char('\n'));
        QVERIFY2(log.contains(QLatin1String("https://nuevo.example")), qPrintable(log));   // the failure was logged
        // Means something only together with the check above, since an empty log would not contain
        // the key either.
        QVERIFY2(!log.contains(key), qPrintable(log));
        // A node that did not answer is not saved.
        QCOMPARE(state->rpc()->addedRpcUrls(), QStringList());
        QVERIFY(!fixture.preferences.stringList(QStringLiteral("rpcList")));
    }

    // A stored entry the add dialog would not take as it stands: plain http is dropped; a
    // chain id other than the build's is kept only when the node, asked, is on the build's
    // chain, and then stored with the build's chain id.
    void doubtfulStoredEntries_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("chainId");
        QTest::addColumn<NodeAnswer>("answer");
        // Tells whether the node may be contacted at all, apart from whether the entry is kept.
        QTest::addColumn<bool>("asked");
        QTest::addColumn<QString>("keptAs");   // empty: dropped
        const QString https = QStringLiteral("https://guardado.example");
        QTest::newRow("label 97, node on 56: kept as 56") << https << QStringLiteral("97") << NodeAnswer::Chain56 << true
                                                          << QStringLiteral("56");
        // The label here is the text null, which is no number; it is handled like a wrong one and
        // the node decides.
        QTest::newRow("label null, node on 56: kept as 56") << https << QStringLiteral("null") << NodeAnswer::Chain56
                                                            << true << QStringLiteral("56");
        QTest::newRow("label 97, node on 97: dropped") << https << QStringLiteral("97") << NodeAnswer::Chain97 << true
                                                       << QString();
        QTest::newRow("label 97, node closes without a reply: dropped")
            << https << QStringLiteral("97") << NodeAnswer::Close << true << QString();
        // The node would answer 97, so this entry survives only because a label of 56 is accepted
        // without asking.
        QTest::newRow("label 56: kept, nothing asked") << https << QStringLiteral("56") << NodeAnswer::Chain97 << false
                                                       << QStringLiteral("56");
        // The node would answer with the right chain, so the scheme alone causes the drop.
        QTest::newRow("plain http: dropped, nothing asked") << QStringLiteral("http://guardado.example")
                                                            << QStringLiteral("56") << NodeAnswer::Chain56 << false
                                                            << QString();
    }

    void doubtfulStoredEntries()
    {
        QFETCH(QString, url);
        QFETCH(QString, chainId);
        QFETCH(NodeAnswer, answer);
        QFETCH(bool, asked);
        QFETCH(QString, keptAs);
        ScriptedHttpServer node;
        QVERIFY(node.listen());
        node.setResponse(responseFor(answer));
        NestFixture fixture;
        fixture.standIns.insert(url, node.url());
        const QString mine = QStringLiteral("https://mine.example");
        // The doubtful entry is stored at position 9, ahead of mine at 10, so that a change of
        // place can be seen.
        fixture.preferences.setStringList(QStringLiteral("rpcList"),
                                          storedBuiltInsPlus({stored(url, chainId), stored(mine, QStringLiteral("56"))}));
        auto state = fixture.open();
        EndpointList expected = normalisedBuiltIns();
        expected.append({mine, QStringLiteral("56")});
        // Kept without asking, the entry keeps its place: the expected list has ten entries, and
        // inserting at 9 puts it before mine. An entry that had to be asked about left the list
        // meanwhile and returns at the end.
        if (!keptAs.isEmpty() && !asked)
            expected.insert(expected.size() - 1, {url, keptAs});   // in its place
        else if (!keptAs.isEmpty())
            expected.append({url, keptAs});   // back once its node has answered
        // The node's reply comes in after open(), so the stored list is polled for up to ten
        // seconds. The empty fallback covers a list that has not been written yet.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.preferences.stringList(QStringLiteral("rpcList")).value_or(QStringList()),
                                  yemaro::rpc::toStoredList(expected), 10000);
        QCOMPARE(state->rpc()->rpcList(), expected);
        QCOMPARE(askedForChainId(node), asked);
        const bool dropped = keptAs.isEmpty();
        // A dropped entry is reported once, in a message ending with its URL. Keeping one, even
        // with a corrected chain id, shows nothing.
        QCOMPARE(fixture.shownMessages().size(), dropped ? 1 : 0);
        if (dropped)
            QVERIFY2(fixture.shownMessages().value(0).endsWith(url), qPrintable(fixture.shownMessages().value(0)));
    }

    void deleting_data()
    {
        QTest::addColumn<bool>("inUse");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("in use: first entry takes over") << true << true;
        QTest::newRow("not in use: selection untouched") << false << true;
        // The endpoint is in use here, so a deletion that ignored the answer would also show in
        // the selection message.
        QTest::newRow("answered no") << true << false;
    }

    void deleting()
    {
        QFETCH(bool, inUse);
        QFETCH(bool, confirm);
        NestFixture fixture;
        // Eleven entries in all: a.example at position 9 and b.example at 10.
        fixture.preferences.setStringList(QStringLiteral("rpcList"),
                                          storedBuiltInsPlus({stored(QStringLiteral("https://a.example"), QStringLiteral("56")),
                                                              stored(QStringLiteral("https://b.example"), QStringLiteral("56"))}));
        auto state = fixture.open();
        // Without this switch the default stays in use, and deleting b.example must not touch it.
        if (inUse)
            test::waitFor(state->rpc()->_updateRpc(QStringLiteral("https://b.example"), QStringLiteral("56")));
        const auto selectedBefore = state->rpc()->selectedRpc();
        fixture.messageBar.shown.clear();
        // The answer has to be ready before the call, because the deletion asks for confirmation
        // while it runs.
        fixture.dialogs.answers = {confirm};
        // The index counts the whole list, built-ins included, so 10 means b.example.
        test::waitFor(state->rpc()->_eliminarRpc(10));
        QCOMPARE(fixture.dialogs.shown.size(), 1);
        QCOMPARE(fixture.dialogs.shown.first().title, QStringLiteral("Confirmar eliminación"));
        QCOMPARE(fixture.dialogs.shown.first().text, QStringLiteral("¿Seguro que deseas eliminar este RPC?\n\nhttps://b.example"));
        QCOMPARE(fixture.dialogs.shown.first().properties.value(QStringLiteral("confirmText")).toString(), QStringLiteral("Eliminar"));
        // Refusing leaves the list at eleven entries and shows no message.
        if (!confirm) {
            QCOMPARE(state->rpc()->rpcList().size(), 11);
            QVERIFY(fixture.messageBar.shown.isEmpty());
            return;
        }
        QCOMPARE(state->rpc()->rpcList().size(), 10);
        QCOMPARE(state->rpc()->addedRpcUrls(), QStringList{QStringLiteral("https://a.example")});
        QCOMPARE(fixture.preferences.stringList(QStringLiteral("rpcList"))->size(), 10);
        // Deleting the endpoint in use starts a switch to the first entry. That may end later, so
        // it is polled, and its message must follow the one about the deletion.
        if (inUse) {
            QTRY_COMPARE(state->rpc()->selectedRpcUrlInUse(), normalisedBuiltIns().first().url);
            QTRY_COMPARE(fixture.shownMessages(),
                         (QStringList{QStringLiteral("RPC eliminado correctamente"),
                                      QStringLiteral("✅ RPC actualizado a: ") + normalisedBuiltIns().first().url}));
        } else {
            // The selection is compared as a whole, and the single message shows that no switch
            // took place.
            QCOMPARE(state->rpc()->selectedRpc(), selectedBefore);
            QCOMPARE(fixture.shownMessages(), QStringList{QStringLiteral("RPC eliminado correctamente")});
        }
        // Built-in entries cannot be deleted.
        fixture.dialogs.shown.clear();
        // Position 3 is a built-in entry, which is turned down before the player is asked
        // anything.
        test::waitFor(state->rpc()->_eliminarRpc(3));
        QVERIFY(fixture.dialogs.shown.isEmpty());
    }
};

// Creates the application object along with main(); the operations and the polling macros need its
// event loop.
QTEST_MAIN(TestRpcEndpoints)
#include "tst_rpc_endpoints.moc"
