/*
 * Walks the item tree from parent to children and reads texts through named properties, so no item
 * type needs to be known. Dialogs reuse the same walk.
 */
#include "ShownTexts.h"

#include "UiDriver.h"

#include <QQuickItem>
#include <QVariant>

namespace uidriver {

QStringList textsWithin(QQuickItem *root)
{
    QStringList texts;
    if (!root || !isShown(root))
        return texts;
    const QString text = root->property("text").toString();
    // What was typed is left out, but it still suppresses the hint below.
    if (!text.isEmpty() && !root->inherits("QQuickTextInput"))
        texts << text;
    // A field's hint shows while nothing is typed into it.
    const QString hint = root->property("placeholderText").toString();
    if (!hint.isEmpty() && text.isEmpty())
        texts << hint;
    for (QQuickItem *child : root->childItems())
        texts += textsWithin(child);
    return texts;
}

QStringList dialogTexts(QObject *dialog)
{
    QStringList texts{dialog->property("title").toString(), dialog->property("text").toString()};
    if (auto *content = dialog->property("contentItem").value<QQuickItem *>())
        texts += textsWithin(content->parentItem() ? content->parentItem() : content);
    return texts;
}

} // namespace uidriver
