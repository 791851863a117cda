#pragma once

#include "AppExport.h"

#include <QObject>
#include <QString>

#include <memory>

namespace yemaro {

// A message on the desktop, outside the window, for the player who is elsewhere. Where
// the desktop has no notification service the message is dropped without a word: it only
// repeats what the program shows anyway.
class APP_EXPORT DesktopNotifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Shows one notification with this text (one line).
    virtual void notify(const QString &text) = 0;

    // The notifier of this platform: the freedesktop service on Linux, the system tray's
    // message elsewhere.
    static std::unique_ptr<DesktopNotifier> forThisPlatform(QObject *parent = nullptr);

Q_SIGNALS:
    // The player clicked one of this program's notifications.
    void activated();
};

} // namespace yemaro
