#pragma once

#include "AppExport.h"
#include "shell/Notifier.h"

#include <memory>

namespace yemaro {

// A message on the desktop, outside the window, for the player who is elsewhere. Where
// the desktop can show none, the message is dropped without a word: it only repeats what
// the program shows anyway.
class APP_EXPORT DesktopNotifier : public Notifier
{
    Q_OBJECT
public:
    using Notifier::Notifier;

    // The notifier of this platform: on Linux the freedesktop service, and the system tray
    // where no such service runs; the system tray's message elsewhere.
    static std::unique_ptr<DesktopNotifier> forThisPlatform(QObject *parent = nullptr);
};

} // namespace yemaro
