// The endpoint list of the nest screen: loading and cleaning the stored list, resolving the
// endpoint in use, switching, the add dialog's checks and deleting added endpoints.

#include "NestFixture.h"

#include "BuildSettings.h"
#include "chain/RpcEndpoints.h"
#include "eth/ChainClient.h"

using namespace std::chrono_literals;
using yemaro::NidoScreenState;
using yemaro::rpc::RpcEndpoint;
using EndpointList = QList<RpcEndpoint>;

Q_DECLARE_METATYPE(RpcEndpoint)

namespace {

QString stored(const QString &url, const QString &chainId)
{
    return yemaro::rpc::toStoredText({url, chainId});
}

EndpointList builtIns()
{
    return yemaro::rpc::builtInRpcList();
}

EndpointList normalisedBuiltIns()
{
    return yemaro::rpc::eliminarRpcDuplicados(builtIns());
}

QStringList storedBuiltInsPlus(const QStringList &extra)
{
    QStringList texts = yemaro::rpc::toStoredList(normalisedBuiltIns());
    texts.append(extra);
    return texts;
}

} // namespace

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
        QTest::newRow("trailing-slash duplicate: first wins")
            << true
            << QStringList{stored(QStringLiteral("https://a.example/"), QStringLiteral("56")),
                           stored(QStringLiteral("https://a.example"), QStringLiteral("97"))}
            << EndpointList{{QStringLiteral("https://a.example"), QStringLiteral("56")}};
        QTest::newRow("blanks dropped")
            << true
            << QStringList{stored(QStringLiteral("///"), QStringLiteral("56")),
                           stored(QStringLiteral("   "), QStringLiteral("56")),
                           stored(QStringLiteral("https://b.example"), QStringLiteral(" ")),
                           stored(QStringLiteral(" https://c.example// "), QStringLiteral(" 56 "))}
            << EndpointList{{QStringLiteral("https://c.example"), QStringLiteral("56")}};
        QTest::newRow("letter case kept")
            << true
            << QStringList{stored(QStringLiteral("https://A.example"), QStringLiteral("56")),
                           stored(QStringLiteral("https://a.example"), QStringLiteral("56"))}
            << EndpointList{{QStringLiteral("https://A.example"), QStringLiteral("56")},
                            {QStringLiteral("https://a.example"), QStringLiteral("56")}};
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
        if (hasStored)
            fixture.preferences.setStringList(QStringLiteral("rpcList"), storedTexts);
        auto state = fixture.open();
        QCOMPARE(state->rpc()->rpcList(), expected);
        if (hasStored) {
            // Written back clean.
            QCOMPARE(fixture.preferences.stringList(QStringLiteral("rpcList")), yemaro::rpc::toStoredList(expected));
        } else {
            QVERIFY(fixture.preferences.values().isEmpty());
            QCOMPARE(state->rpc()->selectedRpc(), std::optional<RpcEndpoint>(builtIns().first()));
            QCOMPARE(state->rpc()->selectedChainId(), 56);
            QVERIFY(state->ethClient());
        }
        QVERIFY(!fixture.store.entries().contains(QStringLiteral("selectedRpcUrl")));
    }

    void storedFormHasNoWhiteSpaceAndUrlFirst()
    {
        QCOMPARE(stored(QStringLiteral("https://x.example"), QStringLiteral("56")),
                 QStringLiteral("{\"url\":\"https://x.example\",\"chainId\":\"56\"}"));
    }

    void resolvingTheEndpointInUse_data()
    {
        QTest::addColumn<QString>("storedUrl");
        QTest::addColumn<QString>("storedChainId");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("expectedUrl");
        const QString defaultUrl = normalisedBuiltIns().first().url;
        QTest::newRow("stored added endpoint")
            << QStringLiteral("https://mine.example") << QStringLiteral("56")
            << QStringList{stored(QStringLiteral("https://mine.example"), QStringLiteral("56"))}
            << QStringLiteral("https://mine.example");
        QTest::newRow("stored with a trailing slash: not found, default")
            << QStringLiteral("https://mine.example/") << QStringLiteral("56")
            << QStringList{stored(QStringLiteral("https://mine.example"), QStringLiteral("56"))} << defaultUrl;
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
        fixture.preferences.setStringList(QStringLiteral("rpcList"), storedBuiltInsPlus(extra));
        fixture.store.entries().insert(QStringLiteral("selectedRpcUrl"), storedUrl);
        fixture.store.entries().insert(QStringLiteral("selectedRpcChainId"), storedChainId);
        auto state = fixture.open();
        QTRY_VERIFY(state->rpc()->selectedRpc().has_value());
        QCOMPARE(state->rpc()->selectedRpcUrlInUse(), expectedUrl);
        QVERIFY(state->ethClient());
        QCOMPARE(fixture.clientUrls.value(fixture.clientUrls.size() - 1), QUrl(expectedUrl));
        // Resolving writes nothing.
        QCOMPARE(fixture.store.entries().value(QStringLiteral("selectedRpcUrl")), storedUrl);
    }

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
        QTest::newRow("HTTPS in capitals") << QStringLiteral("HTTPS://node.example") << QStringLiteral("56") << true << qint64(56);
        QTest::newRow("chain id abc: 56 in use, abc stored") << QStringLiteral("https://node.example") << QStringLiteral("abc") << true << qint64(56);
        QTest::newRow("chain id 97") << QStringLiteral("https://node.example") << QStringLiteral("97") << true << qint64(97);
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
        fixture.messageBar.shown.clear();
        test::waitFor(state->rpc()->_updateRpc(url, chainId));
        QCOMPARE(fixture.messageBar.shown.size(), 1);
        if (accepted) {
            QCOMPARE(state->rpc()->selectedRpcUrlInUse(), url);
            QCOMPARE(state->rpc()->selectedChainId(), chainIdInUse);
            QCOMPARE(state->rpc()->selectedRpc(), std::optional<RpcEndpoint>(RpcEndpoint{url, chainId}));
            QCOMPARE(fixture.store.entries().value(QStringLiteral("selectedRpcUrl")), url);
            QCOMPARE(fixture.store.entries().value(QStringLiteral("selectedRpcChainId")), chainId);
            QCOMPARE(fixture.messageBar.shown.first().text, QStringLiteral("✅ RPC actualizado a: ") + url);
            QCOMPARE(fixture.messageBar.shown.first().duration, 2000ms);
        } else {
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
        QCOMPARE(yemaro::rpc::isUsableRpcUrl(QStringLiteral("http://127.0.0.1:8545")),
                 yemaro::build::allowLoopbackHttp);
        QVERIFY(!yemaro::rpc::isUsableRpcUrl(QStringLiteral("http://example.org:8545")));
    }

    void failedKeyChainWriteIsReported()
    {
        NestFixture fixture;
        auto state = fixture.open();
        fixture.store.setFailure(QStringLiteral("sin llavero"));
        test::waitFor(state->rpc()->_updateRpc(QStringLiteral("https://node.example"), QStringLiteral("56")));
        QCOMPARE(fixture.shownMessages(), QStringList{QStringLiteral("❌ Error al conectar con el nodo RPC.")});
        // The new endpoint stays in use for this run.
        QCOMPARE(state->rpc()->selectedRpcUrlInUse(), QStringLiteral("https://node.example"));
    }

    void addDialogChecks_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("chainId");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("seconds");
        const QString existing = QStringLiteral("https://mine.example");
        QTest::newRow("chain id 97") << QStringLiteral("https://new.example") << QStringLiteral("97")
                                     << QStringLiteral("❌ Solo se permiten RPC de BNB Chain Mainnet (Chain ID 56).") << 3;
        QTest::newRow("empty chain id") << QStringLiteral("https://new.example") << QString()
                                        << QStringLiteral("❌ Solo se permiten RPC de BNB Chain Mainnet (Chain ID 56).") << 3;
        QTest::newRow("empty URL") << QString() << QStringLiteral("56") << QStringLiteral("❌ Debes completar ambos campos.") << 2;
        QTest::newRow("http") << QStringLiteral("http://new.example") << QStringLiteral("56")
                              << QStringLiteral("❌ La URL del RPC debe comenzar con \"https://\".") << 3;
        QTest::newRow("HTTPS capitals") << QStringLiteral("HTTPS://new.example") << QStringLiteral("56")
                                        << QStringLiteral("❌ La URL del RPC debe comenzar con \"https://\".") << 3;
        QTest::newRow("no host") << QStringLiteral("https://") << QStringLiteral("56")
                                 << QStringLiteral("❌ URL inválida. Debe incluir un dominio o dirección válida.") << 3;
        QTest::newRow("already there, with slashes") << existing + QStringLiteral("//") << QStringLiteral("56")
                                                     << QStringLiteral("⚠️ Este RPC ya está agregado.") << 3;
        QTest::newRow("already there, with spaces") << QStringLiteral("  ") + existing + QStringLiteral(" ") << QStringLiteral(" 56 ")
                                                    << QStringLiteral("⚠️ Este RPC ya está agregado.") << 3;
        QTest::newRow("differs in case: accepted") << QStringLiteral("https://MINE.example")
                                                   << QStringLiteral("56") << QString() << 0;
        QTest::newRow("chain id 056: accepted") << QStringLiteral("https://new.example/") << QStringLiteral("056") << QString() << 0;
    }

    void addDialogChecks()
    {
        QFETCH(QString, url);
        QFETCH(QString, chainId);
        QFETCH(QString, message);
        QFETCH(int, seconds);
        NestFixture fixture;
        fixture.preferences.setStringList(QStringLiteral("rpcList"),
                                          storedBuiltInsPlus({stored(QStringLiteral("https://mine.example"), QStringLiteral("56"))}));
        auto state = fixture.open();
        const QStringList storedBefore = *fixture.preferences.stringList(QStringLiteral("rpcList"));
        fixture.messageBar.shown.clear();
        state->rpc()->setRpcUrlText(url);
        state->rpc()->setChainIdText(chainId);
        const bool added = state->rpc()->_guardarRpc();
        QCOMPARE(added, message.isEmpty());
        if (!added) {
            QCOMPARE(fixture.shownMessages(), QStringList{message});
            QCOMPARE(fixture.messageBar.shown.first().duration, std::chrono::milliseconds(seconds * 1000));
            QCOMPARE(state->rpc()->rpcUrlText(), url);   // left as typed
            QCOMPARE(state->rpc()->rpcList().size(), 10);
            QCOMPARE(*fixture.preferences.stringList(QStringLiteral("rpcList")), storedBefore);
            return;
        }
        const RpcEndpoint entry{yemaro::rpc::normalizarRpcUrl(url), chainId.trimmed()};
        QCOMPARE(state->rpc()->rpcList().size(), 11);
        QCOMPARE(state->rpc()->rpcList().last(), entry);
        QVERIFY(state->rpc()->rpcUrlText().isEmpty() && state->rpc()->chainIdText().isEmpty());
        QCOMPARE(fixture.shownMessages().first(), QStringLiteral("✅ RPC agregado correctamente: ") + entry.url);
        QCOMPARE(state->rpc()->addedRpcUrls(), (QStringList{QStringLiteral("https://mine.example"), entry.url}));
        QTRY_COMPARE(fixture.store.entries().value(QStringLiteral("selectedRpcUrl")), entry.url);
        QCOMPARE(fixture.store.entries().value(QStringLiteral("selectedRpcChainId")), entry.chainId);
        QCOMPARE(fixture.preferences.stringList(QStringLiteral("rpcList"))->last(), yemaro::rpc::toStoredText(entry));
        QTRY_COMPARE(fixture.shownMessages().last(), QStringLiteral("✅ RPC actualizado a: ") + entry.url);
    }

    void deleting_data()
    {
        QTest::addColumn<bool>("inUse");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("in use: first entry takes over") << true << true;
        QTest::newRow("not in use: selection untouched") << false << true;
        QTest::newRow("answered no") << true << false;
    }

    void deleting()
    {
        QFETCH(bool, inUse);
        QFETCH(bool, confirm);
        NestFixture fixture;
        fixture.preferences.setStringList(QStringLiteral("rpcList"),
                                          storedBuiltInsPlus({stored(QStringLiteral("https://a.example"), QStringLiteral("56")),
                                                              stored(QStringLiteral("https://b.example"), QStringLiteral("56"))}));
        auto state = fixture.open();
        if (inUse)
            test::waitFor(state->rpc()->_updateRpc(QStringLiteral("https://b.example"), QStringLiteral("56")));
        const auto selectedBefore = state->rpc()->selectedRpc();
        fixture.messageBar.shown.clear();
        fixture.dialogs.answers = {confirm};
        test::waitFor(state->rpc()->_eliminarRpc(10));
        QCOMPARE(fixture.dialogs.shown.size(), 1);
        QCOMPARE(fixture.dialogs.shown.first().title, QStringLiteral("Confirmar eliminación"));
        QCOMPARE(fixture.dialogs.shown.first().text, QStringLiteral("¿Seguro que deseas eliminar este RPC?\n\nhttps://b.example"));
        QCOMPARE(fixture.dialogs.shown.first().properties.value(QStringLiteral("confirmText")).toString(), QStringLiteral("Eliminar"));
        if (!confirm) {
            QCOMPARE(state->rpc()->rpcList().size(), 11);
            QVERIFY(fixture.messageBar.shown.isEmpty());
            return;
        }
        QCOMPARE(state->rpc()->rpcList().size(), 10);
        QCOMPARE(state->rpc()->addedRpcUrls(), QStringList{QStringLiteral("https://a.example")});
        QCOMPARE(fixture.preferences.stringList(QStringLiteral("rpcList"))->size(), 10);
        if (inUse) {
            QTRY_COMPARE(state->rpc()->selectedRpcUrlInUse(), normalisedBuiltIns().first().url);
            QTRY_COMPARE(fixture.shownMessages(),
                         (QStringList{QStringLiteral("RPC eliminado correctamente"),
                                      QStringLiteral("✅ RPC actualizado a: ") + normalisedBuiltIns().first().url}));
        } else {
            QCOMPARE(state->rpc()->selectedRpc(), selectedBefore);
            QCOMPARE(fixture.shownMessages(), QStringList{QStringLiteral("RPC eliminado correctamente")});
        }
        // Built-in entries cannot be deleted.
        fixture.dialogs.shown.clear();
        test::waitFor(state->rpc()->_eliminarRpc(3));
        QVERIFY(fixture.dialogs.shown.isEmpty());
    }
};

QTEST_MAIN(TestRpcEndpoints)
#include "tst_rpc_endpoints.moc"
