/*
 * Keeps a runner process for a test: the constructor fixes its port and arguments, waitForReady()
 * launches it and reads its lines, and the destructor ends it. Standard output is gathered up to
 * the ready line, while standard error collects in m_log through a signal and through log().
 */
#include "DevnetProcess.h"

#include "AnvilNode.h"

#include <QElapsedTimer>

DevnetProcess::DevnetProcess(QString binary, QStringList arguments)
{
    m_port = AnvilNode::freePort();
    m_process.setProgram(binary);
    m_process.setArguments(QStringList{QStringLiteral("--port"), QString::number(m_port), QStringLiteral("--anvil"),
                                       AnvilNode::defaultBinary()}
                           + arguments);
    QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] {
        m_log += QString::fromUtf8(m_process.readAllStandardError());
    });
}

DevnetProcess::~DevnetProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString DevnetProcess::waitForReady(std::chrono::milliseconds timeout)
{
    m_process.start();
    QElapsedTimer clock;
    clock.start();
    while (std::chrono::milliseconds(clock.elapsed()) < timeout) {
        if (m_process.canReadLine()) {
            const QString line = QString::fromUtf8(m_process.readLine()).trimmed();
            m_stdout << line;
            // The marker's six characters are cut off: "ready abc" gives "abc". Other lines are
            // kept and the loop goes on at once, so lines already buffered are read before the
            // process state is looked at.
            if (line.startsWith(QLatin1String("ready ")))
                return line.mid(6);
            continue;
        }
        if (m_process.state() == QProcess::NotRunning)
            return {};
        m_process.waitForReadyRead(100);
    }
    return {};
}

QUrl DevnetProcess::url(const QString& host) const
{
    return QUrl(QStringLiteral("http://%1:%2").arg(host).arg(m_port));
}

QString DevnetProcess::log()
{
    m_log += QString::fromUtf8(m_process.readAllStandardError());
    return m_log;
}
