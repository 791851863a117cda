#pragma once

#include "AppExport.h"

#include <QObject>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace yemaro {

namespace detail {

class APP_EXPORT Completion : public QObject
{
    Q_OBJECT
Q_SIGNALS:
    void done();
};

template<typename T>
struct Outcome
{
    std::optional<T> value;
    std::exception_ptr failure;
    bool finished = false;
    Completion completion;
};

template<typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> outcome)
{
    try {
        outcome->value.emplace(co_await std::move(task));
    } catch (...) {
        outcome->failure = std::current_exception();
    }
    outcome->finished = true;
    Q_EMIT outcome->completion.done();
}

} // namespace detail

// The task's result if it comes within `limit`, nothing otherwise; its failure is thrown.
// A task that misses the limit runs on unobserved until it ends by itself.
template<typename T>
QCoro::Task<std::optional<T>> withinTime(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto outcome = std::make_shared<detail::Outcome<T>>();
    detail::settle(std::move(task), outcome);
    if (!outcome->finished) {
        // Named, not a temporary: g++ 12 destroys a temporary awaiter twice inside co_await.
        auto finished = qCoro(&outcome->completion, &detail::Completion::done, limit);
        co_await finished;
    }
    if (!outcome->finished)
        co_return std::nullopt;
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    co_return std::move(outcome->value);
}

} // namespace yemaro
