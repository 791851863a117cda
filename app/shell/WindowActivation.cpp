#include "shell/WindowActivation.h"

#include <QGuiApplication>
#include <QWindow>

namespace yemaro {

void bringWindowForward(const QString &activationToken)
{
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (!window->isVisible() || window->transientParent())
            continue;
        if (window->windowStates() & Qt::WindowMinimized)
            window->setWindowStates(window->windowStates() & ~Qt::WindowMinimized);
        // Qt's Wayland window takes the token from the environment at its activation (and
        // clears it there); X11 ignores it.
        if (!activationToken.isEmpty())
            qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
        window->raise();
        window->requestActivate();
    }
}

} // namespace yemaro
