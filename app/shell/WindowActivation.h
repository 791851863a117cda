#pragma once

#include "AppExport.h"

#include <QString>

namespace yemaro {

// Brings the program's window to the front: out of the dock or task bar when minimized,
// raised and given the focus. `activationToken`: the desktop's token from the player's
// action (a notification's click, a second start), without which a Wayland compositor
// keeps the window where it is; empty where none came.
APP_EXPORT void bringWindowForward(const QString &activationToken);

} // namespace yemaro
