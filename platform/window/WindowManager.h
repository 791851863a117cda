#pragma once

#include "PlatformExport.h"

#include <QObject>
#include <QCoro/QCoroTask>
#include <QSize>
#include <QString>

#include <functional>

namespace platform {

struct WindowOptions
{
    QSize size;
    bool centred = false;
    QSize minimumSize;
    QString title;
};

// Size, position, minimum size, title, show and focus of the main window. The order in
// which the options are applied is fixed here, once for every platform: a window that
// comes back full screen, maximised or minimised must first leave that state, or the new
// size and position would be ignored or undone by the window system.
class PLATFORM_EXPORT WindowManager : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QCoro::Task<> ensureInitialized() { co_return; }

    // Waits until the native window exists, applies the options in order, then runs the
    // callback.
    QCoro::Task<> waitUntilReadyToShow(WindowOptions options, std::function<QCoro::Task<>()> callback);

    // Shows the window as the active one, restoring it first when minimised.
    virtual QCoro::Task<> show() = 0;
    virtual QCoro::Task<> focus() = 0;

protected:
    virtual QCoro::Task<> nativeWindowReady() = 0;
    virtual bool isFullScreen() const = 0;
    virtual bool isMaximized() const = 0;
    virtual bool isMinimized() const = 0;
    virtual QCoro::Task<> leaveFullScreen() = 0;
    virtual QCoro::Task<> unmaximize() = 0;
    virtual QCoro::Task<> restore() = 0;
    virtual QCoro::Task<> setSize(QSize size) = 0;
    virtual QCoro::Task<> centre() = 0;
    virtual QCoro::Task<> setMinimumSize(QSize size) = 0;
    virtual QCoro::Task<> setTitle(QString title) = 0;
};

} // namespace platform
