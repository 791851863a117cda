#pragma once

#include "TaskWait.h"
#include "TestEndpoints.h"
#include "OperationWait.h"
#include "ScriptedDialogs.h"
#include "ScriptedMessageBar.h"
#include "ScriptedNavigation.h"
#include "chain/RpcSelection.h"
#include "nest/NidoScreenState.h"
#include "wallet/WalletVault.h"
#include "store/MemoryPreferencesStore.h"
#include "store/MemorySecureStore.h"

#include <QHash>
#include <QTest>
#include <QUrl>

#include <memory>

namespace test {

// A wallet that holds together as the load checks it: the public BIP-39 test phrase of
// twelve words and the key, address and signature that follow from it.
inline yemaro::wallet::WalletRecord knownWallet(const QString &mnemonic = QStringLiteral(
                                                    "abandon abandon abandon abandon abandon abandon abandon "
                                                    "abandon abandon abandon abandon about"))
{
    yemaro::wallet::WalletRecord record;
    record.mnemonic = mnemonic;
    const eth::WalletKey key = yemaro::wallet::walletKeyOfMnemonic(mnemonic);
    record.privateKey = key.privateKeyHex();
    record.publicAddress = key.address();
    record.userId = QStringLiteral("0123456789abcdefghij");
    record.userIdSignature = yemaro::wallet::signUserId(record.userId, record.privateKey);
    return record;
}

inline void storeWallet(platform::MemorySecureStore &store, const yemaro::wallet::WalletRecord &record)
{
    const QStringList values = record.values();
    for (qsizetype i = 0; i < yemaro::wallet::walletKeys.size(); ++i)
        store.entries().insert(yemaro::wallet::walletKeys.at(i), values.at(i));
}

} // namespace test

// In-memory stores and scripted UI services for one nest screen state at a time.
struct NestFixture
{
    platform::MemorySecureStore store;
    platform::MemoryPreferencesStore preferences;
    yemaro::testing::ScriptedDialogs dialogs;
    yemaro::testing::ScriptedMessageBar messageBar;
    yemaro::testing::ScriptedNavigation navigation;
    yemaro::NidoScreenState::Timings timings;
    // The URL of every chain client the state asked for, in order.
    QList<QUrl> clientUrls;
    // Endpoint URLs (as the state asks for them) answered by a test's own server instead: an
    // https URL the add dialog takes, served by a local plain-http scripted node.
    QHash<QString, QUrl> standIns;

    yemaro::AppServices services()
    {
        yemaro::AppServices s;
        s.secureStore = &store;
        s.preferences = &preferences;
        s.dialogs = &dialogs;
        s.messageBar = &messageBar;
        s.navigation = &navigation;
        s.chainClientFactory = [this](const QUrl &url) {
            clientUrls.append(url);
            for (auto standIn = standIns.cbegin(); standIn != standIns.cend(); ++standIn) {
                if (QUrl(standIn.key()) == url)   // as a URL: the host's letter case plays no part
                    return std::make_unique<eth::ChainClient>(standIn.value());
            }
            return std::make_unique<eth::ChainClient>(test::testRoute(url));
        };
        return s;
    }

    // The wallet kept in the key chain and `node` the endpoint in use, added to the list as
    // a player adds one; its normalised URL.
    QString walletOn(const yemaro::wallet::WalletRecord &record, const QUrl &node)
    {
        const QString rpcUrl = yemaro::rpc::normalizarRpcUrl(node.toString());
        test::storeWallet(store, record);
        store.entries().insert(QStringLiteral("selectedRpcUrl"), rpcUrl);
        store.entries().insert(QStringLiteral("selectedRpcChainId"), QStringLiteral("56"));
        QStringList list = yemaro::rpc::toStoredList(yemaro::rpc::eliminarRpcDuplicados(yemaro::rpc::builtInRpcList()));
        list.append(yemaro::rpc::toStoredText({rpcUrl, QStringLiteral("56")}));
        preferences.setStringList(QStringLiteral("rpcList"), list);
        return rpcUrl;
    }

    // A started state whose wallet load and endpoint resolution have finished.
    std::unique_ptr<yemaro::NidoScreenState> open()
    {
        auto state = std::make_unique<yemaro::NidoScreenState>(services(), timings);
        state->start();
        // The endpoint resolution has nothing left to wait for once its second read is answered.
        const bool settled = QTest::qWaitFor([&] {
            return !state->isLoadingWallet() && store.answeredReads().contains(QStringLiteral("selectedRpcChainId"));
        }, 10000);
        if (!settled)
            qWarning("the wallet load or the endpoint resolution did not finish");
        return state;
    }

    QStringList shownMessages() const
    {
        QStringList texts;
        for (const auto &shown : messageBar.shown)
            texts.append(shown.text);
        return texts;
    }
};
