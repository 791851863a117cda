#pragma once

#include "shell/MessageBar.h"

#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace yemaro {

// The message bar the window draws (MessageBarView.qml): one notice at a time, a newer one
// replaces the one shown.
class APP_EXPORT QmlMessageBar : public MessageBar
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
public:
    explicit QmlMessageBar(QObject *parent = nullptr);

    void show(const QString &text, std::chrono::milliseconds duration = defaultDuration) override;
    Q_INVOKABLE void dismiss();

    QString text() const { return m_text; }
    bool shown() const { return m_shown; }

Q_SIGNALS:
    void changed();

private:
    QString m_text;
    bool m_shown = false;
    QTimer m_timer;
};

} // namespace yemaro
