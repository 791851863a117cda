#pragma once

#include <QString>

#include <functional>

class QQuickWindow;

// Pictures of the incubator screen: waiting for players with and without the notice card,
// the information dialog, both phases with their animations, waiting for the winner, the
// four payment messages, the leave dialog and the winner with the leaving countdown. The
// screen follows a basket of the running devnet; the states after the first are reached by
// calling the screen's operations directly, as the chain would in a real round.
void incubatorScenes(QQuickWindow *window, const std::function<void(const QString &)> &shoot,
                     const std::function<void(const char *)> &fail);
