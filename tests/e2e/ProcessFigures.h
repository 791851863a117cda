#pragma once

#include <QLatin1String>
#include <QMap>
#include <QString>
#include <QtGlobal>

namespace e2e {

// The kind of descriptor the node's connections are (see descriptorKinds).
inline constexpr QLatin1String tcpSocketKind("tcp socket");
// The kind every Qt thread's event dispatcher wakes up through, one each.
inline constexpr QLatin1String wakeupKind("anon_inode:[eventfd]");

// What a program that stays open round after round is watched for, read from inside it:
// memory that keeps growing, descriptors and timers that are never given back.
class ProcessFigures
{
public:
    // The figures of this process now. Posted deletions are run and every QML engine of a
    // window collects its garbage first, so that what is counted is what the program still
    // holds rather than what it has already let go of. The timers and objects are known only
    // with the ObjectCensus installed (-1 otherwise).
    static ProcessFigures now();

    // Each figure the smaller of the two: what stays over a few looks is what the program
    // keeps, not a request or a timer of the moment.
    static ProcessFigures leastOf(const ProcessFigures &one, const ProcessFigures &other);

    // "VmRSS 123456 kB, 40 descriptors (8 tcp socket, 3 pipe, ...), 2 network managers (1 network
    // thread, 9 pooled threads), 25 timers (31 timer objects), 9876 objects"
    QString describe() const;

    int tcpSockets() const { return descriptorKinds.value(tcpSocketKind); }
    int wakeups() const { return descriptorKinds.value(wakeupKind); }

    qint64 residentKiB = -1; // VmRSS of /proc/self/status
    int descriptors = -1;    // entries of /proc/self/fd
    QMap<QString, int> descriptorKinds; // the same by what they are open on: "tcp socket", "pipe", "file", …
    // Live timers of the UI thread: for every object of that thread alive in the process
    // (ObjectCensus, parented or not), the timers its event dispatcher has registered for
    // it, plus the QML Timers that are running (those tick on the animation driver).
    int timers = -1;
    int timerObjects = -1; // QTimer and QML Timer objects of the UI thread, running or not
    // QNetworkAccessManager objects of the UI thread: each keeps a pool of connections of its own.
    int networkManagers = -1;
    // Threads alive, by the names Qt gives them: a network manager's own, which holds its
    // connections and outlives it for a moment, and those of a thread pool, which end after
    // a while unused. Taken with the descriptors, so that the two tell of the same moment.
    int networkThreads = -1;
    int pooledThreads = -1;
    int objects = -1;      // every QObject alive, of every thread
};

} // namespace e2e
