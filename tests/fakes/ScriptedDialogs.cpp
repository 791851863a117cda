/*
 * Stands in for real dialogs: message, confirm, progress and open each append a record to shown,
 * with the count of progress dialogs open at that moment. confirm and open then take their result
 * from the front of answers, unless holdOpen keeps open suspended on a DialogRequest until
 * closeOpenedBy finishes it. Progress handles and held requests find their record by its index in
 * shown, so nothing may be removed from shown while one of them lives.
 */
#include "ScriptedDialogs.h"

#include <QCoroSignal>

namespace yemaro::testing {

namespace {
class ScriptedProgress final : public ProgressHandle
{
public:
    ScriptedProgress(ScriptedDialogs *owner, int index) : m_owner(owner), m_index(index)
    {
        // progress() records its entry before it makes the handle, so the first progress dialog is
        // recorded with progressOpen 0, not 1.
        ++m_owner->openProgress;
    }
    ~ScriptedProgress() override { --m_owner->openProgress; }
    void setText(const QString &text) override { m_owner->shown[m_index].text = text; }

private:
    ScriptedDialogs *m_owner;
    int m_index;
};
} // namespace

QVariant ScriptedDialogs::nextAnswer()
{
    return answers.isEmpty() ? QVariant() : answers.takeFirst();
}

QCoro::Task<> ScriptedDialogs::message(QString title, QString text)
{
    shown.append({QStringLiteral("message"), title, text, {}, openProgress});
    co_return;
}

QCoro::Task<bool> ScriptedDialogs::confirm(QString title, QString text, QString confirmText,
                                           QString cancelText)
{
    shown.append({QStringLiteral("confirm"), title, text,
                  {{QStringLiteral("confirmText"), confirmText},
                   {QStringLiteral("cancelText"), cancelText}},
                  openProgress});
    co_return nextAnswer().toBool();
}

std::unique_ptr<ProgressHandle> ScriptedDialogs::progress(QString text, QString title)
{
    shown.append({QStringLiteral("progress"), title, text, {}, openProgress});
    return std::make_unique<ScriptedProgress>(this, int(shown.size() - 1));
}

QCoro::Task<QVariant> ScriptedDialogs::open(QString dialog, QVariantMap properties, const QObject *owner)
{
    shown.append({dialog, properties.value(QStringLiteral("title")).toString(),
                  properties.value(QStringLiteral("text")).toString(), properties, openProgress, owner});
    if (!holdOpen)
        co_return nextAnswer();
    auto *request = new DialogRequest(this);
    m_held.append({int(shown.size() - 1), request});
    // This object may go while the coroutine is suspended, so m_held is touched afterwards only if
    // the guard still points somewhere.
    QPointer self(this);
    // Named, not a temporary: g++ 12 destroys a temporary awaiter twice inside co_await.
    auto finished = qCoro(request, &DialogRequest::finished);
    const QVariant result = co_await finished;
    if (self)
        m_held.removeIf([request](const Held &h) { return h.request == request || !h.request; });
    request->deleteLater();
    co_return result;
}

void ScriptedDialogs::closeOpenedBy(const QObject *owner)
{
    // The entries leave m_held before any request is finished, because finish can resume open(),
    // which removes from m_held as well.
    QList<Held> closing;
    m_held.removeIf([&](const Held &h) {
        if (shown.value(h.index).owner != owner)
            return false;
        closing.append(h);
        return true;
    });
    for (const Held &h : std::as_const(closing)) {
        shown[h.index].closedByOwner = true;
        if (h.request)
            h.request->finish(QVariant());
    }
}

int ScriptedDialogs::heldOpen() const
{
    return int(m_held.size());
}

} // namespace yemaro::testing
