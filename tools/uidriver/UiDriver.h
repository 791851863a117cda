#pragma once

#include <QString>

#include <functional>

class QAccessibleInterface;
class QObject;
class QQuickItem;
class QQuickWindow;

// Drives the real window the way a player does: finds items by object name or visible
// text, clicks them with the mouse, reads the accessibility tree, saves pictures.
namespace uidriver {

QQuickItem *findItem(QQuickWindow *window, const QString &objectName);
// A visible item whose `text` property is exactly `text` (a button, a label), or the text
// the program shows for that source in its language now.
QQuickItem *findByText(QQuickWindow *window, const QString &text);
bool isShown(QQuickItem *item);
// A text of the program as it shows it in the language it speaks now: the Spanish source
// itself, or its translation from the program's English file. Arguments are filled after,
// as the program does ("Canasta %1" → text("Canasta %1").arg(n)).
QString text(const QString &source);
// Whether a shown text is one of the program's Spanish sources that its English file says
// otherwise: on a screen in English, a text left in Spanish.
// A source with arguments counts as shown with any arguments filled in.
bool isUntranslated(const QString &shown);
// Whether the English file was read and holds any source: without it nothing is untranslated.
bool hasSourceIndex();

// Scrolls every flickable around the item so that the item is in view.
void scrollIntoView(QQuickItem *item);
// Whether a player reads the item where it is, without scrolling: shown, inside the window
// and inside every item around it that clips or scrolls.
bool isInView(QQuickItem *item);

// Clicks the centre of the item (or the given point in window coordinates).
bool click(QQuickWindow *window, QQuickItem *item);
void clickAt(QQuickWindow *window, int x, int y);

// Processes events until the condition holds or the time is up.
bool waitFor(const std::function<bool()> &condition, int timeoutMs = 5000);

// The accessible object named `name` in the window's accessibility tree, or null.
QAccessibleInterface *findAccessible(QQuickWindow *window, const QString &name);

bool saveScreenshot(QQuickWindow *window, const QString &path);

} // namespace uidriver
