/*
 * Stores a dialog's default button and looks it up from C++, with an unset dialog giving null.
 */
#include "shell/DialogKeys.h"

#include <QtQml/qqml.h>

namespace yemaro {

QQuickItem *DialogKeys::defaultButtonOf(QObject *dialog)
{
    if (!dialog)
        return nullptr;
    // Passing false keeps a mere lookup from creating the attached object.
    auto *keys = qobject_cast<DialogKeys *>(qmlAttachedPropertiesObject<DialogKeys>(dialog, false));
    return keys ? keys->defaultButton() : nullptr;
}

void DialogKeys::setDefaultButton(QQuickItem *button)
{
    if (m_defaultButton == button)
        return;
    m_defaultButton = button;
    Q_EMIT defaultButtonChanged();
}

} // namespace yemaro
