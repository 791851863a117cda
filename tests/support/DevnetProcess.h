#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>

// The devnet runner binary (tools/devnet) as a child on a free port, with what it printed:
// for tests that play against the devnet as scripts/play does. It is stopped (SIGTERM,
// then SIGKILL) when the object goes.
class DevnetProcess
{
public:
    // `binary` is the yemaro-devnet executable; the port and the anvil binary are added
    // before `arguments`.
    DevnetProcess(QString binary, QStringList arguments);
    ~DevnetProcess();

    DevnetProcess(const DevnetProcess&) = delete;
    DevnetProcess& operator=(const DevnetProcess&) = delete;

    // Starts the runner; the address on its "ready" line, or empty when it ended or took
    // too long.
    QString waitForReady(std::chrono::milliseconds timeout = std::chrono::seconds(60));

    QUrl url(const QString& host = QStringLiteral("127.0.0.1")) const;
    quint16 port() const { return m_port; }
    QProcess& process() { return m_process; }
    // Standard error so far.
    QString log();
    QStringList standardOutput() const { return m_stdout; }

private:
    QProcess m_process;
    quint16 m_port = 0;
    QString m_log;
    QStringList m_stdout;
};
