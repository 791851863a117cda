#pragma once

#include <QString>

#include <functional>

class QQuickWindow;

// The follower's news of a round of the wallet's that ended, was voided or is held up, each
// in the window's message bar as a player there reads it (a player elsewhere gets the same
// text from the desktop's notifications).
void noticeScenes(QQuickWindow *window, const std::function<void(const QString &)> &shoot,
                  const std::function<void(const char *)> &fail);
