#include "shell/KeyboardActivation.h"

#include "shell/DialogKeys.h"

#include <QCoreApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>

#include <algorithm>

namespace yemaro {

namespace {

bool isReturn(const QKeyEvent *key)
{
    return (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
           && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool isPushButton(const QQuickItem *item)
{
    return item->inherits("QQuickAbstractButton") && !item->property("checkable").toBool();
}

// A dialog's item tree hangs from its popup item, whose QObject parent is the dialog.
QQuickItem *defaultButtonOfPopupItem(QQuickItem *item)
{
    if (!item->inherits("QQuickPopupItem"))
        return nullptr;
    return DialogKeys::defaultButtonOf(item->parent());
}

} // namespace

void KeyboardActivation::install()
{
    auto *app = QCoreApplication::instance();
    if (!app || app->findChild<KeyboardActivation *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new KeyboardActivation(app));
    if (auto *hints = QGuiApplication::styleHints())
        hints->setTabFocusBehavior(Qt::TabFocusAllControls);
}

void KeyboardActivation::press(QQuickItem *button)
{
    if (!button || !button->isEnabled() || !button->isVisible())
        return;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(button, &down);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QCoreApplication::sendEvent(button, &up);
}

void KeyboardActivation::bringIntoView(QQuickItem *item)
{
    // Flickable has no public C++ interface; its QML properties are what it offers.
    for (QQuickItem *view = item ? item->parentItem() : nullptr; view; view = view->parentItem()) {
        if (!view->inherits("QQuickFlickable"))
            continue;
        auto *content = view->property("contentItem").value<QQuickItem *>();
        if (!content)
            continue;
        const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
        const qreal bottom = top + item->height();
        const qreal shownTop = view->property("contentY").toReal();
        const qreal shownBottom = shownTop + view->height();
        qreal wanted = shownTop;
        if (bottom > shownBottom)
            wanted = bottom - view->height();
        if (top < wanted)
            wanted = top;
        const qreal maxY = std::max<qreal>(0, view->property("contentHeight").toReal() - view->height());
        wanted = std::clamp<qreal>(wanted, 0, maxY);
        if (wanted != shownTop)
            view->setProperty("contentY", wanted);
    }
}

bool KeyboardActivation::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        auto *item = qobject_cast<QQuickItem *>(watched);
        // Focus scopes around the control get the event too; only the control itself counts.
        if (item && item->window() && item->window()->activeFocusItem() == item
            && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason))
            bringIntoView(item);
        return false;
    }

    // Qt Quick hands a key event to the focused item and then to each parent until one
    // takes it, so a text field that has no use for Return passes it on to its dialog.
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    auto *item = qobject_cast<QQuickItem *>(watched);
    if (!item || !isReturn(key))
        return false;
    QQuickItem *target = isPushButton(item) ? item : defaultButtonOfPopupItem(item);
    if (!target)
        return false;
    if (!key->isAutoRepeat())
        press(target);
    return true;
}

} // namespace yemaro
