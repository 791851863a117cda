/*
 * Lets plain synchronous code wait for a coroutine: await starts a driver that stores the outcome
 * in await's own locals, then runs a nested event loop until the driver sets done and quits it.
 * Other events of the thread are handled meanwhile.
 */
#pragma once

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <optional>
#include <stdexcept>

// Runs a coroutine to its end on a nested event loop and hands back its result or rethrows
// its exception (QCoro::waitFor would hang on an exception). Gives up after `timeoutMs`.
namespace yemaro::testing {

namespace detail {
template<typename T>
QCoro::Task<> drive(QCoro::Task<T> task, std::optional<T> &result, std::exception_ptr &error,
                    bool &done, QEventLoop &loop)
{
    try {
        result.emplace(co_await std::move(task));
    } catch (...) {
        // The exception is kept and rethrown by await once the loop has ended, so it reaches the
        // caller's stack.
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline QCoro::Task<> driveVoid(QCoro::Task<> task, std::exception_ptr &error, bool &done,
                               QEventLoop &loop)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
    loop.quit();
}

inline void runLoop(QEventLoop &loop, const bool &done, int timeoutMs)
{
    // A QCoro task starts at once and may finish before the loop runs. Its quit() then had no
    // effect, and exec() would sit until the timeout.
    if (done)
        return;
    // With the loop as context, the timer dies with it and cannot fire later.
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (!done)
        throw std::runtime_error("coroutine did not finish in time");
}
} // namespace detail

template<typename T>
T await(QCoro::Task<T> task, int timeoutMs = 30000)
{
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    detail::drive(std::move(task), result, error, done, loop);
    detail::runLoop(loop, done, timeoutMs);
    if (error)
        std::rethrow_exception(error);
    // Reached only with no error and done set, so result holds a value.
    return std::move(*result);
}

inline void await(QCoro::Task<> task, int timeoutMs = 30000)
{
    QEventLoop loop;
    std::exception_ptr error;
    bool done = false;
    detail::driveVoid(std::move(task), error, done, loop);
    detail::runLoop(loop, done, timeoutMs);
    if (error)
        std::rethrow_exception(error);
}

} // namespace yemaro::testing
