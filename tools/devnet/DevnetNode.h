#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>

namespace devnet {

// The local chain: anvil as a child process, chain id 56, on one port of one or more
// loopback addresses. The child dies with this object, and with this process even when it
// is killed outright (the kernel's parent-death signal), so no node outlives its runner.
class DevnetNode : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QString binary;
        quint16 port = 8545;
        // The devnet build of the program knows nine endpoints on 127.0.0.1..8 (and
        // localhost), so the node listens on all of them.
        QStringList hosts{QStringLiteral("127.0.0.1")};
        // Seconds between blocks; 0 mines each transaction at once (tests).
        double blockTime = 1.0;
    };

    explicit DevnetNode(Options options, QObject* parent = nullptr);
    ~DevnetNode() override;

    // Starts anvil and waits until it answers JSON-RPC. Throws std::runtime_error with the
    // reason (missing binary, port taken, no answer in time).
    QCoro::Task<> start(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    void stop();

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    QUrl url() const;
    const Options& options() const { return m_options; }

    static QStringList hostsOfTheDevnetBuild();

signals:
    // anvil ended while it was meant to run.
    void exitedUnexpectedly(const QString& reason);

private:
    QStringList arguments() const;

    Options m_options;
    QProcess m_process;
    bool m_stopping = false;
};

} // namespace devnet
