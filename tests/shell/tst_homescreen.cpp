// The home screen in the real window: the terms gate, the terms dialog, the way into the
// game and back, and the names assistive tools see.

#include "AppWindow.h"
#include "shell/HomeScreenState.h"
#include "shell/ShellTexts.h"

#include "ScriptedNavigation.h"

#include <QTest>

using yemaro::HomeScreenState;

// Both status lines are compared word for word, emoji included, so a change of wording on the
// screen has to be made here too.
static const QString warningLine = QStringLiteral("Debes aceptar los Términos y Condiciones para poder jugar");
static const QString acceptedLine = QStringLiteral("✅ Términos aceptados. Ya puedes entrar al juego.");

// Clicks go through the window, while results are read from the QML items' properties and from the
// page's state object. Each test function gets a window of its own from init(), so the terms start
// unticked every time.
class TestHomeScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppWindow> app;

    // The state object is a child of the page, so this works only once the page exists; init()
    // waits for that before a test runs.
    HomeScreenState *state() const { return app->item("HomeScreen")->findChild<HomeScreenState *>(); }
    QQuickItem *entrar() const { return app->item("entrarButton"); }
    QQuickItem *status() const { return app->item("estadoTerminos"); }

private Q_SLOTS:
    void init()
    {
        app = std::make_unique<AppWindow>();
        QVERIFY(app->start());
        QTRY_VERIFY(app->item("HomeScreen"));
    }
    void cleanup() { app.reset(); }

    void freshStartIsClosed()
    {
        QCOMPARE(app->window->title(), QStringLiteral("Yemaro 2.5"));
        QCOMPARE(app->window->minimumSize(), QSize(380, 500));
        // Both sides are below the minimum, so 300 by 400 has to end up as 380 by 500.
        app->window->resize(300, 400);
        QTRY_COMPARE(app->window->size(), QSize(380, 500));
        QVERIFY(app->text(QStringLiteral("🥚 Yemaro 🥚")));
        QVERIFY(app->text(QStringLiteral("🏆 ¡90% para el ganador!")));
        QVERIFY(!entrar()->isEnabled());
        QCOMPARE(status()->property("text").toString(), warningLine);
        QCOMPARE(status()->property("color").value<QColor>(), QColor(QStringLiteral("#FFEB3B")));
        // Pressing the closed door does nothing.
        app->click("entrarButton");
        // Depth 1 means the home screen is still the only page on the stack.
        QCOMPARE(app->depth(), 1);
    }

    void tickingOpensAndUntickingCloses()
    {
        QVERIFY(app->click("aceptoCheckBox"));
        // The wait is on the button alone. Text and colour are then compared at once, so they must
        // have changed by the time the button has.
        QTRY_VERIFY(entrar()->isEnabled());
        QCOMPARE(status()->property("text").toString(), acceptedLine);
        QCOMPARE(status()->property("color").value<QColor>(), QColor(QStringLiteral("#4CAF50")));
        QVERIFY(app->click("aceptoCheckBox"));
        QTRY_VERIFY(!entrar()->isEnabled());
        QCOMPARE(status()->property("text").toString(), warningLine);
    }

    // The rows pair both values of the flag with both ways of closing. Reading the terms must
    // neither accept them nor take an acceptance back.
    void termsDialogLeavesTheFlag_data()
    {
        QTest::addColumn<bool>("ticked");
        QTest::addColumn<bool>("tapOutside");
        QTest::newRow("unticked, Cerrar") << false << false;
        QTest::newRow("unticked, tap outside") << false << true;
        QTest::newRow("ticked, Cerrar") << true << false;
        QTest::newRow("ticked, tap outside") << true << true;
    }

    void termsDialogLeavesTheFlag()
    {
        QFETCH(bool, ticked);
        QFETCH(bool, tapOutside);
        if (ticked)
            QVERIFY(app->click("aceptoCheckBox"));
        QTRY_COMPARE(state()->terminosAceptados(), ticked);

        QVERIFY(app->click("verTerminosButton"));
        // Looked up as a plain QObject because a Qt Quick Controls popup is not a QQuickItem,
        // which is the type item() returns.
        QObject *dialog = app->window->contentItem()->findChild<QObject *>(QStringLiteral("terminosDialog"));
        QVERIFY(dialog);
        // "opened" turns true only when the enter transition has ended, so the closing click below
        // does not land on a dialog still on its way in.
        QTRY_VERIFY(dialog->property("opened").toBool());
        auto *text = app->item("terminosText");
        QVERIFY(text);
        QVERIFY(text->property("text").toString().startsWith(QStringLiteral("TÉRMINOS Y CONDICIONES DE YEMARO")));

        if (tapOutside)
            uidriver::clickAt(app->window.get(), 5, 5);   // the dialog is inset 20 from the edges
        else
            QVERIFY(app->click("cerrarTerminosButton"));
        // "visible" stays true through the exit transition, so this waits for the dialog to be
        // gone, not merely closing.
        QTRY_VERIFY(!dialog->property("visible").toBool());
        QCOMPARE(state()->terminosAceptados(), ticked);
        QCOMPARE(entrar()->isEnabled(), ticked);
    }

    void enterAndComeBackKeepsTheFlag()
    {
        QVERIFY(app->click("aceptoCheckBox"));
        QTRY_VERIFY(entrar()->isEnabled());
        QVERIFY(app->click("entrarButton"));
        QTRY_COMPARE(app->currentScreen(), QStringLiteral("NidoScreen"));
        QCOMPARE(app->depth(), 2);
        // The new page is already the current item while the transition still runs; "busy" tells
        // when it has ended and the back button can be pressed.
        QTRY_VERIFY(!app->stack()->property("busy").toBool());

        QTRY_VERIFY(uidriver::isShown(app->item("backButton")));
        QVERIFY(app->click("backButton"));
        QTRY_COMPARE(app->currentScreen(), QStringLiteral("HomeScreen"));
        // The home page stayed on the stack under the nest screen, so its state object and the
        // tick are expected to be the same as before, with nothing to restore.
        QVERIFY(state()->terminosAceptados());
        QVERIFY(app->item("aceptoCheckBox")->property("checked").toBool());
        QVERIFY(entrar()->isEnabled());
    }
};

// The flag's rules without a window.
class TestHomeScreenState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The setter takes a bool or a Qt::CheckState number. PartiallyChecked is 1, which a plain
    // conversion to bool would count as accepted, so that row guards the comparison with Checked,
    // which is 2.
    void checkBoxValues_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("checked") << QVariant(int(Qt::Checked)) << true;
        QTest::newRow("undetermined") << QVariant(int(Qt::PartiallyChecked)) << false;
        QTest::newRow("unchecked") << QVariant(int(Qt::Unchecked)) << false;
        QTest::newRow("nothing") << QVariant() << false;
    }

    void checkBoxValues()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, accepted);
        HomeScreenState state(yemaro::AppServices{});
        // Accepted first, so the rows that expect false prove that the value cleared the flag; on
        // a new state they would pass without any change.
        state.setAceptaTerminos(true);
        state.setAceptaTerminos(value);
        QCOMPARE(state.terminosAceptados(), accepted);
    }

    void entersOnlyWhenAccepted()
    {
        yemaro::testing::ScriptedNavigation navigation;
        yemaro::AppServices services;
        services.navigation = &navigation;
        HomeScreenState state(services);
        QVERIFY(!state.terminosAceptados());
        state.entrarAlJuego();
        // The scripted navigation starts at depth 1, so an unchanged depth shows that the refused
        // call pushed nothing.
        QCOMPARE(navigation.depth(), 1);
        state.setAceptaTerminos(true);
        state.entrarAlJuego();
        QCOMPARE(navigation.top(), QStringLiteral("NidoScreen"));
        // The nest screen is entered without parameters.
        QCOMPARE(navigation.stack.last().params, QVariantMap());
    }

    void termsTextFollowsItsOutline()
    {
        const QString text = yemaro::ShellTexts::terminos();
        QVERIFY(text.startsWith(QStringLiteral("TÉRMINOS Y CONDICIONES DE YEMARO\n")));
        qsizetype at = 0;
        for (const char *heading : {"1. Introducción", "2. Requisitos de Participación",
                                    "3. Uso de Tecnología Blockchain",
                                    "4. Seguridad y Responsabilidad del Usuario",
                                    "5. Modificaciones a los Términos",
                                    "6. Limitación de Responsabilidad Legal",
                                    "7. Aceptación de los Términos",
                                    "9. Promotores, Colaboradores y Recompensas",
                                    "10. Ley Aplicable", "DESCARGO DE RESPONSABILIDAD"}) {
            // The line breaks on both sides make the heading match as a whole line, not as words
            // inside a paragraph. Each search starts where the last heading was found, so the
            // order is checked too. A missing heading gives -1, which is never greater than the
            // position.
            const qsizetype next = text.indexOf(QLatin1Char('\n') + QString::fromUtf8(heading) + QLatin1Char('\n'), at);
            QVERIFY2(next > at, heading);
            at = next;
        }
        const QStringList footer = yemaro::ShellTexts::footerLines();
        QCOMPARE(footer.size(), 4);
        QVERIFY(footer.at(1).contains(QStringLiteral("2.5")));
        QVERIFY(footer.at(3).contains(QStringLiteral("2025")));
        // The closing footer line, index 3 of 4, is also the last line of the terms, so the two
        // texts have to change together.
        QVERIFY(text.endsWith(footer.at(3)));
    }
};

// Written out because QTEST_MAIN runs a single test class and there are two here. They share one
// QGuiApplication, which must exist before the window tests create a window.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    int status = 0;
    {
        TestHomeScreenState test;
        // qExec returns 0 when all went well, so joining the results with OR keeps a failure of
        // the first class even if the second one passes.
        status |= QTest::qExec(&test, argc, argv);
    }
    {
        TestHomeScreen test;
        status |= QTest::qExec(&test, argc, argv);
    }
    return status;
}

#include "tst_homescreen.moc"
