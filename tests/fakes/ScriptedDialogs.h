#pragma once

#include "shell/Dialogs.h"

#include <QList>
#include <QStringList>
#include <QVariant>

namespace yemaro::testing {

// Dialogs that answer at once from a script, and record what was asked.
class ScriptedDialogs final : public Dialogs
{
    Q_OBJECT
public:
    struct Shown
    {
        QString kind;   // "message", "confirm", "progress" or a dialog name
        QString title;
        QString text;
        QVariantMap properties;
    };

    using Dialogs::Dialogs;

    QCoro::Task<> message(QString title, QString text) override;
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmText,
                              QString cancelText) override;
    std::unique_ptr<ProgressHandle> progress(QString text, QString title = {}) override;
    QCoro::Task<QVariant> open(QString dialog, QVariantMap properties) override;

    // Answers for confirm() and open(), used in order; when empty, confirm answers false and
    // open answers null (the player tapped outside).
    QList<QVariant> answers;
    QList<Shown> shown;
    int openProgress = 0;   // progress dialogs not yet closed

private:
    QVariant nextAnswer();
};

} // namespace yemaro::testing
