#pragma once

#include "PlatformExport.h"

#include "window/ScreenInfo.h"

#include <QSize>

namespace platform {

// Top-left corner that centres a window of the given size in the visible area of the
// display holding the pointer, or of the primary display when none holds it.
PLATFORM_EXPORT QPoint centredPosition(const QList<DisplayInfo> &displays, int primaryIndex, QPoint pointer,
                       QSize windowSize);

} // namespace platform
