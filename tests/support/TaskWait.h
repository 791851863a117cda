#pragma once

#include <QEventLoop>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>
#include <stdexcept>

// Runs the event loop until a task finishes and hands back its result or rethrows its
// exception. QCoro 0.8's own waitFor loses an exception and never returns, so a test of
// a failure would hang instead of failing. A task that never finishes fails the test
// after `timeoutMs` instead of hanging it.
namespace test {

namespace detail {
template<typename T>
QCoro::Task<> drive(QCoro::Task<T> &task, std::optional<T> &result, std::exception_ptr &error, bool &done,
                    QEventLoop &loop)
{
    try {
        result.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> drive(QCoro::Task<> &task, std::exception_ptr &error, bool &done, QEventLoop &loop)
{
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline void runUntilDone(QEventLoop &loop, const bool &done, int timeoutMs)
{
    if (done)
        return;
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (!done)
        throw std::runtime_error("the task did not finish in time");
}
} // namespace detail

template<typename T>
T waitFor(QCoro::Task<T> task, int timeoutMs = 60'000)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    if constexpr (std::is_void_v<T>) {
        detail::drive(task, error, done, loop);
        detail::runUntilDone(loop, done, timeoutMs);
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> result;
        detail::drive(task, result, error, done, loop);
        detail::runUntilDone(loop, done, timeoutMs);
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

// The failure of type E a task ends with, or none when it succeeds.
template<typename E, typename T>
std::optional<E> failureOf(QCoro::Task<T> task, int timeoutMs = 60'000)
{
    try {
        waitFor(std::move(task), timeoutMs);
    } catch (const E &error) {
        return error;
    }
    return std::nullopt;
}

} // namespace test
