/*
 * Chooses the desktop notifier at compile time, by platform.
 */
#include "follow/DesktopNotifier.h"

#include "follow/TrayNotifier.h"
#if defined(Q_OS_LINUX)
#include "follow/FreedesktopNotifier.h"
#endif

namespace yemaro {

std::unique_ptr<DesktopNotifier> DesktopNotifier::forThisPlatform(QObject *parent)
{
#if defined(Q_OS_LINUX)
    // The tray notifier is given no QObject parent: the outer notifier's unique_ptr alone owns it.
    return std::make_unique<FreedesktopNotifier>(&QDBusConnection::sessionBus, std::make_unique<TrayNotifier>(), parent);
#else
    return std::make_unique<TrayNotifier>(parent);
#endif
}

} // namespace yemaro
