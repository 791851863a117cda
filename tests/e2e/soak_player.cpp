// Round after round in one window, as a player who leaves the program open all evening:
// the terms and the wallet once, then the whole round again and again. After each round,
// on the fresh nest screen, the program's resident memory, open descriptors and live
// timers are taken from inside the process (ProcessFigures) and written to the figures
// file; at the end the round-3 figures are set against the last round's. tools/soak/soak
// runs it against the devnet with its bots.
//   soak_player --play --node URL --service NAME --report PATH --rounds N --figures PATH
//
// The driver shares the process: its frame-stall watchdog keeps one sample per 16 ms
// tick (about 0.5 kB a second), a little of the memory counted.
#include "ObjectCensus.h"
#include "ProcessFigures.h"
#include "RoundDriver.h"
#include "UiDriver.h"


#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// Rounds 1 and 2 fill what a program fills once (QML components compiled, caches, the
// node's connections): the growth that matters is what comes after.
constexpr int kBaselineRound = 3;
// The target: memory within this much of the baseline's; descriptors and timers no more.
constexpr double kMemoryGrowthLimitPercent = 10.0;
// The fresh nest screen's own first reads come back before the program is looked at;
// then a few looks a second apart, of which each figure keeps its least (a request or a
// retry's timer of the moment is not something the program keeps).
constexpr int kSettleMs = 2000;
constexpr int kLooks = 3;
constexpr int kLooksApartMs = 1000;

enum ExitStatus { TargetMet = 0, TargetMissed = 1, RoundsUnfinished = 2, Usage = 3 };

int usage()
{
    std::fprintf(stderr, "usage: soak_player --play --node URL --service NAME --report PATH --rounds N --figures PATH\n");
    return Usage;
}

QString valueOf(const QStringList &arguments, const QString &name)
{
    const qsizetype at = arguments.indexOf(name);
    return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
}

double memoryChangePercent(const e2e::ProcessFigures &from, const e2e::ProcessFigures &to)
{
    return from.residentKiB > 0 ? 100.0 * double(to.residentKiB - from.residentKiB) / double(from.residentKiB) : 0.0;
}

bool targetMet(const e2e::ProcessFigures &from, const e2e::ProcessFigures &to)
{
    return from.residentKiB > 0 && to.residentKiB > 0 && memoryChangePercent(from, to) <= kMemoryGrowthLimitPercent
           && to.descriptors <= from.descriptors && to.timers <= from.timers && to.timerObjects <= from.timerObjects;
}

QString signedChange(qint64 from, qint64 to)
{
    return (to >= from ? QStringLiteral("+") : QString()) + QString::number(to - from);
}

void printSummary(int roundsAsked, const std::map<int, e2e::ProcessFigures> &taken, int baseline, bool met)
{
    const auto &[lastRound, last] = *taken.rbegin();
    const e2e::ProcessFigures &first = taken.at(baseline);
    const auto row = [&](const char *what, qint64 from, qint64 to, const QString &change, const char *target) {
        std::printf("  %-22s %12lld %12lld %12s   %s\n", what, qlonglong(from), qlonglong(to), qPrintable(change), target);
    };
    std::printf("soak summary: %d of %d rounds in one window\n", lastRound, roundsAsked);
    std::printf("  %-22s %12s %12s %12s   %s\n", "", qPrintable(QStringLiteral("round %1").arg(baseline)),
                qPrintable(QStringLiteral("round %1").arg(lastRound)), "change", "target");
    const QString memoryTarget = QStringLiteral("within +%1 %").arg(kMemoryGrowthLimitPercent, 0, 'f', 0);
    row("resident memory (kB)", first.residentKiB, last.residentKiB,
        QString::asprintf("%+.1f %%", memoryChangePercent(first, last)),
        qPrintable(memoryTarget));
    row("open descriptors", first.descriptors, last.descriptors, signedChange(first.descriptors, last.descriptors), "flat");
    row("live timers", first.timers, last.timers, signedChange(first.timers, last.timers), "flat");
    row("timer objects", first.timerObjects, last.timerObjects, signedChange(first.timerObjects, last.timerObjects), "flat");
    row("objects (not judged)", first.objects, last.objects, signedChange(first.objects, last.objects), "-");
    std::printf("soak result: %s\n", lastRound < roundsAsked ? "rounds unfinished"
                                     : met                   ? "target met"
                                                             : "target missed");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const int roundsAsked = e2e::roundOptionsFrom(arguments).rounds;
    if (roundsAsked > e2e::roundsInOneWindowAtMost) {
        std::fprintf(stderr, "soak_player: at most %d rounds, one in each basket of each nest\n", e2e::roundsInOneWindowAtMost);
        return Usage;
    }
    QFile figuresFile(valueOf(arguments, QStringLiteral("--figures")));
    if (figuresFile.fileName().isEmpty() || !figuresFile.open(QIODevice::WriteOnly | QIODevice::Text))
        return usage();
    // Before the application, so that its objects are all in the census.
    if (!e2e::ObjectCensus::install()) {
        std::fprintf(stderr, "soak_player: this Qt's object hooks are missing or taken: no timers to count\n");
        return Usage;
    }
    const int baseline = std::min(kBaselineRound, roundsAsked);

    std::map<int, e2e::ProcessFigures> taken;
    QElapsedTimer clock;
    clock.start();
    const auto afterRound = [&](int round) {
        uidriver::waitFor([] { return false; }, kSettleMs);
        e2e::ProcessFigures figures = e2e::ProcessFigures::now();
        for (int look = 1; look < kLooks; ++look) {
            uidriver::waitFor([] { return false; }, kLooksApartMs);
            figures = e2e::ProcessFigures::leastOf(figures, e2e::ProcessFigures::now());
        }
        taken[round] = figures;
        const QString line = QStringLiteral("round %1 at %2 s: %3")
                                 .arg(round)
                                 .arg(double(clock.elapsed()) / 1000.0, 0, 'f', 1)
                                 .arg(figures.describe());
        figuresFile.write(line.toUtf8() + '\n');
        figuresFile.flush();
        std::fprintf(stderr, "soak %s\n", qPrintable(line));
        if (round == baseline || round == roundsAsked) {
            std::printf("after %s\n", qPrintable(line));
            std::fflush(stdout);
        }
    };
    const std::optional<int> played = e2e::playIfRoundProcess(argc, argv, afterRound);
    if (!played)
        return usage();
    if (!taken.contains(baseline)) {
        std::printf("soak result: rounds unfinished (%zu of %d played, none to compare)\n", taken.size(), roundsAsked);
        return RoundsUnfinished;
    }
    const bool met = targetMet(taken.at(baseline), taken.rbegin()->second);
    printSummary(roundsAsked, taken, baseline, met);
    if (*played != 0 || taken.rbegin()->first < roundsAsked)
        return RoundsUnfinished;
    return met ? TargetMet : TargetMissed;
}
