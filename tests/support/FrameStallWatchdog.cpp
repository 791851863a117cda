/*
 * Samples how late a single-shot timer fires and sums the samples up per screen. start() notes the
 * time and arms the timer; tick() files the lateness under the current screen and arms it again,
 * until stop(). figures() and report() only read what has been gathered, so they can be called
 * while the timer runs.
 */
#include "FrameStallWatchdog.h"

#include <algorithm>
#include <cmath>

FrameStallWatchdog::FrameStallWatchdog(std::chrono::milliseconds interval, QObject* parent)
    : QObject(parent), m_interval(interval)
{
    // Armed afresh at each tick, so each measurement is one wait of exactly the interval;
    // a repeating timer would shorten the wait after a late tick to catch up.
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FrameStallWatchdog::tick);
}

void FrameStallWatchdog::start(const QString& screen)
{
    setScreen(screen);
    m_armed.start();
    m_timer.start(m_interval);
}

void FrameStallWatchdog::stop()
{
    m_timer.stop();
}

void FrameStallWatchdog::setScreen(const QString& screen)
{
    m_screen = screen;
    // The hash of samples has no fixed order, so this list keeps the order of first sight. A
    // screen that never saw a tick is still listed, with zeros.
    if (!m_order.contains(screen))
        m_order << screen;
}

void FrameStallWatchdog::tick()
{
    // Counted in whole microseconds: with a 16 ms interval, a wait of 21.3 ms is 21300 less 16000,
    // a lateness of 5300. A tick that comes early counts as 0.
    const qint64 waited = m_armed.nsecsElapsed() / 1000;
    const qint64 expected = std::chrono::duration_cast<std::chrono::microseconds>(m_interval).count();
    m_lateness[m_screen] << std::max<qint64>(0, waited - expected);
    m_armed.start();
    m_timer.start(m_interval);
}

qint64 FrameStallWatchdog::percentile(QList<qint64> samples, double share)
{
    if (samples.isEmpty())
        return 0;
    std::sort(samples.begin(), samples.end());
    // Ranks start at 1: 150 samples with share 0.99 give 148.5, rounded up to 149, so index 148.
    // The clamp makes share 0 take the first sample and a share above 1 the last.
    const auto rank = qsizetype(std::ceil(share * double(samples.size())));
    return samples[std::clamp<qsizetype>(rank, 1, samples.size()) - 1];
}

QList<FrameStallWatchdog::Figures> FrameStallWatchdog::figures() const
{
    QList<Figures> all;
    for (const QString& screen : m_order) {
        const QList<qint64> samples = m_lateness.value(screen);
        Figures figures;
        figures.screen = screen;
        figures.ticks = samples.size();
        if (!samples.isEmpty()) {
            figures.longest = std::chrono::microseconds(*std::max_element(samples.cbegin(), samples.cend()));
            figures.p99 = std::chrono::microseconds(percentile(samples, 0.99));
        }
        all << figures;
    }
    return all;
}

QString FrameStallWatchdog::report() const
{
    const auto ms = [](std::chrono::microseconds us) { return QString::number(double(us.count()) / 1000.0, 'f', 1); };
    QStringList lines{QStringLiteral("%1 %2 %3 %4")
                          .arg(QStringLiteral("screen"), -24)
                          .arg(QStringLiteral("ticks"), 7)
                          .arg(QStringLiteral("longest ms"), 11)
                          .arg(QStringLiteral("p99 ms"), 8)};
    for (const Figures& f : figures())
        lines << QStringLiteral("%1 %2 %3 %4").arg(f.screen, -24).arg(f.ticks, 7).arg(ms(f.longest), 11).arg(ms(f.p99), 8);
    return lines.join(QLatin1Char('\n'));
}
