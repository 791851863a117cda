#pragma once

#include <QString>

#include <functional>

class QQuickWindow;

// Pictures of "Mis sorteos" with no entry and with one entry in each state, and of the nest
// screen's line for a draw still running. The states come from a cache written here, read
// ahead of the devnet's head so that the screen keeps them as they are.
void historyScenes(QQuickWindow *window, const std::function<void(const QString &)> &shoot,
                   const std::function<void(const char *)> &fail);
