/*
 * Carries out WindowManager's steps on one QWindow by setting its states, size, position and title
 * directly, so the steps finish without suspending. Each step does nothing once the window is
 * gone, and centring also needs a ScreenInfo.
 */
#pragma once

#include "PlatformExport.h"

#include "window/WindowManager.h"

#include <QPointer>
#include <QWindow>

namespace platform {

class PluginRegistrar;
class ScreenInfo;

// WindowManager over a QWindow. Qt takes logical pixels and converts to device pixels with
// each display's ratio itself.
class PLATFORM_EXPORT QtWindowManager final : public WindowManager
{
    Q_OBJECT
public:
    QtWindowManager(QWindow *window, ScreenInfo *screens, QObject *parent = nullptr);

    QCoro::Task<> show() override;
    QCoro::Task<> focus() override;

    static void registerWith(PluginRegistrar &registrar, QWindow *window, ScreenInfo *screens);

protected:
    QCoro::Task<> nativeWindowReady() override;
    bool isFullScreen() const override;
    bool isMaximized() const override;
    bool isMinimized() const override;
    QCoro::Task<> leaveFullScreen() override;
    QCoro::Task<> unmaximize() override;
    QCoro::Task<> restore() override;
    QCoro::Task<> setSize(QSize size) override;
    QCoro::Task<> centre() override;
    QCoro::Task<> setMinimumSize(QSize size) override;
    QCoro::Task<> setTitle(QString title) override;

private:
    void keepMinimumSize();

    // Does not own the window: the pointer turns null when the window is destroyed, which the
    // methods check first.
    QPointer<QWindow> m_window;
    // Unguarded, so it must be null or outlive this object.
    ScreenInfo *m_screens;
};

} // namespace platform
