// The nest screen in the real window: what shows without and with a wallet, the endpoint in
// use and the picker, and that the buttons reach the state.

#include "../shell/AppWindow.h"

#include "nest/NidoScreenState.h"
#include "shell/AppContext.h"
#include "shell/Navigation.h"
#include "shell/QmlMessageBar.h"
#include "store/MemoryPreferencesStore.h"
#include "store/MemorySecureStore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTest>

#include <functional>

using yemaro::AppContext;
using yemaro::NidoScreenState;

namespace {

// The first shown item the condition holds for, in the window's item tree (popups included).
QQuickItem *shownItemWhere(QQuickItem *root, const std::function<bool(QQuickItem *)> &condition)
{
    if (!root)
        return nullptr;
    if (condition(root) && uidriver::isShown(root))
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = shownItemWhere(child, condition))
            return found;
    return nullptr;
}

} // namespace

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
    QQuickItem *iconButton(const QString &tip) const
    {
        return shownItemWhere(app->window->contentItem(),
                              [&](QQuickItem *item) { return item->property("tip").toString() == tip; });
    }
    QString shownMessage() const
    {
        auto *bar = static_cast<yemaro::QmlMessageBar *>(AppContext::current().messageBar.data());
        return bar && bar->shown() && app->text(bar->text()) ? bar->text() : QString();
    }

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
        QVERIFY(!app->text(QStringLiteral("RPCs agregados:")));
    }

    void endpointInUseAndThePicker()
    {
        openNest();
        settle();
        // The block shows the endpoint the screen resolved, not the placeholder.
        const QString defaultUrl = state()->rpcUrls().value(0);
        QTRY_VERIFY(app->text(QStringLiteral("URL: ") + defaultUrl));
        QVERIFY(app->text(QStringLiteral("ChainID: 56")));
        QVERIFY(!app->text(QStringLiteral("Ningún RPC seleccionado")));
        auto *picker = app->item("rpcPicker");
        QVERIFY(picker);
        QCOMPARE(picker->property("currentIndex").toInt(), 0);

        // Picking another entry switches to it, tells the player and stores the choice.
        const QString other = state()->rpcUrls().value(2);
        QVERIFY(uidriver::click(app->window.get(), picker));
        QQuickItem *entry = nullptr;
        QTRY_VERIFY((entry = shownItemWhere(app->window->contentItem(), [&](QQuickItem *item) {
                         return item->inherits("QQuickItemDelegate") && item->property("text").toString() == other;
                     })));
        QVERIFY(uidriver::click(app->window.get(), entry));
        QTRY_VERIFY(app->text(QStringLiteral("URL: ") + other));
        QVERIFY(!app->text(QStringLiteral("URL: ") + defaultUrl));
        QCOMPARE(picker->property("currentIndex").toInt(), 2);
        QTRY_COMPARE(shownMessage(), QStringLiteral("✅ RPC actualizado a: ") + other);
        QTRY_COMPARE(store->entries().value(QStringLiteral("selectedRpcUrl")), other);
        QCOMPARE(store->entries().value(QStringLiteral("selectedRpcChainId")), QStringLiteral("56"));
        QCOMPARE(state()->selectedRpcUrlInUse(), other);
    }

    void copyButtonsCopyTheWholeText_data()
    {
        QTest::addColumn<QString>("tip");
        QTest::addColumn<QString>("message");
        QTest::newRow("deposit address") << QStringLiteral("Copiar dirección") << QStringLiteral("Copiado al portapapeles");
        QTest::newRow("contract") << QStringLiteral("Copiar contrato") << QStringLiteral("Contrato copiado al portapapeles");
    }

    void copyButtonsCopyTheWholeText()
    {
        QFETCH(QString, tip);
        QFETCH(QString, message);
        openNest();
        settle();
        QTRY_VERIFY(enabled("generarButton"));
        QVERIFY(app->click("generarButton"));
        QTRY_VERIFY(uidriver::isShown(app->item("walletSection")));
        const QString expected = tip == QLatin1String("Copiar contrato") ? state()->contractAddress() : state()->publicAddress();
        QCOMPARE(expected.size(), 42);
        QGuiApplication::clipboard()->clear();
        QQuickItem *button = nullptr;
        QTRY_VERIFY((button = iconButton(tip)));
        QVERIFY(uidriver::click(app->window.get(), button));
        // The whole address, never the shortened one the header shows.
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), expected);
        QTRY_COMPARE(shownMessage(), message);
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
