#pragma once

#include <QString>

#include <functional>

class QQuickWindow;

namespace screenshots {

// How the scenes take a picture and report what they could not reach.
struct Camera
{
    std::function<void(const QString &name)> shoot;
    std::function<void(const char *what)> fail;
};

// The basket list of nest 1 for the wallet the nest screen shows: the welcome notice, the
// list, baskets read as running and full, the status, question and processing dialogs of
// an entry, two failure dialogs and the question before leaving. The entry is paid and
// the other baskets filled through the devnet's own players, straight on the local chain.
void basketScenes(QQuickWindow *window, const Camera &camera);

} // namespace screenshots
