/*
 * Reads the displays and the pointer from Qt and computes where a window sits centred. displays()
 * and primaryIndex() both follow the order of QGuiApplication::screens(), which is what lets the
 * index point into the list. centredPosition() works on its arguments alone, so it can be run on
 * made-up displays.
 */
#include "window/ScreenInfo.h"
#include "window/WindowGeometry.h"

#include "PluginRegistry.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace platform {

QList<DisplayInfo> QtScreenInfo::displays() const
{
    QList<DisplayInfo> result;
    for (const QScreen *screen : QGuiApplication::screens())
        result.append({screen->geometry(), screen->availableGeometry()});
    return result;
}

int QtScreenInfo::primaryIndex() const
{
    const auto screens = QGuiApplication::screens();
    const int index = screens.indexOf(QGuiApplication::primaryScreen());
    return index < 0 ? 0 : index;
}

QPoint QtScreenInfo::pointerPosition() const
{
    return QCursor::pos();
}

void QtScreenInfo::registerWith(PluginRegistrar &registrar)
{
    registrar.provide(new QtScreenInfo());
}

QPoint centredPosition(const QList<DisplayInfo> &displays, int primaryIndex, QPoint pointer,
                       QSize windowSize)
{
    if (displays.isEmpty())
        return {0, 0};
    const DisplayInfo *target = nullptr;
    for (const auto &display : displays) {
        if (display.geometry.contains(pointer)) {
            target = &display;
            break;
        }
    }
    // The pointer can lie outside every display; an index out of range then falls back to the
    // first one.
    if (!target)
        target = &displays.at(primaryIndex >= 0 && primaryIndex < displays.size() ? primaryIndex : 0);
    const QRect area = target->visibleArea;
    // An 800x600 window in a 1920x1040 area at (0, 0) goes to (560, 220); one 200 wider than the
    // area starts 100 to its left.
    return {area.left() + (area.width() - windowSize.width()) / 2,
            area.top() + (area.height() - windowSize.height()) / 2};
}

} // namespace platform
