#include "window/QtWindowManager.h"

#include "PluginRegistry.h"
#include "window/ScreenInfo.h"
#include "window/WindowGeometry.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace platform {

QtWindowManager::QtWindowManager(QWindow *window, ScreenInfo *screens, QObject *parent)
    : WindowManager(parent), m_window(window), m_screens(screens)
{
}

void QtWindowManager::registerWith(PluginRegistrar &registrar, QWindow *window, ScreenInfo *screens)
{
    registrar.provide(new QtWindowManager(window, screens));
}

QCoro::Task<> QtWindowManager::nativeWindowReady()
{
    // A QWindow can be configured before its platform window exists; creating it now makes
    // the state queries below answer for the real window.
    if (m_window && !m_window->handle())
        m_window->create();
    co_return;
}

bool QtWindowManager::isFullScreen() const
{
    return m_window && (m_window->windowStates() & Qt::WindowFullScreen);
}

bool QtWindowManager::isMaximized() const
{
    return m_window && (m_window->windowStates() & Qt::WindowMaximized);
}

bool QtWindowManager::isMinimized() const
{
    return m_window && (m_window->windowStates() & Qt::WindowMinimized);
}

QCoro::Task<> QtWindowManager::leaveFullScreen()
{
    if (m_window)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowFullScreen);
    co_return;
}

QCoro::Task<> QtWindowManager::unmaximize()
{
    if (m_window)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMaximized);
    co_return;
}

QCoro::Task<> QtWindowManager::restore()
{
    if (m_window)
        m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    co_return;
}

QCoro::Task<> QtWindowManager::setSize(QSize size)
{
    if (m_window)
        m_window->resize(size);
    co_return;
}

QCoro::Task<> QtWindowManager::centre()
{
    if (m_window && m_screens) {
        m_window->setPosition(centredPosition(m_screens->displays(), m_screens->primaryIndex(),
                                              m_screens->pointerPosition(), m_window->size()));
    }
    co_return;
}

QCoro::Task<> QtWindowManager::setMinimumSize(QSize size)
{
    if (m_window) {
        m_window->setMinimumSize(size);
        // Most window systems refuse a smaller window themselves; where one lets a resize
        // through anyway (no window manager, a tiling one), the window grows back at once.
        connect(m_window, &QWindow::widthChanged, this, &QtWindowManager::keepMinimumSize, Qt::UniqueConnection);
        connect(m_window, &QWindow::heightChanged, this, &QtWindowManager::keepMinimumSize, Qt::UniqueConnection);
        keepMinimumSize();
    }
    co_return;
}

void QtWindowManager::keepMinimumSize()
{
    if (!m_window)
        return;
    const QSize size = m_window->size();
    const QSize kept = size.expandedTo(m_window->minimumSize());
    if (kept != size)
        m_window->resize(kept);
}

QCoro::Task<> QtWindowManager::setTitle(QString title)
{
    if (m_window)
        m_window->setTitle(title);
    co_return;
}

QCoro::Task<> QtWindowManager::show()
{
    if (m_window) {
        if (m_window->windowStates() & Qt::WindowMinimized)
            m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
        m_window->show();
        m_window->raise();
        m_window->requestActivate();
    }
    co_return;
}

QCoro::Task<> QtWindowManager::focus()
{
    if (m_window) {
        m_window->requestActivate();
        if (auto *quick = qobject_cast<QQuickWindow *>(m_window.data())) {
            // Keyboard focus wakes the accessibility bridge, which connects to the session bus
            // (and where none runs, starts one). A window that has not drawn yet takes focus
            // right after its first frame, so that the frame does not wait for the bus.
            if (quick->isSceneGraphInitialized()) {
                quick->contentItem()->forceActiveFocus(Qt::ActiveWindowFocusReason);
            } else {
                connect(quick, &QQuickWindow::frameSwapped, quick,
                        [quick] { quick->contentItem()->forceActiveFocus(Qt::ActiveWindowFocusReason); },
                        Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
            }
        }
    }
    co_return;
}

} // namespace platform
