#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

// The lines one logging category of the program writes while this lives, its debug lines
// included: a step that shows nowhere else (a read given up once its screen has gone, say)
// can be waited for. The program's other messages go on to the test's own handler. One at a
// time.
class LoggedLines
{
public:
    explicit LoggedLines(const QByteArray &category)
    {
        {
            const QMutexLocker locker(&mutex());
            s_category = category;
            s_lines.clear();
        }
        QLoggingCategory::setFilterRules(QString::fromLatin1(category) + QStringLiteral(".debug=true"));
        s_previous = qInstallMessageHandler(&LoggedLines::record);
    }

    ~LoggedLines()
    {
        qInstallMessageHandler(s_previous);
        QLoggingCategory::setFilterRules(QString());
    }

    LoggedLines(const LoggedLines &) = delete;
    LoggedLines &operator=(const LoggedLines &) = delete;

    // Whether a line written so far contains `text`.
    bool contains(const QString &text) const
    {
        const QMutexLocker locker(&mutex());
        for (const QString &line : std::as_const(s_lines))
            if (line.contains(text))
                return true;
        return false;
    }

private:
    static QMutex &mutex()
    {
        static QMutex lock;
        return lock;
    }

    static void record(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        {
            const QMutexLocker locker(&mutex());
            if (context.category && s_category == context.category) {
                s_lines.append(message);
                return;
            }
        }
        if (s_previous)
            s_previous(type, context, message);
    }

    static inline QByteArray s_category;
    static inline QStringList s_lines;
    static inline QtMessageHandler s_previous = nullptr;
};
