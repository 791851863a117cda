#pragma once

#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <chrono>

namespace devnet {

// rpcfault (tools/rpcfault, a node.js program) as a child process: a JSON-RPC proxy on
// loopback in front of one node that injects the faults of public nodes. Its log lines
// (one per injected fault, a summary when it stops) are kept and announced. Like the
// node, the child dies with this object and with this process.
class FaultProxy : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        QUrl upstream;
        QStringList hosts{QStringLiteral("127.0.0.1")};
        quint16 port = 0; // 0: a free one, known once started
        QString faults;   // "KIND[=VALUE][@TRIGGER], …" as rpcfault reads it, on every host
        // "HOST=LIST": faults of one host alone (rpcfault's --faults-on), the other hosts
        // honest unless `faults` says otherwise.
        QStringList faultsOn;
        QString seed;     // empty: rpcfault picks one and logs it
        bool logRequests = false;
        QString node;     // the node.js binary; empty: "node" on the PATH
        QString script = defaultScript();
    };

    explicit FaultProxy(Options options, QObject* parent = nullptr);
    ~FaultProxy() override;

    // Starts the proxy and waits for its ready line. Throws std::runtime_error with the
    // reason (node missing, a fault list it refuses, port taken, no answer in time).
    QCoro::Task<> start(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Asks the proxy to stop so that it logs its summary; kills it if it lingers.
    void stop();

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    // Where it listens (the first host), known once started.
    QUrl url() const { return m_url; }
    // Every line the proxy wrote on standard error so far.
    QStringList logLines() const { return m_lines; }

    static QString defaultScript();

signals:
    void logged(const QString& line);
    // The proxy ended while it was meant to run.
    void exitedUnexpectedly(const QString& reason);

private:
    void readLog();

    Options m_options;
    QProcess m_process;
    QUrl m_url;
    QByteArray m_partialLine;
    QStringList m_lines;
    bool m_stopping = false;
};

} // namespace devnet
