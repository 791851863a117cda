#pragma once

#include "AppExport.h"
#include "follow/DesktopNotifier.h"

#include <QDBusConnection>
#include <QSet>

#include <functional>
#include <optional>

namespace yemaro {

// Notifications through the desktop's org.freedesktop.Notifications service on the
// session bus (Notify; ActionInvoked tells of a click on one of ours). Calls are not
// waited for: a bus or a service that is not there only costs a debug line. The bus is
// opened at the first notification, not before: where no session bus runs, asking for one
// starts a bus daemon, and the first frame must not wait for that.
class APP_EXPORT FreedesktopNotifier : public DesktopNotifier
{
    Q_OBJECT
public:
    explicit FreedesktopNotifier(std::function<QDBusConnection()> openBus = &QDBusConnection::sessionBus,
                                 QObject *parent = nullptr);

    void notify(const QString &text) override;

    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interface = QStringLiteral("org.freedesktop.Notifications");
    // The action a click on the notification's body invokes.
    static inline const QString defaultAction = QStringLiteral("default");

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onClosed(uint id, uint reason);

private:
    // The bus, opened on first use; nullptr when it could not be reached.
    QDBusConnection *bus();

    std::function<QDBusConnection()> m_openBus;
    std::optional<QDBusConnection> m_bus;
    // Ids the service gave to this program's notifications still on screen.
    QSet<uint> m_shown;
};

} // namespace yemaro
