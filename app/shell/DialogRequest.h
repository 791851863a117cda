#pragma once

#include "AppExport.h"

#include <QObject>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace yemaro {

// Handed to every dialog the Dialogs service opens; the dialog reports its outcome through
// it when it closes, which resumes the operation waiting for it.
class APP_EXPORT DialogRequest : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the dialog service")
public:
    using QObject::QObject;

    Q_INVOKABLE void finish(const QVariant &result)
    {
        if (m_done)
            return;
        m_done = true;
        Q_EMIT finished(result);
    }
    bool isDone() const { return m_done; }

Q_SIGNALS:
    void finished(const QVariant &result);

private:
    bool m_done = false;
};

} // namespace yemaro
