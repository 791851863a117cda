#pragma once

#include "AppExport.h"

#include <QObject>
#include <QString>

namespace yemaro {

// A message for the player who is not looking at the window, and the way back to it: a click
// on one comes back as activated(). The screens and services hand it on without knowing how
// the desktop shows it.
class APP_EXPORT Notifier : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Shows one notification with this text (one line).
    virtual void notify(const QString &text) = 0;

Q_SIGNALS:
    // The player clicked one of this program's notifications. `activationToken`: what the
    // desktop sent to let the window come to the front (Wayland's xdg-activation), or empty.
    void activated(const QString &activationToken);
};

} // namespace yemaro
