/*
 * Follows a child's log from a thread of its own and kills the child a set delay after the first
 * line that holds the mark. arm() starts the thread, and watch() cuts the text into lines, hands
 * each to noteMarks() and looks for the mark, until it has killed or disarm() stops it. The
 * results can be read while it runs: the kill's are atomic, and the marks lie behind a mutex.
 */
#include "KillSwitch.h"

#include <QFile>
#include <QScopeGuard>

#include <csignal>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace e2e {

namespace {

const QByteArray stepMark = QByteArrayLiteral(" step: ");

// The child is signalled through a descriptor of its own, taken while it surely runs: a pid
// the child left behind could already name another process by the time the delay is over.
int openProcess(qint64 pid)
{
    return int(::syscall(SYS_pidfd_open, pid, 0));
}

void killProcess(int handle, qint64 pid)
{
    // Without a descriptor, as on a kernel that lacks pidfd_open, the plain pid has to do.
    if (handle >= 0)
        ::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0);
    else
        ::kill(pid_t(pid), SIGKILL);
}

} // namespace

KillSwitch::KillSwitch(QString logPath, QByteArray mark, std::chrono::milliseconds delay)
    : m_logPath(std::move(logPath)), m_mark(std::move(mark)), m_delay(delay)
{
}

// The thread uses this object's members, so it must have ended before they go.
KillSwitch::~KillSwitch()
{
    disarm();
}

void KillSwitch::arm(qint64 pid)
{
    m_thread = std::jthread([this, pid](std::stop_token stop) { watch(stop, pid); });
}

void KillSwitch::disarm()
{
    // Does nothing when never armed or already disarmed, so the destructor can follow an explicit
    // call.
    if (m_thread.joinable()) {
        m_thread.request_stop();
        m_thread.join();
    }
}

QList<QPair<QString, qint64>> KillSwitch::marksSeen() const
{
    std::lock_guard lock(m_seenLock);
    return m_seen;
}

void KillSwitch::noteMarks(const QByteArray &line, qint64 atMs)
{
    const qsizetype at = line.indexOf(stepMark);
    if (at < 0)
        return;
    // "payment step: sending" from a line such as "yemaro.payment: payment step: sending".
    const qsizetype kindStart = line.lastIndexOf(' ', at - 1) + 1;
    std::lock_guard lock(m_seenLock);
    m_seen.append({QString::fromUtf8(line.mid(kindStart).trimmed()), atMs});
}

void KillSwitch::watch(std::stop_token stop, qint64 pid)
{
    const int child = openProcess(pid);
    const auto closeChild = qScopeGuard([child] {
        if (child >= 0)
            ::close(child);
    });
    const auto armedAt = std::chrono::steady_clock::now();
    const auto sinceArmed = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - armedAt).count();
    };
    QFile log(m_logPath);
    QByteArray partial;
    std::optional<std::chrono::steady_clock::time_point> killAt;
    while (!stop.stop_requested()) {
        // The log may not exist yet when watching starts, so opening is tried again each round.
        if (!log.isOpen())
            log.open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        if (log.isOpen()) {
            // Keeps an unfinished line for the next round: a mark cut in two by a read is matched
            // once its newline arrives.
            partial += log.readAll();
            qsizetype end;
            while ((end = partial.indexOf('\n')) >= 0) {
                const QByteArray line = partial.left(end);
                partial.remove(0, end + 1);
                noteMarks(line, sinceArmed());
                // Only the first match sets the time; a later line with the same mark does not put
                // the kill off.
                if (!killAt && line.contains(m_mark))
                    killAt = std::chrono::steady_clock::now() + m_delay;
            }
        }
        if (killAt && std::chrono::steady_clock::now() >= *killAt) {
            killProcess(child, pid);
            // Stored before the flag, so that whoever sees fired() true also finds the time set.
            m_firedAt = sinceArmed();
            m_fired = true;
            return;
        }
        // Once the kill is due, shorter sleeps bring it closer to its moment.
        std::this_thread::sleep_for(killAt ? 200us : 1ms);
    }
}

} // namespace e2e
