// The nest screen in the real window: what shows without and with a wallet, and that the
// buttons reach the state.

#include "../shell/AppWindow.h"

#include "chain/RpcSelection.h"
#include "nest/NidoScreenState.h"
#include "shell/AppContext.h"
#include "shell/Navigation.h"
#include "store/MemoryPreferencesStore.h"
#include "store/MemorySecureStore.h"

#include <QTest>

using yemaro::AppContext;
using yemaro::NidoScreenState;

class TestNidoScreenUi : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppWindow> app;
    std::unique_ptr<platform::MemorySecureStore> store;
    std::unique_ptr<platform::MemoryPreferencesStore> preferences;

    NidoScreenState *state() const
    {
        auto *page = app->item("NidoScreen");
        return page ? page->findChild<NidoScreenState *>() : nullptr;
    }
    bool enabled(const char *name) const { return app->item(name) && app->item(name)->isEnabled(); }

    void openNest()
    {
        AppContext::current().secureStore = store.get();
        AppContext::current().preferences = preferences.get();
        AppContext::current().navigation->push(QStringLiteral("NidoScreen"));
        QTRY_VERIFY(state());
    }
    void settle() { QTRY_VERIFY(!app->stack()->property("busy").toBool()); }

private Q_SLOTS:
    void init()
    {
        store = std::make_unique<platform::MemorySecureStore>();
        preferences = std::make_unique<platform::MemoryPreferencesStore>();
        app = std::make_unique<AppWindow>();
        QVERIFY(app->start());
    }
    void cleanup()
    {
        app.reset();
        store.reset();
        preferences.reset();
    }

    void withoutAWallet()
    {
        openNest();
        // The load has not answered yet: nothing can be generated.
        QVERIFY(!enabled("generarButton"));
        settle();
        QTRY_VERIFY(enabled("generarButton"));
        for (const char *nest : {"nido1Button", "nido2Button", "nido3Button"})
            QVERIFY2(app->item(nest) && !app->item(nest)->isEnabled(), nest);
        QVERIFY(!uidriver::isShown(app->item("walletSection")));
        QVERIFY(!uidriver::isShown(app->item("balanceLabel")));
        QVERIFY(app->text(QStringLiteral("Nido Cripto 1 (0.010 BNB)")));
        QVERIFY(app->text(QStringLiteral("Cambiar RPC")));
        QVERIFY(app->text(QStringLiteral("Ningún RPC seleccionado")) || state()->rpc()->hasSelectedRpc());
        QVERIFY(!app->text(QStringLiteral("RPCs agregados:")));
    }

    void generatingShowsTheWallet()
    {
        openNest();
        settle();
        QTRY_VERIFY(enabled("generarButton"));
        QVERIFY(app->click("generarButton"));
        QTRY_VERIFY(state()->walletGenerated());
        QTRY_VERIFY(uidriver::isShown(app->item("walletSection")));
        QVERIFY(!enabled("generarButton"));
        QTRY_VERIFY(enabled("nido1Button"));
        QCOMPARE(store->entries().size(), 5);
        QVERIFY(uidriver::isShown(app->item("balanceLabel")));
        QCOMPARE(app->item("balanceLabel")->property("text").toString(), QStringLiteral("Balance: --"));
        QVERIFY(app->text(QStringLiteral("Dirección Pública:")));
        QVERIFY(app->text(state()->publicAddress()));
        QVERIFY(app->text(QStringLiteral("Depositar")));
        QVERIFY(app->text(QStringLiteral("Cómo Retirar")));
        // The phrase stays behind its lock until asked for.
        QVERIFY(!app->text(state()->mnemonic()));
        auto *mnemonicBox = app->item("mnemonicBox");
        QVERIFY(mnemonicBox);
        QQuickItem *toggle = nullptr;
        const auto children = mnemonicBox->findChildren<QQuickItem *>();
        for (QQuickItem *child : children) {
            if (child->property("text").toString() == QLatin1String("Ver") && child->inherits("QQuickAbstractButton"))
                toggle = child;
        }
        QVERIFY(toggle);
        QVERIFY(uidriver::click(app->window.get(), toggle));
        QTRY_VERIFY(state()->showMnemonic());
        QTRY_VERIFY(app->text(state()->mnemonic()));
        QCOMPARE(toggle->property("text").toString(), QStringLiteral("Ocultar"));
        QVERIFY(!state()->showPrivateKey());
    }
};

QTEST_MAIN(TestNidoScreenUi)
#include "tst_nidoscreen_ui.moc"
