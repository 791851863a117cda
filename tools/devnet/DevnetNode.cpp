#include "DevnetNode.h"

#include "eth/ChainClient.h"

#include <QCoroTimer>
#include <QElapsedTimer>
#include <QTcpServer>

#include <csignal>
#include <stdexcept>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <unistd.h>
#endif

namespace devnet {

DevnetNode::DevnetNode(Options options, QObject* parent)
    : QObject(parent), m_options(std::move(options))
{
    // anvil's own chatter (banner, every request) would drown the runner's log; its stderr
    // still comes through for real failures.
    m_process.setStandardOutputFile(QProcess::nullDevice());
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
#ifdef Q_OS_LINUX
    m_process.setChildProcessModifier([] {
        // Runs in the child between fork and exec: only async-signal-safe calls here.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
#endif
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        if (m_stopping)
            return;
        emit exitedUnexpectedly(status == QProcess::CrashExit
                                    ? QStringLiteral("anvil crashed")
                                    : QStringLiteral("anvil exited with status %1").arg(exitCode));
    });
}

DevnetNode::~DevnetNode()
{
    stop();
}

QStringList DevnetNode::hostsOfTheDevnetBuild()
{
    QStringList hosts;
    for (int i = 1; i <= 8; ++i)
        hosts << QStringLiteral("127.0.0.%1").arg(i);
    return hosts;
}

QStringList DevnetNode::arguments() const
{
    QStringList arguments{QStringLiteral("--chain-id"), QStringLiteral("56"),
                          QStringLiteral("--port"), QString::number(m_options.port),
                          QStringLiteral("--silent"),
                          // As on BNB Smart Chain, a block is final two blocks later: anvil's
                          // "finalized" tag is the head minus two epochs of this many slots.
                          QStringLiteral("--slots-in-an-epoch"), QStringLiteral("1")};
    for (const QString& host : m_options.hosts)
        arguments << QStringLiteral("--host") << host;
    if (m_options.blockTime > 0)
        arguments << QStringLiteral("--block-time") << QString::number(m_options.blockTime);
    return arguments;
}

QUrl DevnetNode::url() const
{
    return QUrl(QStringLiteral("http://%1:%2").arg(m_options.hosts.value(0, QStringLiteral("127.0.0.1")))
                    .arg(m_options.port));
}

QCoro::Task<> DevnetNode::start(std::chrono::milliseconds timeout)
{
    m_stopping = false;
    // A node already on the port would answer our probe while our own anvil fails to bind.
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress(m_options.hosts.value(0, QStringLiteral("127.0.0.1"))), m_options.port))
            throw std::runtime_error(QStringLiteral("port %1 is taken (another devnet running?)")
                                         .arg(m_options.port)
                                         .toStdString());
    }
    m_process.start(m_options.binary, arguments());
    if (!m_process.waitForStarted(10'000))
        throw std::runtime_error(QStringLiteral("cannot start anvil (%1): %2")
                                     .arg(m_options.binary, m_process.errorString())
                                     .toStdString());

    eth::ChainClient probe(url());
    probe.setRequestTimeout(std::chrono::seconds(2));
    QElapsedTimer clock;
    clock.start();
    while (true) {
        if (m_process.state() == QProcess::NotRunning)
            throw std::runtime_error(QStringLiteral("anvil stopped at start (status %1); is port %2 taken?")
                                         .arg(m_process.exitCode())
                                         .arg(m_options.port)
                                         .toStdString());
        try {
            const quint64 chainId = co_await probe.chainId();
            if (chainId != 56)
                throw std::runtime_error("anvil answers with chain id " + std::to_string(chainId));
            co_return;
        } catch (const eth::ChainError&) {
            // Not listening yet.
        }
        if (std::chrono::milliseconds(clock.elapsed()) > timeout) {
            stop();
            throw std::runtime_error(QStringLiteral("anvil did not answer on %1 in time")
                                         .arg(url().toString())
                                         .toStdString());
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    }
}

void DevnetNode::stop()
{
    m_stopping = true;
    if (m_process.state() == QProcess::NotRunning)
        return;
    // anvil has no state worth a graceful shutdown.
    m_process.kill();
    m_process.waitForFinished(5000);
}

} // namespace devnet
