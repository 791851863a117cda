/*
 * Takes pictures of the settings' endpoint panel, its open language list and the footer, scrolling
 * the panel and the footer into view first.
 */
#include "SettingsScenes.h"

#include "UiDriver.h"
#include "shell/ShellTexts.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace {

// Waits up to 10 seconds and gives null for an item that is missing or still hidden.
QQuickItem *shownItem(QQuickWindow *window, const QString &objectName)
{
    QQuickItem *item = nullptr;
    uidriver::waitFor([&] {
        item = uidriver::findItem(window, objectName);
        return item && uidriver::isShown(item);
    }, 10000);
    return item && uidriver::isShown(item) ? item : nullptr;
}

} // namespace

void settingsScenes(QQuickWindow *window, const std::function<void(const QString &)> &shoot,
                    const std::function<void(const char *)> &fail)
{
    QQuickItem *panel = shownItem(window, QStringLiteral("rpcPanel"));
    if (!panel) {
        fail("rpcPanel");
        return;
    }
    uidriver::scrollIntoView(panel);
    shoot(QStringLiteral("ajustes"));

    QQuickItem *picker = shownItem(window, QStringLiteral("languagePicker"));
    QObject *list = picker ? picker->property("popup").value<QObject *>() : nullptr;
    // The tests run in order: the picker is clicked only when it has a popup, and the picture
    // waits until that has fully opened.
    if (list && uidriver::click(window, picker) && uidriver::waitFor([&] { return list->property("opened").toBool(); })) {
        shoot(QStringLiteral("ajustes-idioma"));
        QTest::keyClick(window, Qt::Key_Escape);
        // The list has to be gone before the footer's picture, or it could still lie over the
        // page.
        if (!uidriver::waitFor([&] { return !list->property("visible").toBool(); }))
            fail("the language list did not close");
    } else {
        fail("languagePicker");
    }

    // The footer's first line, found by what it says: the footer names none of its items.
    const QStringList lines = yemaro::ShellTexts::footerLines();
    // Without any footer lines there is nothing to search for, which counts as a missing footer.
    QQuickItem *footer = lines.isEmpty() ? nullptr : uidriver::findByText(window, lines.first());
    if (!footer) {
        fail("the footer");
        return;
    }
    uidriver::scrollIntoView(footer);
    shoot(QStringLiteral("pie"));
}
