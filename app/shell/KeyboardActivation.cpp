#include "shell/KeyboardActivation.h"

#include "shell/DialogKeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QStyleHints>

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

bool KeyboardActivation::eventFilter(QObject *watched, QEvent *event)
{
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
