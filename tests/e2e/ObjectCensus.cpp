#include "ObjectCensus.h"

#include <QObject>
#include <QThread>

#include <mutex>
#include <unordered_set>

// Qt's hook table for debugging tools (QtCore's private qhooks_p.h, not installed with the
// development files): a version, the table's size, Qt's version, then the callbacks.
extern Q_DECL_IMPORT quintptr qtHookData[];

namespace e2e {

namespace {

enum HookIndex { HookDataVersion = 0, HookDataSize = 1, AddQObject = 3, RemoveQObject = 4 };
using ObjectCallback = void (*)(QObject *);

// Made on first use and never destroyed: objects are still deleted after main returns.
std::mutex &guard()
{
    static auto *mutex = new std::mutex;
    return *mutex;
}
std::unordered_set<QObject *> &alive()
{
    static auto *objects = new std::unordered_set<QObject *>;
    return *objects;
}

bool hooked = false;

// Called from QObject's constructor and destructor, on whatever thread: no QObject may be
// made here, nor the object looked into (it is only half built or half gone).
void added(QObject *object)
{
    const std::lock_guard lock(guard());
    alive().insert(object);
}
void removed(QObject *object)
{
    const std::lock_guard lock(guard());
    alive().erase(object);
}

} // namespace

bool ObjectCensus::install()
{
    if (hooked)
        return true;
    if (qtHookData[HookDataVersion] < 1 || qtHookData[HookDataSize] <= RemoveQObject || qtHookData[AddQObject] != 0
        || qtHookData[RemoveQObject] != 0)
        return false;
    guard();
    alive();
    qtHookData[AddQObject] = reinterpret_cast<quintptr>(static_cast<ObjectCallback>(&added));
    qtHookData[RemoveQObject] = reinterpret_cast<quintptr>(static_cast<ObjectCallback>(&removed));
    hooked = true;
    return true;
}

bool ObjectCensus::installed()
{
    return hooked;
}

QList<QObject *> ObjectCensus::ofThisThread()
{
    QThread *const here = QThread::currentThread();
    const std::lock_guard lock(guard());
    QList<QObject *> objects;
    objects.reserve(qsizetype(alive().size()));
    for (QObject *object : alive()) {
        if (object->thread() == here)
            objects.append(object);
    }
    return objects;
}

qsizetype ObjectCensus::count()
{
    const std::lock_guard lock(guard());
    return qsizetype(alive().size());
}

} // namespace e2e
