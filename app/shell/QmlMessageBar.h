#pragma once

#include "shell/MessageBar.h"

#include <QTimer>
#include <QtQml/qqmlregistration.h>

namespace yemaro {

// The message bar the window draws (MessageBarView.qml): one notice at a time, each for its
// own time; notices that come while one is shown wait their turn.
class APP_EXPORT QmlMessageBar : public MessageBar
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
public:
    explicit QmlMessageBar(QObject *parent = nullptr);

    void show(const QString &text, std::chrono::milliseconds duration = defaultDuration) override;
    // Ends the notice shown; the next one waiting follows.
    Q_INVOKABLE void dismiss();

    QString text() const { return m_text; }
    bool shown() const { return m_shown; }

Q_SIGNALS:
    void changed();

private:
    struct Notice
    {
        QString text;
        std::chrono::milliseconds duration;
    };
    void showNext();

    QString m_text;
    bool m_shown = false;
    QTimer m_timer;
    QList<Notice> m_waiting;
};

} // namespace yemaro
