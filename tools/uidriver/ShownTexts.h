#pragma once

#include <QStringList>

class QObject;
class QQuickItem;

// What a player reads on the window: the texts of the items shown, never what a player
// typed into a field. One way of reading them for every check of the texts on screen.
namespace uidriver {

// Every text a player reads under `root`, in the order of the items, a field's hint while it
// is empty; nothing hidden.
QStringList textsWithin(QQuickItem *root);
// A dialog's title, text and every label and button on it, header and footer too.
QStringList dialogTexts(QObject *dialog);

} // namespace uidriver
