#pragma once

#include "AppExport.h"
#include "follow/DesktopNotifier.h"

#include <functional>

class QSystemTrayIcon;

namespace yemaro {

// Notifications as the system tray's message (macOS's notification centre, Windows' toasts,
// a Linux desktop without a notification service), from a tray icon shown only while a
// message waits for the player: a click on the message or the icon opens "Mis sorteos" and
// takes the icon away, and so does the player's return to the window. Without a tray (or
// without the widgets application the tray's own drawing needs) the messages are dropped.
class APP_EXPORT TrayNotifier : public DesktopNotifier
{
    Q_OBJECT
public:
    // trayAvailable: whether a tray icon can be shown here now.
    explicit TrayNotifier(std::function<bool()> trayAvailable = systemTray(), QObject *parent = nullptr);
    ~TrayNotifier() override;

    void notify(const QString &text) override;

    bool iconShown() const;

    // A system tray is there, and the program runs as a widgets application.
    static std::function<bool()> systemTray();

private:
    void clicked();
    void retire();

    std::function<bool()> m_trayAvailable;
    QSystemTrayIcon *m_icon = nullptr;
};

} // namespace yemaro
