// What a screen reader (or a test over AT-SPI) finds in the window: every control and text
// by its visible name, with its role and state. Runs under Xvfb with the xcb platform,
// whose AT-SPI bridge is what switches Qt Quick's accessibility on.

#include "AppWindow.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QTest>

class TestAccessibility : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppWindow> app;

    QAccessibleInterface *named(const QString &name) const
    {
        return uidriver::findAccessible(app->window.get(), name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        app = std::make_unique<AppWindow>();
        QVERIFY(app->start());
        QTRY_VERIFY(app->item("HomeScreen"));
        // The bridge switches the controls' accessibility on once it has reached the
        // accessibility bus.
        QTRY_VERIFY_WITH_TIMEOUT(named(QStringLiteral("Entrar al juego")), 15000);
    }
    void cleanupTestCase() { app.reset(); }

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
        QVERIFY(app->click("entrarButton"));
        QTRY_COMPARE(app->currentScreen(), QStringLiteral("NidoScreen"));
        QTRY_VERIFY(named(QStringLiteral("Volver")));
        QVERIFY(named(QStringLiteral("Ver reglas del juego")));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
