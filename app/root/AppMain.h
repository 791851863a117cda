#pragma once

#include "AppExport.h"

class QQuickView;

namespace platform {
class PluginRegistry;
}

namespace yemaro {

// The App library's entry, run by the host once its window and plug-ins exist: window
// set-up, theme and the first screen. Also where the parts no screen may build for another
// are made and handed over through the services: the desktop's notifier, and the start-up
// line with the follower of the wallet's draws behind it. Returns once the application
// runs; the window set-up finishes afterwards on the event loop.
APP_EXPORT void main(platform::PluginRegistry &registry, QQuickView &view);

// Module import path and style; done before any QML is loaded (also by the tests).
APP_EXPORT void prepareEngine(QQuickView &view);

} // namespace yemaro
