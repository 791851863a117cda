#pragma once

#include "TaskWait.h"
#include "shell/Operation.h"

// Waiting for an operation that QML may also start, like for any task.
namespace test {

inline QCoro::Task<> finished(yemaro::Operation operation)
{
    co_await operation;
}

inline void waitFor(yemaro::Operation operation, int timeoutMs = 60'000)
{
    waitFor(finished(std::move(operation)), timeoutMs);
}

} // namespace test
