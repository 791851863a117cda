#pragma once

#include <QDir>
#include <QString>

class QQuickWindow;

// Pictures of paying a nest's entry on the devnet, from the nest screen with a funded
// wallet: the options (without and with an unspent hash), the confirmation, the progress,
// the result, the hash verification and the manual entry refusing a malformed hash.
// Returns how many steps failed.
using Shoot = void (*)(QQuickWindow *window, const QDir &dir, const QString &name);
int paymentScenes(QQuickWindow *window, const QDir &dir, Shoot shoot);
