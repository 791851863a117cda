#pragma once

#include "AppExport.h"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace yemaro {

// What a dialog does with the keyboard beyond Qt's own handling: the button that Return and
// Enter press when the focus is on no button of the dialog. Set on AppDialog through its
// `defaultButton` property.
class APP_EXPORT DialogKeys : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("DialogKeys is set on a dialog as an attached property")
    QML_ATTACHED(DialogKeys)
    Q_PROPERTY(QQuickItem *defaultButton READ defaultButton WRITE setDefaultButton NOTIFY defaultButtonChanged)

public:
    using QObject::QObject;

    static DialogKeys *qmlAttachedProperties(QObject *dialog) { return new DialogKeys(dialog); }
    // The default button set on `dialog`, if any.
    static QQuickItem *defaultButtonOf(QObject *dialog);

    QQuickItem *defaultButton() const { return m_defaultButton; }
    void setDefaultButton(QQuickItem *button);

Q_SIGNALS:
    void defaultButtonChanged();

private:
    QPointer<QQuickItem> m_defaultButton;
};

} // namespace yemaro
