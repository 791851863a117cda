#pragma once

#include <QCoro/QCoroTask>

// The return type of an operation that QML starts and C++ awaits. QML cannot hold a
// coroutine's Task (it is move-only), so moc sees the operation as returning nothing and
// QML starts it and lets it run; C++ callers and tests await the same method.
#ifdef Q_MOC_RUN
#define QML_TASK void
#else
#define QML_TASK QCoro::Task<>
#endif
