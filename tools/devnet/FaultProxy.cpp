/*
 * Launches the node.js fault proxy as a child process, learns its address from its standard output
 * and relays its standard error as log lines. start() assembles the command line, then polls
 * standard output until the ready line fills m_url; stop() ends the child and also serves the
 * destructor. The finished handler tells a wanted end from a lost proxy by two shared fields:
 * m_stopping, and m_url, which start() empties and fills again once the proxy is ready.
 */
#include "FaultProxy.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QStandardPaths>

#include <csignal>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace devnet {

FaultProxy::FaultProxy(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
#ifdef Q_OS_LINUX
    // Linux delivers the parent-death signal when the thread that started the child ends, so
    // start() belongs on a thread that lives as long as the proxy is needed.
    m_process.setChildProcessModifier([] {
        // Runs in the child between fork and exec: only async-signal-safe calls here.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Out of the terminal's process group: Ctrl+C reaches the owner alone, which then
        // stops the proxy itself, so the proxy's end is never taken for a failure.
        ::setpgid(0, 0);
    });
#endif
    connect(&m_process, &QProcess::readyReadStandardError, this, &FaultProxy::readLog);
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        readLog();
        // While m_url is still empty, start() is waiting and reports the failure itself by
        // throwing, so a signal would announce it a second time.
        if (m_stopping || m_url.isEmpty())
            return;
        emit exitedUnexpectedly(status == QProcess::CrashExit
                                    ? QStringLiteral("rpcfault crashed")
                                    : QStringLiteral("rpcfault exited with status %1").arg(exitCode));
    });
}

FaultProxy::~FaultProxy()
{
    stop();
}

QString FaultProxy::defaultScript()
{
    return QStringLiteral(YEMARO_RPCFAULT_SCRIPT);
}

void FaultProxy::readLog()
{
    m_partialLine += m_process.readAllStandardError();
    qsizetype end;
    // A read can end in the middle of a line: after "ab\ncd", "ab" is announced and "cd" waits for
    // more bytes. Decoding only whole lines keeps a multi-byte UTF-8 character from being split.
    while ((end = m_partialLine.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_partialLine.left(end));
        m_partialLine.remove(0, end + 1);
        m_lines << line;
        emit logged(line);
    }
}

QCoro::Task<> FaultProxy::start(std::chrono::milliseconds timeout)
{
    m_stopping = false;
    m_url.clear();
    const QString node = m_options.node.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("node"))
                                                  : m_options.node;
    if (node.isEmpty())
        throw std::runtime_error("node.js is not on the PATH (scripts/setup installs it)");

    QStringList arguments{m_options.script, QStringLiteral("--upstream"), m_options.upstream.toString(),
                          QStringLiteral("--port"), QString::number(m_options.port)};
    for (const QString& host : m_options.hosts)
        arguments << QStringLiteral("--listen") << host;
    if (!m_options.faults.isEmpty())
        arguments << QStringLiteral("--faults") << m_options.faults;
    for (const QString& hostFaults : m_options.faultsOn)
        arguments << QStringLiteral("--faults-on") << hostFaults;
    if (!m_options.seed.isEmpty())
        arguments << QStringLiteral("--seed") << m_options.seed;
    if (m_options.logRequests)
        arguments << QStringLiteral("--log-requests");
    m_process.start(node, arguments);
    if (!m_process.waitForStarted(10'000))
        throw std::runtime_error(QStringLiteral("cannot start rpcfault (%1): %2")
                                     .arg(node, m_process.errorString())
                                     .toStdString());

    QElapsedTimer clock;
    clock.start();
    while (true) {
        while (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            if (line.startsWith(QLatin1String("ready "))) {
                m_url = QUrl(line.mid(6));
                co_return;
            }
        }
        if (m_process.state() == QProcess::NotRunning) {
            m_process.waitForFinished(0);
            readLog();
            // With no log line at all the index is -1, for which value() returns the fallback
            // text.
            throw std::runtime_error(QStringLiteral("rpcfault did not start: %1")
                                         .arg(m_lines.value(m_lines.size() - 1, QStringLiteral("no reason given")))
                                         .toStdString());
        }
        if (std::chrono::milliseconds(clock.elapsed()) > timeout) {
            stop();
            throw std::runtime_error("rpcfault did not get ready in time");
        }
        // Yielding to the event loop lets QProcess take in new output. The coroutine uses members
        // again afterwards, so the proxy object must outlive it.
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
    }
}

void FaultProxy::stop()
{
    // Set before the child is asked to end, because waitForFinished() can run the finished handler
    // inside this call. The waits below block the caller for up to six seconds, three before the
    // kill and three after it.
    m_stopping = true;
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    readLog();
}

} // namespace devnet
