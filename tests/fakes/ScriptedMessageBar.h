/*
 * Records each message passed to show, with its duration and in call order, so that a test can
 * read back what was announced.
 */
#pragma once

#include "shell/MessageBar.h"

#include <QList>

namespace yemaro::testing {

class ScriptedMessageBar final : public MessageBar
{
    Q_OBJECT
public:
    struct Shown
    {
        QString text;
        std::chrono::milliseconds duration;
    };
    using MessageBar::MessageBar;
    void show(const QString &text, std::chrono::milliseconds duration = defaultDuration) override
    {
        shown.append({text, duration});
    }
    QList<Shown> shown;
};

} // namespace yemaro::testing
