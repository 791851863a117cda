#include "ScriptedDialogs.h"

namespace yemaro::testing {

namespace {
class ScriptedProgress final : public ProgressHandle
{
public:
    ScriptedProgress(ScriptedDialogs *owner, int index) : m_owner(owner), m_index(index)
    {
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
    shown.append({QStringLiteral("message"), title, text, {}});
    co_return;
}

QCoro::Task<bool> ScriptedDialogs::confirm(QString title, QString text, QString confirmText,
                                           QString cancelText)
{
    shown.append({QStringLiteral("confirm"), title, text,
                  {{QStringLiteral("confirmText"), confirmText},
                   {QStringLiteral("cancelText"), cancelText}}});
    co_return nextAnswer().toBool();
}

std::unique_ptr<ProgressHandle> ScriptedDialogs::progress(QString text, QString title)
{
    shown.append({QStringLiteral("progress"), title, text, {}});
    return std::make_unique<ScriptedProgress>(this, int(shown.size() - 1));
}

QCoro::Task<QVariant> ScriptedDialogs::open(QString dialog, QVariantMap properties)
{
    shown.append({dialog, properties.value(QStringLiteral("title")).toString(),
                  properties.value(QStringLiteral("text")).toString(), properties});
    co_return nextAnswer();
}

} // namespace yemaro::testing
