#pragma once

#include "AppExport.h"
#include "follow/DesktopNotifier.h"

class QSystemTrayIcon;

namespace yemaro {

// Notifications as the system tray's message (macOS's notification centre, Windows'
// toasts), from a tray icon shown only while a message is out. Without a tray the
// messages are dropped.
class APP_EXPORT TrayNotifier : public DesktopNotifier
{
    Q_OBJECT
public:
    explicit TrayNotifier(QObject *parent = nullptr);
    ~TrayNotifier() override;

    void notify(const QString &text) override;

private:
    QSystemTrayIcon *m_icon = nullptr;
};

} // namespace yemaro
