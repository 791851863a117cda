/*
 * Counts what the running process holds at one moment, partly through Qt and partly from
 * /proc/self, so that growth shows between snapshots. A snapshot first lets pending deletions and
 * QML garbage go, then walks the live QObjects of the calling thread, and last reads memory,
 * threads and descriptors. It has to be taken on the GUI thread, whose windows, engines and timers
 * it touches. Two snapshots can then be merged into their lower figures and printed as one line.
 */
#include "ProcessFigures.h"

#include "ObjectCensus.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QTimer>
#include <QSet>
#include <QWindow>
#include <qqml.h>

#include <algorithm>

#include <unistd.h>

namespace e2e {

namespace {

qint64 readResidentKiB()
{
    // A file of /proc tells no size: read to its end, not up to a size.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // "VmRSS:\t  123456 kB"
            const QList<QByteArray> fields = line.mid(6).simplified().split(' ');
            return fields.isEmpty() ? -1 : fields.first().toLongLong();
        }
    }
    // No such line gives -1, the same "unknown" as a file that did not open.
    return -1;
}

// The inodes of this process's sockets of one family, from a table of /proc/self/net whose
// column `inodeColumn` (counted from 0, after the header line) holds them.
QSet<QString> socketInodes(const QString &table, int inodeColumn)
{
    QSet<QString> inodes;
    QFile file(QStringLiteral("/proc/self/net/") + table);
    // A table that cannot be opened yields an empty set: its sockets are then still counted, under
    // the plain "socket" kind.
    if (!file.open(QIODevice::ReadOnly))
        return inodes;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines.at(i).simplified().split(' ');
        // The text after the last newline splits into one empty field, so this check also skips
        // it; column 9 needs at least ten fields.
        if (fields.size() > inodeColumn)
            inodes.insert(QString::fromLatin1(fields.at(inodeColumn)));
    }
    return inodes;
}

// What each descriptor is open on, by kind: "tcp socket" (the node's connections), "unix
// socket" (D-Bus, the X server), "pipe", "anon_inode:[eventfd]", a device, or "file". The
// listing's own descriptor is left out.
QMap<QString, int> openDescriptors()
{
    // The tables cover the whole network namespace; matching them against this process's own
    // descriptors below narrows them down. They are read before the listing, so a socket opened in
    // between matches none.
    const QSet<QString> tcp = socketInodes(QStringLiteral("tcp"), 9) + socketInodes(QStringLiteral("tcp6"), 9);
    const QSet<QString> local = socketInodes(QStringLiteral("unix"), 6);
    QMap<QString, int> kinds;
    const QString folder = QStringLiteral("/proc/self/fd");
    // Without QDir::System, Qt would leave out entries that are neither files nor folders, such as
    // sockets and pipes.
    const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        char target[256];
        // readlink() writes no terminating zero, hence the explicit length when the string is
        // made.
        const ssize_t length = ::readlink(QFile::encodeName(folder + QLatin1Char('/') + entry).constData(), target,
                                          sizeof target - 1);
        if (length < 0)
            continue; // the listing's own, closed by now
        const QString opened = QString::fromLocal8Bit(target, length);
        QString what = QStringLiteral("file");
        if (opened.startsWith(QLatin1String("socket:[")) && opened.endsWith(QLatin1Char(']'))) {
            const QString inode = opened.mid(8).chopped(1); // "socket:[12345]"
            // A socket in neither set, such as a UDP one, stays "socket".
            what = tcp.contains(inode)     ? QString(tcpSocketKind)
                   : local.contains(inode) ? QStringLiteral("unix socket")
                                           : QStringLiteral("socket");
        } else if (opened.startsWith(QLatin1String("pipe:"))) {
            what = QStringLiteral("pipe");
        } else if (opened.startsWith(QLatin1String("anon_inode:")) || opened.startsWith(QLatin1String("/dev/"))) {
            // The whole target is the key, so eventfds land under exactly the text wakeupKind
            // looks up.
            what = opened;
        }
        ++kinds[what];
    }
    return kinds;
}

// How many threads of this process are named `name`. The kernel keeps 15 bytes of a name:
// "QNetworkAccessManager thread" is "QNetworkAccessM".
int threadsNamed(const QByteArray &name)
{
    const QString folder = QStringLiteral("/proc/self/task");
    int count = 0;
    for (const QString &task : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(folder + QLatin1Char('/') + task + QStringLiteral("/comm"));
        // A thread that ended since the listing fails to open and is not counted. The kernel ends
        // the name with a newline, which trimmed() removes.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            ++count;
    }
    return count;
}

// Several windows may share one engine, which is listed once. QQuickView is itself a QQuickWindow,
// so it has to be tested first; windows without an engine are passed over.
QList<QQmlEngine *> enginesOfWindows()
{
    QList<QQmlEngine *> engines;
    for (QWindow *window : QGuiApplication::allWindows()) {
        QQmlEngine *engine = nullptr;
        if (auto *view = qobject_cast<QQuickView *>(window))
            engine = view->engine();
        else if (auto *quick = qobject_cast<QQuickWindow *>(window))
            engine = qmlEngine(quick->contentItem());
        if (engine && !engines.contains(engine))
            engines.append(engine);
    }
    return engines;
}

// A null receiver means all objects of the calling thread; other kinds of posted events stay
// queued.
void runPostedDeletions()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

ProcessFigures ProcessFigures::now()
{
    runPostedDeletions();
    for (QQmlEngine *engine : enginesOfWindows())
        engine->collectGarbage();
    // What the collector let go of may have been handed to deleteLater.
    runPostedDeletions();

    ProcessFigures figures;
    if (ObjectCensus::installed()) {
        const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        // The fields start at -1 for "unknown", so they are zeroed before counting, or each total
        // would be one short.
        figures.timers = 0;
        figures.timerObjects = 0;
        figures.networkManagers = 0;
        for (QObject *object : ObjectCensus::ofThisThread()) {
            // An idle QTimer adds 0 here and 1 to timerObjects; an object with two startTimer()
            // timers running adds 2 here and nothing there.
            if (dispatcher)
                figures.timers += int(dispatcher->registeredTimers(object).size());
            // A QML Timer runs on the animation driver, not on the dispatcher.
            const bool qmlTimer = object->inherits("QQmlTimer");
            if (qmlTimer && object->property("running").toBool())
                ++figures.timers;
            if (qmlTimer || qobject_cast<QTimer *>(object))
                ++figures.timerObjects;
            if (qobject_cast<QNetworkAccessManager *>(object))
                ++figures.networkManagers;
        }
        figures.objects = int(ObjectCensus::count());
    }
    figures.residentKiB = readResidentKiB();
    figures.networkThreads = threadsNamed(QByteArrayLiteral("QNetworkAccessM"));
    // This name is exactly 15 bytes, so the kernel keeps it whole.
    figures.pooledThreads = threadsNamed(QByteArrayLiteral("Thread (pooled)"));
    figures.descriptorKinds = openDescriptors();
    figures.descriptors = 0;
    for (const int count : std::as_const(figures.descriptorKinds))
        figures.descriptors += count;
    return figures;
}

// Since -1 is below any real count, a figure unknown in either snapshot stays unknown in the
// result.
ProcessFigures ProcessFigures::leastOf(const ProcessFigures &one, const ProcessFigures &other)
{
    ProcessFigures least;
    least.residentKiB = std::min(one.residentKiB, other.residentKiB);
    // Descriptors, kinds and threads are taken together from one snapshot, the first on a tie.
    // With 8 tcp and 4 files against 5 tcp and 9 files, the first wins 12 to 14 and keeps its 8
    // tcp, so the kinds still add up to the total.
    const bool fewerDescriptors = one.descriptors <= other.descriptors;
    least.descriptors = fewerDescriptors ? one.descriptors : other.descriptors;
    least.descriptorKinds = fewerDescriptors ? one.descriptorKinds : other.descriptorKinds;
    least.networkThreads = fewerDescriptors ? one.networkThreads : other.networkThreads;
    least.pooledThreads = fewerDescriptors ? one.pooledThreads : other.pooledThreads;
    least.timers = std::min(one.timers, other.timers);
    least.timerObjects = std::min(one.timerObjects, other.timerObjects);
    least.networkManagers = std::min(one.networkManagers, other.networkManagers);
    least.objects = std::min(one.objects, other.objects);
    return least;
}

QString ProcessFigures::describe() const
{
    QStringList kinds;
    for (auto it = descriptorKinds.begin(); it != descriptorKinds.end(); ++it)
        kinds << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
    // Each arg() fills the lowest number left, so the calls must follow the order of the
    // placeholders.
    return QStringLiteral("VmRSS %1 kB, %2 descriptors (%3), %4 network managers (%5 network threads, %6 pooled "
                          "threads), %7 timers (%8 timer objects), %9 objects")
        .arg(residentKiB)
        .arg(descriptors)
        .arg(kinds.join(QStringLiteral(", ")))
        .arg(networkManagers)
        .arg(networkThreads)
        .arg(pooledThreads)
        .arg(timers)
        .arg(timerObjects)
        .arg(objects);
}

} // namespace e2e
