#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

// The desktop's notification service as a test sees it: takes the well-known name on the
// given bus, records every Notify and answers it with a new id; the test plays the
// player's click with click().
class StandInNotifications : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call
    {
        QString appName;
        QString summary;
        QString body;
        QStringList actions;
        uint id = 0;
    };

    explicit StandInNotifications(QDBusConnection bus) : m_bus(std::move(bus)) {}

    bool registerOnBus()
    {
        return m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                    QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals)
            && m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

    QList<Call> calls;
    QStringList summaries() const
    {
        QStringList all;
        for (const Call &call : calls)
            all << call.summary;
        return all;
    }

    void click(uint id, const QString &action = QStringLiteral("default")) { Q_EMIT ActionInvoked(id, action); }
    // A click as a Wayland desktop reports it: the activation token first, then the action.
    void clickWithToken(uint id, const QString &token)
    {
        Q_EMIT ActivationToken(id, token);
        click(id);
    }

public Q_SLOTS:
    uint Notify(const QString &appName, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        calls.append({appName, summary, body, actions, ++m_lastId});
        return m_lastId;
    }

Q_SIGNALS:
    void ActionInvoked(uint id, const QString &actionKey);
    void NotificationClosed(uint id, uint reason);
    void ActivationToken(uint id, const QString &activationToken);

private:
    QDBusConnection m_bus;
    uint m_lastId = 40;
};
