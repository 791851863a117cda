#pragma once

#include <QTimer>
#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <chrono>
#include <functional>

namespace yemaro::incubator {

// Runs a chain request and, when it fails, once more after `pausa` (times the attempt
// number); the second failure goes to the caller. The request is built anew for each
// attempt, so one that finds its client gone fails instead of touching it: the action
// should hold the client by a QPointer and throw when it is null.
template<typename T>
QCoro::Task<T> _callWithRetry(std::function<QCoro::Task<T>()> accion, std::chrono::milliseconds pausa)
{
    int intento = 0;
    while (true) {
        ++intento;
        try {
            co_return co_await accion();
        } catch (...) {
            if (intento >= 2)
                throw;
        }
        QTimer espera;
        espera.setSingleShot(true);
        espera.start(pausa * intento);
        co_await espera;
    }
}

} // namespace yemaro::incubator
