#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <atomic>

// A D-Bus session bus of the test's own (dbus-daemon --session), so that a stand-in
// service can take a well-known name without meeting the desktop's. Gone with the object.
class TestSessionBus
{
public:
    TestSessionBus()
    {
        m_daemon.setProgram(QStringLiteral("dbus-daemon"));
        m_daemon.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        m_daemon.start();
        if (!m_daemon.waitForStarted(5000)) {
            m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
            return;
        }
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(5000)) {
        }
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        if (m_address.isEmpty())
            m_error = QStringLiteral("dbus-daemon told no address");
    }

    ~TestSessionBus()
    {
        for (const QString &name : std::as_const(m_connections))
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }

    bool isUp() const { return m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    QString address() const { return m_address; }

    // A new connection to this bus, as another program on it would have.
    QDBusConnection connect()
    {
        static std::atomic<int> next{0};
        const QString name = QStringLiteral("test-bus-%1").arg(next++);
        m_connections.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    QStringList m_connections;
};
