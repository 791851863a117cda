// "Mis sorteos" beside the draws: the paid hashes the contract has not seen used, each with
// "Entrar" to the nest's basket list, and the payments still being resolved; the stored
// wallet's record read from the key chain, the contract asked through a scripted node.

#include "NestFixture.h"
#include "ScriptedGameNode.h"

#include "chain/GameContract.h"
#include "history/HistoryCache.h"
#include "history/HistoryListModel.h"
#include "history/MisSorteosScreenState.h"
#include "nest/PendingPayment.h"
#include "nest/WalletVault.h"
#include "shell/ShellTexts.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using yemaro::MisSorteosScreenState;

namespace {

QString hash(char digit)
{
    return QStringLiteral("0x") + QString(64, QLatin1Char(digit));
}

// The screen's parameters for the stored wallet on chain 56, through this endpoint.
MisSorteosScreenState::Parametros parametros(const QString &rpcUrl, const yemaro::wallet::WalletRecord &record)
{
    MisSorteosScreenState::Parametros p;
    p.rpcUrl = rpcUrl;
    p.contractAddress = yemaro::game::contractAddress();
    p.contractAbi = yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json"));
    p.publicAddress = record.publicAddress;
    p.userId = record.userId;
    p.userIdSignature = record.userIdSignature;
    p.chainId = 56;
    return p;
}

} // namespace

class TestMisSorteosState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void unusedHashesAndPendingPayments()
    {
        ScriptedGameNode node;
        node.spentHashes = {hash('1')};
        NestFixture fixture;
        const yemaro::wallet::WalletRecord record = test::knownWallet();
        test::storeWallet(fixture.store, record);
        yemaro::wallet::PaymentHashes hashes{{1, {hash('1'), hash('2')}}, {3, {QStringLiteral("no es un hash"), hash('3')}}};
        fixture.store.entries().insert(yemaro::wallet::paymentHashesKey, yemaro::wallet::serializePaymentHashes(hashes));
        const QString pendiente = hash('9');
        fixture.store.entries().insert(QStringLiteral("pendingPaymentTransactions"),
                                       yemaro::wallet::serializePendingPayments({{2, pendiente, eth::Uint256(4)}}));

        const MisSorteosScreenState::Parametros p = parametros(node.url().toString(), record);
        yemaro::HistoryTimings timings;
        timings.refresh = 10min;
        QTemporaryDir folder;
        MisSorteosScreenState state(fixture.services(), p, timings, folder.path(), 0);
        state.start();
        QTRY_VERIFY_WITH_TIMEOUT(!state.cargando() && !state.hashes().isEmpty(), 20'000);

        // The spent one leaves, the malformed one is never asked about.
        QStringList shown;
        for (const QVariant &item : state.hashes())
            shown << QStringLiteral("%1 %2").arg(item.toMap().value("nido").toInt()).arg(item.toMap().value("hash").toString());
        QCOMPARE(shown, (QStringList{QStringLiteral("1 ") + hash('2'), QStringLiteral("3 ") + hash('3')}));
        QCOMPARE(state.pendientes().size(), 1);
        QCOMPARE(state.pendientes().first().toMap().value("nido").toInt(), 2);
        QVERIFY(state.pendientes().first().toMap().value("texto").toString().startsWith(QStringLiteral("⏳ Pago pendiente en Nido 2")));

        state.entrarConHash(3, hash('3'));
        QCOMPARE(fixture.navigation.top(), QStringLiteral("CanastasScreen"));
        const QVariantMap canastas = fixture.navigation.stack.last().params;
        QCOMPARE(canastas.value("nido").toInt(), 3);
        QCOMPARE(canastas.value("hashPago").toString(), hash('3'));
        QCOMPARE(canastas.value("userId").toString(), record.userId);
        QCOMPARE(canastas.value("userIdSignature").toString(), record.userIdSignature);
        QCOMPARE(canastas.value("publicAddress").toString(), record.publicAddress);
        QCOMPARE(canastas.value("rpcUrl").toString(), p.rpcUrl);
        // The withdrawal's place stays hidden until an amount is credited.
        QVERIFY(!state.acreditadoVisible());
    }

    // A node that takes the request and never answers: what the cache holds is on the
    // screen from the start, not after the read gives up.
    void theCacheShowsBeforeTheNodeAnswers()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        NestFixture fixture;
        const yemaro::wallet::WalletRecord record = test::knownWallet();
        test::storeWallet(fixture.store, record);
        QTemporaryDir folder;
        const QString game = yemaro::game::contractAddress();
        {
            yemaro::HistoryCache cache(folder.path(), 56, game, record.publicAddress);
            QVERIFY(cache.open());
            QList<yemaro::history::Entrada> entradas;
            for (quint64 ronda = 1; ronda <= 3; ++ronda)
                entradas.append({ronda, 1, int(ronda), 100 + ronda, 1000 + ronda, hash('a'), 1'700'000'000});
            QVERIFY(cache.guardar(entradas, {}, 2000));
        }

        const MisSorteosScreenState::Parametros p =
            parametros(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()), record);
        yemaro::HistoryTimings timings;
        timings.refresh = 10min;
        MisSorteosScreenState state(fixture.services(), p, timings, folder.path(), 0);
        state.start();
        QVERIFY(state.cargando());
        QCOMPARE(state.sorteos()->filas().size(), 3);
        QCOMPARE(state.sorteos()->filas().first().entrada.ronda, quint64(3));
    }
};

QTEST_MAIN(TestMisSorteosState)
#include "tst_mis_sorteos_state.moc"
