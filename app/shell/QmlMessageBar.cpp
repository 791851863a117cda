/*
 * Queues notices and shows them one at a time: show() appends, showNext() takes the oldest and
 * starts the timer with its duration, and dismiss(), called directly or by the timeout, moves on.
 */
#include "shell/QmlMessageBar.h"

#include "shell/AppContext.h"

namespace yemaro {

QmlMessageBar::QmlMessageBar(QObject *parent) : MessageBar(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QmlMessageBar::dismiss);
    AppContext::current().messageBar = this;
}

void QmlMessageBar::show(const QString &text, std::chrono::milliseconds duration)
{
    m_waiting.append({text, duration});
    if (!m_shown)
        showNext();
}

void QmlMessageBar::dismiss()
{
    m_timer.stop();
    if (!m_shown)
        return;
    m_shown = false;
    // Sent while shown is false, so that two notices in a row stay distinct.
    Q_EMIT changed();
    showNext();
}

void QmlMessageBar::showNext()
{
    if (m_waiting.isEmpty())
        return;
    const Notice next = m_waiting.takeFirst();
    m_text = next.text;
    m_shown = true;
    m_timer.start(next.duration);
    Q_EMIT changed();
}

} // namespace yemaro
