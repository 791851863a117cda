/*
 * Runs an anvil child process for a test and tells when it can be used. start() picks a port,
 * launches the binary with the fixed arguments followed by the caller's, then polls until a TCP
 * connection succeeds, the process ends or the time runs out. url() is built from the port start()
 * chose, so it is of use only after that call. A failed start leaves its reason in m_error.
 */
#include "AnvilNode.h"

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

AnvilNode::AnvilNode(QStringList extraArguments, QString binary)
    : m_extraArguments(std::move(extraArguments)), m_binary(std::move(binary))
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.setStandardOutputFile(QProcess::nullDevice());
}

AnvilNode::~AnvilNode()
{
    stop();
}

QString AnvilNode::defaultBinary()
{
    return QStringLiteral(YEMARO_ANVIL_BIN);
}

quint16 AnvilNode::freePort()
{
    // Port 0 makes the system pick an unused port. The probe closes when the function returns,
    // which frees the port for the child process to bind; 0 as the result means that listening
    // failed.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool AnvilNode::start(std::chrono::milliseconds timeout)
{
    m_port = freePort();
    if (m_port == 0) {
        m_error = QStringLiteral("no free loopback port");
        return false;
    }
    QStringList arguments{QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                          QStringLiteral("--port"), QString::number(m_port),
                          QStringLiteral("--chain-id"), QStringLiteral("56"),
                          QStringLiteral("--silent"),
                          // As on BNB Smart Chain, a block is final two blocks later: anvil's
                          // "finalized" tag is the head minus two epochs of this many slots.
                          QStringLiteral("--slots-in-an-epoch"), QStringLiteral("1")};
    arguments += m_extraArguments;
#ifdef Q_OS_LINUX
    // A test that crashes or is killed must not leave its node running.
    m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    m_process.start(m_binary, arguments);
    if (!m_process.waitForStarted(5000)) {
        m_error = QStringLiteral("anvil did not start (%1): %2").arg(m_binary, m_process.errorString());
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeout.count()) {
        // Looked at before each attempt, so a node that ends early is reported with its exit
        // status instead of using up the whole timeout.
        if (m_process.state() != QProcess::Running) {
            m_error = QStringLiteral("anvil exited with status %1").arg(m_process.exitCode());
            return false;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, m_port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    m_error = QStringLiteral("anvil did not listen on port %1 in time").arg(m_port);
    // A node that is running but too slow is killed here, so a false result leaves no process
    // behind.
    stop();
    return false;
}

void AnvilNode::stop()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QUrl AnvilNode::url() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port));
}
