#pragma once

#include "OperationWait.h"
#include "TestEndpoints.h"
#include "ScriptedDialogs.h"
#include "ScriptedNavigation.h"
#include "baskets/CanastasScreenState.h"
#include "wallet/WalletVault.h"
#include "shell/ShellTexts.h"
#include "store/MemorySecureStore.h"

#include "BuildSettings.h"

#include <QHash>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// In-memory key chain, scripted dialogs and navigation for one basket list at a time, with
// the node's pacing cut to milliseconds.
struct BasketFixture
{
    platform::MemorySecureStore store;
    yemaro::testing::ScriptedDialogs dialogs;
    yemaro::testing::ScriptedNavigation navigation;
    // Endpoint URLs answered by a test's own server instead (the build's endpoints of other
    // operators, played by scripted nodes).
    QHash<QString, QUrl> standIns;
    yemaro::CanastasScreenState::Timings timings{
        .balanceRefresh = 60s,
        .estadoCanasta = 5ms,
        .antesDeEnviar = 5ms,
        .plazoRecibo = 1500ms,   // wide enough for a loaded machine; only rows that wait it out pay it
        .intervaloRecibo = 40ms,
        .plazoNumero = 1500ms,
        .intervaloNumero = 40ms,
    };

    yemaro::AppServices services()
    {
        yemaro::AppServices s;
        s.secureStore = &store;
        s.dialogs = &dialogs;
        s.navigation = &navigation;
        // The screen checks its endpoint against the build's others: never a devnet that
        // happens to run on this machine, only a test's own stand-in.
        s.chainClientFactory = [this](const QUrl &url) {
            const QUrl standIn = standIns.value(url.toString());
            return std::make_unique<eth::ChainClient>(standIn.isEmpty() ? test::testRoute(url) : standIn);
        };
        return s;
    }

    // Parameters as the nest screen hands them, for a wallet whose key is in the key chain.
    static yemaro::CanastasScreenState::Parametros parametros(const QString &rpcUrl,
                                                              const yemaro::wallet::WalletRecord &wallet,
                                                              int nido, const QString &hashPago)
    {
        yemaro::CanastasScreenState::Parametros p;
        p.rpcUrl = rpcUrl;
        p.contractAddress = yemaro::build::text(yemaro::build::gameContractAddress);
        p.contractAbi = yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json"));
        p.publicAddress = wallet.publicAddress;
        p.nido = nido;
        p.userId = wallet.userId;
        p.userIdSignature = wallet.userIdSignature;
        p.hashPago = hashPago;
        p.chainId = 56;
        return p;
    }

    void storeKey(const yemaro::wallet::WalletRecord &wallet)
    {
        store.entries().insert(QStringLiteral("privateKey"), wallet.privateKey);
    }

    // A started state whose key and notice preference have been read (as far as the key
    // chain answers).
    std::unique_ptr<yemaro::CanastasScreenState> open(yemaro::CanastasScreenState::Parametros p, bool keyLoads = true)
    {
        navigation.push(QStringLiteral("CanastasScreen"), {});
        auto state = std::make_unique<yemaro::CanastasScreenState>(services(), std::move(p), timings);
        navigation.stack.last().guard = state.get();
        bool noticeRead = false;
        const auto connection = QObject::connect(state.get(), &yemaro::CanastasScreenState::mensajeBienvenidaChanged,
                                                 state.get(), [&noticeRead] { noticeRead = true; });
        state->start();
        (void)QTest::qWaitFor([&] { return noticeRead; }, 1000);
        QObject::disconnect(connection);
        if (keyLoads && !QTest::qWaitFor([&] { return state->credentials().has_value(); }, 5000))
            qWarning("the key was not loaded");
        return state;
    }

    // The dialogs of one kind ("message" dialogs of the entry are named after their file).
    QList<yemaro::testing::ScriptedDialogs::Shown> shownOf(const QString &kind) const
    {
        QList<yemaro::testing::ScriptedDialogs::Shown> found;
        for (const auto &shown : dialogs.shown) {
            if (shown.kind == kind)
                found.append(shown);
        }
        return found;
    }
    QList<yemaro::testing::ScriptedDialogs::Shown> messages() const
    {
        return shownOf(QStringLiteral("baskets/MensajeCanastaDialog"));
    }
};
