#pragma once

#include <QList>

class QObject;

namespace e2e {

// Every QObject alive in the process, as Qt reports each construction and destruction
// through its hooks for debugging tools (the ones GammaRay uses). A tree walk from the
// application and the windows would miss what nobody parents: the timers held as plain
// members of a screen's state, a coroutine's own timer, a JS-owned object.
class ObjectCensus
{
public:
    // Before the application is made, so that its objects are counted too; false when this
    // Qt has no such hooks or a tool already holds them.
    static bool install();
    static bool installed();

    // The objects of the calling thread alive now: only those can be looked into safely
    // while other threads go on making and deleting their own.
    static QList<QObject *> ofThisThread();
    // All objects alive now, every thread's.
    static qsizetype count();
};

} // namespace e2e
