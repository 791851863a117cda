#pragma once

#include "AppExport.h"
#include "follow/DesktopNotifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace yemaro {

// Notifications through the desktop's org.freedesktop.Notifications service on the
// session bus (Notify; ActionInvoked tells of a click on one of ours, ActivationToken comes
// before it with the token that lets the window come forward on Wayland). Calls are not
// waited for. Where no bus or no service answers, the text goes to the fallback notifier
// (the system tray), when there is one. The bus is opened at the first notification, not
// before: where no session bus runs, asking for one starts a bus daemon, and the first
// frame must not wait for that.
class APP_EXPORT FreedesktopNotifier : public DesktopNotifier
{
    Q_OBJECT
public:
    explicit FreedesktopNotifier(std::function<QDBusConnection()> openBus = &QDBusConnection::sessionBus,
                                 std::unique_ptr<DesktopNotifier> fallback = nullptr, QObject *parent = nullptr);
    ~FreedesktopNotifier() override;

    void notify(const QString &text) override;

    DesktopNotifier *fallback() const { return m_fallback.get(); }
    // Whether the service's id names one of this program's notifications, its reply heard.
    bool isShown(uint id) const { return m_shown.contains(id); }

    static inline const QString service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString path = QStringLiteral("/org/freedesktop/Notifications");
    static inline const QString interface = QStringLiteral("org.freedesktop.Notifications");
    // The action a click on the notification's body invokes.
    static inline const QString defaultAction = QStringLiteral("default");

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onActivationToken(uint id, const QString &token);
    void onClosed(uint id, uint reason);

private:
    // The bus, opened on first use; nullptr when it could not be reached.
    QDBusConnection *bus();
    void handOver(const QString &text);

    std::function<QDBusConnection()> m_openBus;
    std::unique_ptr<DesktopNotifier> m_fallback;
    std::optional<QDBusConnection> m_bus;
    // Ids the service gave to this program's notifications still on screen, and the
    // activation tokens it sent for them.
    QSet<uint> m_shown;
    QHash<uint, QString> m_tokens;
};

} // namespace yemaro
