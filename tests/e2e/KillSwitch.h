#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

// Kills a child process with SIGKILL a given delay after a mark shows up in the file its
// standard error goes to. It watches from a thread of its own, every millisecond: the test's
// event loop turns in steps of ten milliseconds and more, longer than the narrowest window
// between two steps of a payment. It also notes when each step mark was seen, for the figures.
namespace e2e {

class KillSwitch
{
public:
    KillSwitch(QString logPath, QByteArray mark, std::chrono::milliseconds delay);
    ~KillSwitch();

    KillSwitch(const KillSwitch &) = delete;
    KillSwitch &operator=(const KillSwitch &) = delete;

    // Starts watching the running child `pid`.
    void arm(qint64 pid);
    // Stops watching; no kill after this returns.
    void disarm();

    bool fired() const { return m_fired; }
    // Each step mark ("payment step: …", "entry step: …") and the milliseconds since arm()
    // it was seen at, and when the kill was sent (-1 before).
    QList<QPair<QString, qint64>> marksSeen() const;
    qint64 firedAtMs() const { return m_firedAt; }

private:
    void watch(std::stop_token stop, qint64 pid);
    void noteMarks(const QByteArray &line, qint64 atMs);

    const QString m_logPath;
    const QByteArray m_mark;
    const std::chrono::milliseconds m_delay;
    std::atomic<bool> m_fired = false;
    std::atomic<qint64> m_firedAt = -1;
    mutable std::mutex m_seenLock;
    QList<QPair<QString, qint64>> m_seen;
    std::jthread m_thread;
};

} // namespace e2e
