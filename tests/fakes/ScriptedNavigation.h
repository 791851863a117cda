/*
 * Keeps the screens in a plain list whose last entry is the one on top, starting with HomeScreen.
 * pop and back refuse to take the last remaining entry, so top() has something to read as long as
 * a test does not empty stack itself. A guard is set by the test directly on an entry; back asks
 * it before popping, while pop and replaceAll do not.
 */
#pragma once

#include "shell/Navigation.h"

#include <QList>

namespace yemaro::testing {

// A navigation stack of screen names and parameters, without any window.
class ScriptedNavigation final : public Navigation
{
    Q_OBJECT
public:
    struct Entry
    {
        QString screen;
        QVariantMap params;
        BackGuard *guard = nullptr;
    };

    explicit ScriptedNavigation(QObject *parent = nullptr) : Navigation(parent)
    {
        stack.append({QStringLiteral("HomeScreen"), {}, nullptr});
    }

    void push(const QString &screen, const QVariantMap &params = {}) override
    {
        stack.append({screen, params, nullptr});
        Q_EMIT depthChanged();
    }
    void pop() override
    {
        if (stack.size() > 1) {
            stack.removeLast();
            Q_EMIT depthChanged();
        }
    }
    void replaceAll(const QString &screen, const QVariantMap &params = {}) override
    {
        // depthChanged follows even when the depth was 1 and stays 1.
        stack = {{screen, params, nullptr}};
        replacedAll = true;
        Q_EMIT depthChanged();
    }
    int depth() const override { return int(stack.size()); }
    QCoro::Task<bool> back() override
    {
        if (stack.size() <= 1)
            co_return false;
        if (auto *guard = stack.last().guard; guard && !co_await guard->allowLeave())
            co_return false;
        pop();
        co_return true;
    }

    QString top() const { return stack.last().screen; }
    QString topScreen() const override { return top(); }

    QList<Entry> stack;
    bool replacedAll = false;
};

} // namespace yemaro::testing
