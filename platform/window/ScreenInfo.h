#pragma once

#include "PlatformExport.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>

namespace platform {

class PluginRegistrar;

struct DisplayInfo
{
    QRect geometry;      // the whole display, in the desktop's logical coordinates
    QRect visibleArea;   // without task bars, docks and menu bars
};

// Displays, their visible areas and the mouse pointer, for placing the window.
class PLATFORM_EXPORT ScreenInfo : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QList<DisplayInfo> displays() const = 0;
    virtual int primaryIndex() const = 0;
    virtual QPoint pointerPosition() const = 0;
};

// ScreenInfo over QGuiApplication's screens and QCursor.
class PLATFORM_EXPORT QtScreenInfo final : public ScreenInfo
{
    Q_OBJECT
public:
    using ScreenInfo::ScreenInfo;
    QList<DisplayInfo> displays() const override;
    int primaryIndex() const override;
    QPoint pointerPosition() const override;

    static void registerWith(PluginRegistrar &registrar);
};

} // namespace platform
