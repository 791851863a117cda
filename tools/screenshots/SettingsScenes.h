#pragma once

#include <QString>

#include <functional>

class QQuickWindow;

// The nest screen's settings panel (the program's language and the endpoints), the language
// list open, and the footer at the bottom of the screen.
void settingsScenes(QQuickWindow *window, const std::function<void(const QString &)> &shoot,
                    const std::function<void(const char *)> &fail);
