/*
 * Prepares a window by awaiting one virtual step at a time, each finished before the next begins;
 * an exception from a step skips the rest and the callback.
 */
#include "window/WindowManager.h"

namespace platform {

QCoro::Task<> WindowManager::waitUntilReadyToShow(WindowOptions options,
                                                  std::function<QCoro::Task<>()> callback)
{
    co_await nativeWindowReady();
    if (isFullScreen())
        co_await leaveFullScreen();
    if (isMaximized())
        co_await unmaximize();
    if (isMinimized())
        co_await restore();
    // A default QSize is invalid, so an unset size keeps the window's own.
    if (options.size.isValid())
        co_await setSize(options.size);
    // Follows setSize() because centring depends on the window's size.
    if (options.centred)
        co_await centre();
    if (options.minimumSize.isValid())
        co_await setMinimumSize(options.minimumSize);
    if (!options.title.isNull())
        co_await setTitle(options.title);
    if (callback)
        co_await callback();
}

} // namespace platform
