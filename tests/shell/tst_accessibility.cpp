// What a screen reader (or a test over AT-SPI) finds in the window: every control and text
// by its visible name, with its role and state, and a Tab chain whose every stop is named
// and which runs in reading order. Runs under Xvfb with the xcb platform, whose AT-SPI
// bridge is what switches Qt Quick's accessibility on. Every test starts from a window of
// its own, so none depends on what another did before it.

#include "AppWindow.h"
#include "OperationWait.h"
#include "TaskWait.h"
#include "nest/NidoScreenState.h"
#include "shell/AppContext.h"
#include "shell/Navigation.h"
#include "store/MemoryPreferencesStore.h"
#include "store/MemorySecureStore.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QQuickWindow>
#include <QTest>

namespace {

// Where an item sits in the page as a reader meets it: inside a scrolled view, by its place
// in the view's content, whatever the view is scrolled to at the moment.
QRectF placeInPage(QQuickItem *item, QQuickItem *page)
{
    for (QQuickItem *view = item->parentItem(); view && view != page; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable"))
            continue;
        auto *content = view->property("contentItem").value<QQuickItem *>();
        const QPointF inContent = item->mapToItem(content, QPointF(0, 0));
        return QRectF(view->mapToItem(page, QPointF(0, 0)) + inContent, item->size());
    }
    return QRectF(item->mapToItem(page, QPointF(0, 0)), item->size());
}

// b comes after a in reading order: further down, or on the same line further right.
bool readsAfter(const QRectF &a, const QRectF &b)
{
    const bool sameLine = b.top() < a.bottom() && a.top() < b.bottom();
    return sameLine ? b.left() >= a.left() : b.top() >= a.top();
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppWindow> app;
    std::unique_ptr<platform::MemorySecureStore> store;
    std::unique_ptr<platform::MemoryPreferencesStore> preferences;

    QAccessibleInterface *named(const QString &name) const
    {
        return uidriver::findAccessible(app->window.get(), name);
    }
    QQuickItem *currentPage() const { return app->stack()->property("currentItem").value<QQuickItem *>(); }
    void enterTheGame()
    {
        QVERIFY(app->click("aceptoCheckBox"));
        QTRY_VERIFY(app->item("entrarButton")->isEnabled());
        QVERIFY(app->click("entrarButton"));
        QTRY_COMPARE(app->currentScreen(), QStringLiteral("NidoScreen"));
        QTRY_VERIFY(!app->stack()->property("busy").toBool());
    }

private Q_SLOTS:
    void init()
    {
        store = std::make_unique<platform::MemorySecureStore>();
        preferences = std::make_unique<platform::MemoryPreferencesStore>();
        app = std::make_unique<AppWindow>();
        QVERIFY(app->start());
        yemaro::AppContext::current().secureStore = store.get();
        yemaro::AppContext::current().preferences = preferences.get();
        QTRY_VERIFY(app->item("HomeScreen"));
        // The bridge switches the controls' accessibility on once it has reached the
        // accessibility bus.
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("Entrar al juego")), 15000);
    }
    void cleanup()
    {
        app.reset();
        store.reset();
        preferences.reset();
    }

    void homeScreenNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("role");
        QTest::newRow("check box") << QStringLiteral("Acepto los Términos y Condiciones") << int(QAccessible::CheckBox);
        QTest::newRow("enter") << QStringLiteral("Entrar al juego") << int(QAccessible::Button);
        QTest::newRow("terms") << QStringLiteral("Ver Términos y Condiciones") << int(QAccessible::Button);
        QTest::newRow("title") << QStringLiteral("🥚 Yemaro 🥚") << int(QAccessible::StaticText);
        QTest::newRow("status") << QStringLiteral("Debes aceptar los Términos y Condiciones para poder jugar")
                                << int(QAccessible::StaticText);
    }

    void homeScreenNames()
    {
        QFETCH(QString, name);
        QFETCH(int, role);
        QAccessibleInterface *node = named(name);
        QVERIFY2(node, qPrintable(name));
        QCOMPARE(int(node->role()), role);
    }

    void stateFollowsTheGate()
    {
        QAccessibleInterface *box = named(QStringLiteral("Acepto los Términos y Condiciones"));
        QVERIFY(box->state().checkable);
        QVERIFY(!box->state().checked);
        QVERIFY(app->click("aceptoCheckBox"));
        QTRY_VERIFY(named(QStringLiteral("Acepto los Términos y Condiciones"))->state().checked);
        QVERIFY(named(QStringLiteral("✅ Términos aceptados. Ya puedes entrar al juego.")));
    }

    void nestScreenBackControlHasItsTooltipName()
    {
        enterTheGame();
        QTRY_VERIFY(named(QStringLiteral("Volver")));
        QVERIFY(named(QStringLiteral("Ver reglas del juego")));
    }

    void tabStopsAreNamedInReadingOrder_data()
    {
        QTest::addColumn<bool>("nestScreen");
        QTest::addColumn<QStringList>("someStops");
        // "Entrar al juego" is no stop while it is disabled.
        QTest::newRow("home screen") << false
                                     << QStringList{QStringLiteral("Acepto los Términos y Condiciones"),
                                                    QStringLiteral("Ver Términos y Condiciones")};
        QTest::newRow("nest screen with a wallet")
            << true
            << QStringList{QStringLiteral("Volver"), QStringLiteral("Refrescar Balance"), QStringLiteral("Copiar contrato"),
                           QStringLiteral("Copiar"), QStringLiteral("Copiar dirección"), QStringLiteral("Ver reglas del juego"),
                           QStringLiteral("Elegir RPC"),
                           QStringLiteral("Comprobar lo que dice la blockchain con nodos de otros operadores"),
                           QStringLiteral("Agregar RPC"),
                           QStringLiteral("Mostrar información importante")};
    }

    void tabStopsAreNamedInReadingOrder()
    {
        QFETCH(bool, nestScreen);
        QFETCH(QStringList, someStops);
        if (nestScreen) {
            enterTheGame();
            auto *state = currentPage()->findChild<yemaro::NidoScreenState *>();
            QTRY_VERIFY(state->canGenerateWallet());
            test::waitFor(state->generateWallet());
            QTRY_VERIFY(uidriver::isShown(app->item("walletSection")));
        }
        QVERIFY(QTest::qWaitForWindowActive(app->window.get()));
        QQuickItem *page = currentPage();

        // Once round the chain, from wherever the focus is.
        QList<QQuickItem *> stops;
        for (int i = 0; i < 80; ++i) {
            QTest::keyClick(app->window.get(), Qt::Key_Tab);
            QQuickItem *stop = app->window->activeFocusItem();
            QVERIFY(stop);
            if (!stops.isEmpty() && stop == stops.first())
                break;
            QVERIFY2(!stops.contains(stop), "the chain comes back to a stop before closing its round");
            stops << stop;
        }
        QVERIFY(stops.size() > 1);

        QStringList names;
        for (QQuickItem *stop : std::as_const(stops)) {
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(stop);
            QVERIFY(node);
            const QString name = node->text(QAccessible::Name);
            QVERIFY2(!name.isEmpty(), qPrintable(QStringLiteral("a stop without a name: ") + stop->metaObject()->className()));
            names << name;
        }
        for (const QString &name : std::as_const(someStops))
            QVERIFY2(names.contains(name), qPrintable(names.join(QStringLiteral(" | "))));

        // The round starts at the first stop on the page and then reads on. The page may
        // still be settling its layout (the wallet's boxes were filled just now): the order
        // must hold once it has.
        const auto firstOutOfOrder = [&]() -> QString {
            QList<QRectF> places;
            for (QQuickItem *stop : std::as_const(stops))
                places << placeInPage(stop, page);
            qsizetype start = 0;
            for (qsizetype i = 1; i < places.size(); ++i)
                if (!readsAfter(places[start], places[i]))
                    start = i;
            for (qsizetype n = 1; n < places.size(); ++n) {
                const qsizetype a = (start + n - 1) % places.size();
                const qsizetype b = (start + n) % places.size();
                if (!readsAfter(places[a], places[b]))
                    return names[a] + QStringLiteral(" → ") + names[b];
            }
            return {};
        };
        QTRY_VERIFY2(firstOutOfOrder().isEmpty(), qPrintable(firstOutOfOrder()));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
