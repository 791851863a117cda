#pragma once

#include "shell/DialogRequest.h"
#include "shell/Dialogs.h"

#include <QPointer>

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
        int progressOpen = 0;   // progress dialogs still open when this one was shown
        const QObject *owner = nullptr;
        bool closedByOwner = false;   // closed by closeOpenedBy
    };

    using Dialogs::Dialogs;

    QCoro::Task<> message(QString title, QString text) override;
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmText,
                              QString cancelText) override;
    std::unique_ptr<ProgressHandle> progress(QString text, QString title = {}) override;
    QCoro::Task<QVariant> open(QString dialog, QVariantMap properties, const QObject *owner = nullptr) override;
    void closeOpenedBy(const QObject *owner) override;

    // Answers for confirm() and open(), used in order; when empty, confirm answers false and
    // open answers null (the player tapped outside).
    QList<QVariant> answers;
    // When set, open() leaves its dialogs open (the player has not answered yet) until
    // closeOpenedBy closes them.
    bool holdOpen = false;
    QList<Shown> shown;
    // Dialogs open() holds open now.
    int heldOpen() const;
    int openProgress = 0;   // progress dialogs not yet closed

private:
    QVariant nextAnswer();

    struct Held
    {
        int index;   // into shown
        QPointer<DialogRequest> request;
    };
    QList<Held> m_held;
};

} // namespace yemaro::testing
