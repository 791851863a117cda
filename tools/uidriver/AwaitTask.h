#pragma once

#include "UiDriver.h"

#include <QtGlobal>
#include <QCoro/QCoroTask>

#include <exception>
#include <optional>

namespace uidriver {

namespace detail {

template<typename T>
QCoro::Task<> into(QCoro::Task<T> task, std::optional<T> &result, bool &done)
{
    try {
        result = co_await std::move(task);
    } catch (const std::exception &error) {
        qWarning("uidriver: %s", error.what());
    }
    done = true;
}

} // namespace detail

// Runs the task while the window goes on drawing; its result, or nothing when it failed or
// took longer than the time given.
template<typename T>
std::optional<T> await(QCoro::Task<T> task, int timeoutMs = 60000)
{
    std::optional<T> result;
    bool done = false;
    detail::into(std::move(task), result, done);
    waitFor([&] { return done; }, timeoutMs);
    return result;
}

} // namespace uidriver
