// The freedesktop notifier against a stand-in notification service on the test's own
// session bus: what it asks the service to show, which clicks count as the player's, the
// activation token a click brings, and the tray where there is no service: its icon shown
// only while a message waits.

#include "LoggedLines.h"
#include "StandInNotifications.h"
#include "TestSessionBus.h"

#include "follow/FreedesktopNotifier.h"
#include "follow/TrayNotifier.h"

#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

using yemaro::FreedesktopNotifier;

class TestDesktopNotifier : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestSessionBus> bus;

private Q_SLOTS:
    void init()
    {
        bus = std::make_unique<TestSessionBus>();
        QVERIFY2(bus->isUp(), qPrintable(bus->errorString()));
    }

    void cleanup() { bus.reset(); }

    void eachNotificationIsOneCallWithItsText()
    {
        StandInNotifications service(bus->connect());
        QVERIFY(service.registerOnBus());
        FreedesktopNotifier notifier([this] { return bus->connect(); });
        notifier.notify(QStringLiteral("Sorteo terminado en Nido 1 - Canasta 2"));
        notifier.notify(QStringLiteral("💸 Reembolso de 0.01 BNB"));
        QTRY_COMPARE(service.calls.size(), 2);
        QCOMPARE(service.summaries(),
                 (QStringList{QStringLiteral("Sorteo terminado en Nido 1 - Canasta 2"), QStringLiteral("💸 Reembolso de 0.01 BNB")}));
        QCOMPARE(service.calls.first().appName, QStringLiteral("Yemaro 2.5"));
        // A click on the body invokes the default action, which must be offered.
        QVERIFY(service.calls.first().actions.contains(FreedesktopNotifier::defaultAction));
        // The service answers in the order it was called: both answers heard, and no call
        // of the two was sent twice before them.
        QTRY_VERIFY(notifier.isShown(service.calls.at(0).id) && notifier.isShown(service.calls.at(1).id));
        QCOMPARE(service.calls.size(), 2);
    }

    void onlyAClickOnOneOfOursActivates_data()
    {
        QTest::addColumn<bool>("ours");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("activations");
        QTest::newRow("ours, its body") << true << QStringLiteral("default") << 1;
        QTest::newRow("ours, another action") << true << QStringLiteral("dismiss") << 0;
        QTest::newRow("another program's") << false << QStringLiteral("default") << 0;
    }

    void onlyAClickOnOneOfOursActivates()
    {
        QFETCH(bool, ours);
        QFETCH(QString, action);
        QFETCH(int, activations);
        StandInNotifications service(bus->connect());
        QVERIFY(service.registerOnBus());
        FreedesktopNotifier notifier([this] { return bus->connect(); });
        QSignalSpy activated(&notifier, &yemaro::DesktopNotifier::activated);
        notifier.notify(QStringLiteral("Sorteo terminado en Nido 1 - Canasta 1"));
        QTRY_COMPARE(service.calls.size(), 1);
        // The reply with the id reaches the notifier before the player can click.
        QTRY_VERIFY(notifier.isShown(service.calls.first().id));
        service.click(ours ? service.calls.first().id : service.calls.first().id + 1, action);
        // Then a click that does count: the service's signals come in the order it sent
        // them, so once this one is heard the click before it has been judged.
        service.clickWithToken(service.calls.first().id, QStringLiteral("after"));
        QTRY_VERIFY(!activated.isEmpty() && activated.last().value(0).toString() == QLatin1String("after"));
        QCOMPARE(activated.size(), activations + 1);
    }

    void theBusIsOpenedAtTheFirstNotification()
    {
        StandInNotifications service(bus->connect());
        QVERIFY(service.registerOnBus());
        int opened = 0;
        FreedesktopNotifier notifier([&] {
            ++opened;
            return bus->connect();
        });
        QSignalSpy activated(&notifier, &yemaro::DesktopNotifier::activated);
        QCOMPARE(opened, 0);
        notifier.notify(QStringLiteral("Sorteo terminado en Nido 1 - Canasta 1"));
        notifier.notify(QStringLiteral("Sorteo terminado en Nido 1 - Canasta 2"));
        QTRY_COMPARE(service.calls.size(), 2);
        QCOMPARE(opened, 1);
        // Clicks are heard on the bus opened late as well.
        QTRY_VERIFY(notifier.isShown(service.calls.first().id));
        service.click(service.calls.first().id, FreedesktopNotifier::defaultAction);
        QTRY_COMPARE(activated.size(), 1);
    }

    // On Wayland the service sends the token that lets the window come forward just before
    // the click itself.
    void aClickBringsItsActivationToken()
    {
        StandInNotifications service(bus->connect());
        QVERIFY(service.registerOnBus());
        FreedesktopNotifier notifier([this] { return bus->connect(); });
        QSignalSpy activated(&notifier, &yemaro::DesktopNotifier::activated);
        notifier.notify(QStringLiteral("Sorteo terminado en Nido 1 - Canasta 1"));
        QTRY_COMPARE(service.calls.size(), 1);
        QTRY_VERIFY(notifier.isShown(service.calls.first().id));
        service.clickWithToken(service.calls.first().id, QStringLiteral("kwin-1234"));
        QTRY_COMPARE(activated.size(), 1);
        QCOMPARE(activated.first().value(0).toString(), QStringLiteral("kwin-1234"));
        // A click without a token (X11) brings none.
        service.click(service.calls.first().id);
        QTRY_COMPARE(activated.size(), 2);
        QCOMPARE(activated.last().value(0).toString(), QString());
    }

    // No notification service on the bus, or no bus at all: the message goes to the tray,
    // whose icon is shown only from then until the player clicks it.
    void withoutAServiceTheTrayTakesIt_data()
    {
        QTest::addColumn<bool>("busThere");
        QTest::newRow("a bus without the service") << true;
        QTest::newRow("no session bus") << false;
    }

    void withoutAServiceTheTrayTakesIt()
    {
        QFETCH(bool, busThere);
        auto tray = std::make_unique<yemaro::TrayNotifier>([] { return true; });
        yemaro::TrayNotifier *trayNotifier = tray.get();
        FreedesktopNotifier notifier(
            [&] {
                return busThere ? bus->connect()
                                : QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                                QStringLiteral("no-bus-tray"));
            },
            std::move(tray));
        QSignalSpy activated(&notifier, &yemaro::DesktopNotifier::activated);
        QVERIFY(!trayNotifier->iconShown());
        notifier.notify(QStringLiteral("💸 Reembolso de 0.01 BNB"));
        QTRY_VERIFY(trayNotifier->iconShown());
        auto *icon = trayNotifier->findChild<QSystemTrayIcon *>();
        QVERIFY(icon);
        QCOMPARE(icon->toolTip(), QStringLiteral("💸 Reembolso de 0.01 BNB"));
        Q_EMIT icon->messageClicked();
        QCOMPARE(activated.size(), 1);
        QVERIFY(!trayNotifier->iconShown());
        QDBusConnection::disconnectFromBus(QStringLiteral("no-bus-tray"));
    }

    void withoutAServiceItStaysSilent()
    {
        const LoggedLines log("yemaro.notify");
        FreedesktopNotifier notifier([this] { return bus->connect(); });
        QSignalSpy activated(&notifier, &yemaro::DesktopNotifier::activated);
        notifier.notify(QStringLiteral("Sorteo terminado en Nido 1 - Canasta 1"));
        // The bus's refusal of the call has come back.
        QTRY_VERIFY(log.contains(QStringLiteral("notification not shown:")));
        QCOMPARE(activated.size(), 0);

        // Nor does a bus that is not there make a fuss.
        FreedesktopNotifier offBus([] {
            return QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), QStringLiteral("no-bus"));
        });
        offBus.notify(QStringLiteral("Sorteo terminado en Nido 1 - Canasta 1"));
        QTest::qWait(100);
        QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
    }
};

// A widgets application: the tray draws with widgets where the desktop has no tray protocol.
QTEST_MAIN(TestDesktopNotifier)
#include "tst_desktop_notifier.moc"
