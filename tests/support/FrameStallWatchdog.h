#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>

// Measures how long the thread it lives on (the UI thread) is kept from its event loop:
// a timer of one frame's length that notes, each time it fires, how late it came. A late
// timer is a frame the window could not draw. The figures are kept per screen, the label
// the driver of a test sets as it moves through the program; a stall counts for the
// screen that is current when the timer finally fires.
class FrameStallWatchdog : public QObject
{
    Q_OBJECT

public:
    struct Figures
    {
        QString screen;
        qsizetype ticks = 0;
        std::chrono::microseconds longest{0};
        std::chrono::microseconds p99{0}; // 99 % of the ticks were no later than this
    };

    explicit FrameStallWatchdog(std::chrono::milliseconds interval = std::chrono::milliseconds(16),
                                QObject* parent = nullptr);

    void start(const QString& screen = QStringLiteral("(start)"));
    void stop();
    bool isRunning() const { return m_timer.isActive(); }

    void setScreen(const QString& screen);
    QString screen() const { return m_screen; }

    // Per screen, in the order the screens were first seen.
    QList<Figures> figures() const;
    // A small table for a test's output or a note: screen, ticks, longest, 99th percentile.
    QString report() const;

    // The nearest-rank percentile: the smallest sample at or above which `share` of the
    // samples lie (share 0.99 for the 99th); 0 without samples.
    static qint64 percentile(QList<qint64> samples, double share);

private:
    void tick();

    std::chrono::milliseconds m_interval;
    QTimer m_timer;
    QElapsedTimer m_armed;
    QString m_screen;
    QStringList m_order;
    QHash<QString, QList<qint64>> m_lateness; // microseconds per tick
};
