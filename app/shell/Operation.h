#pragma once

#include <QMetaType>
#include <QCoro/QCoroTask>

#include <memory>

namespace yemaro {

// What an operation that QML may start returns: its running coroutine, which goes on by
// itself whether or not anyone waits. C++ callers co_await it; QML ignores it. Unlike a
// QCoro::Task it can be copied, which the QML engine needs for a method's return value.
class Operation
{
public:
    Operation() = default;
    Operation(QCoro::Task<> &&task) : m_task(std::make_shared<QCoro::Task<>>(std::move(task))) {}

    bool isDone() const { return !m_task || m_task->isReady(); }

    // The awaiter refers to the shared task, which the awaited Operation keeps alive.
    auto operator co_await() const noexcept { return m_task->operator co_await(); }

private:
    std::shared_ptr<QCoro::Task<>> m_task;
};

} // namespace yemaro

Q_DECLARE_METATYPE(yemaro::Operation)
