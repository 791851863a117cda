#pragma once

#include "AppExport.h"

#include <QObject>
#include <QString>

#include <memory>

namespace yemaro {

// A message on the desktop, outside the window, for the player who is elsewhere. Where
// the desktop can show none, the message is dropped without a word: it only repeats what
// the program shows anyway.
class APP_EXPORT DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Shows one notification with this text (one line).
    virtual void notify(const QString &text) = 0;

    // The notifier of this platform: on Linux the freedesktop service, and the system tray
    // where no such service runs; the system tray's message elsewhere.
    static std::unique_ptr<DesktopNotifier> forThisPlatform(QObject *parent = nullptr);

Q_SIGNALS:
    // The player clicked one of this program's notifications. `activationToken`: what the
    // desktop sent to let the window come to the front (Wayland's xdg-activation), or empty.
    void activated(const QString &activationToken);
};

} // namespace yemaro
