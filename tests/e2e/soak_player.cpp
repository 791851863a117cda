// Round after round in one window, as a player who leaves the program open all evening:
// the terms and the wallet once, then the whole round again and again. After each round,
// on the fresh nest screen, the program's resident memory, open descriptors and live
// timers are taken from inside the process (ProcessFigures) and written to the figures
// file; at the end the baseline round's figures are set against the last round's
// (SoakTarget). tools/soak/soak runs it against the devnet with its bots.
//   soak_player --play --node URL --service NAME --report PATH --rounds N --figures PATH
//   soak_player --check-rounds N    (whether N rounds can be judged; why not on stderr)
//
// The driver shares the process: its frame-stall watchdog keeps one sample per 16 ms
// tick (about 0.5 kB a second), a little of the memory counted.
#include "ObjectCensus.h"
#include "ProcessFigures.h"
#include "RoundDriver.h"
#include "SoakTarget.h"
#include "UiDriver.h"


#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <map>

namespace {

// The fresh nest screen's own first reads come back before the program is looked at;
// then a few looks a second apart, of which each figure keeps its least (a request or a
// retry's timer of the moment is not something the program keeps).
constexpr int kSettleMs = 2000;
constexpr int kLooks = 3;
constexpr int kLooksApartMs = 1000;

// CannotCount is the test suite's skip code: without Qt's object hooks there is nothing
// to judge the timers by, which is this Qt's doing and not the program's.
enum ExitStatus { TargetMet = 0, TargetMissed = 1, RoundsUnfinished = 2, Usage = 3, CannotCount = 77 };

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

QString signedChange(qint64 from, qint64 to)
{
    return (to >= from ? QStringLiteral("+") : QString()) + QString::number(to - from);
}

void printSummary(int roundsAsked, const std::map<int, e2e::ProcessFigures> &taken, bool met)
{
    namespace soak = e2e::soak;
    const auto &[lastRound, last] = *taken.rbegin();
    const e2e::ProcessFigures &first = taken.at(soak::baselineRound);
    const auto row = [&](const char *what, qint64 from, qint64 to, const QString &change, const QString &target) {
        std::printf("  %-22s %12lld %12lld %12s   %s\n", what, qlonglong(from), qlonglong(to), qPrintable(change),
                    qPrintable(target));
    };
    const auto flatRow = [&](const char *what, qint64 from, qint64 to) {
        row(what, from, to, signedChange(from, to), QStringLiteral("flat"));
    };
    std::printf("soak summary: %d of %d rounds in one window\n", lastRound, roundsAsked);
    std::printf("  %-22s %12s %12s %12s   %s\n", "", qPrintable(QStringLiteral("round %1").arg(soak::baselineRound)),
                qPrintable(QStringLiteral("round %1").arg(lastRound)), "change", "target");
    row("resident memory (kB)", first.residentKiB, last.residentKiB,
        QString::asprintf("%+.1f %%", soak::memoryChangePercent(first, last)),
        QStringLiteral("within +%1 %").arg(soak::memoryGrowthLimitPercent, 0, 'f', 0));
    row("node connections", first.tcpSockets(), last.tcpSockets(), signedChange(first.tcpSockets(), last.tcpSockets()),
        QStringLiteral("at most %1 (Qt keeps up to %2 per network manager's thread, %3 of them)")
            .arg(soak::connectionsAtMost(first, last))
            .arg(soak::connectionsPerNetworkManager)
            .arg(last.networkThreads));
    row("other descriptors", soak::otherDescriptors(first), soak::otherDescriptors(last),
        signedChange(soak::otherDescriptors(first), soak::otherDescriptors(last)),
        QStringLiteral("flat (a wakeup of each pooled or network thread aside)"));
    flatRow("network managers", first.networkManagers, last.networkManagers);
    flatRow("live timers", first.timers, last.timers);
    flatRow("timer objects", first.timerObjects, last.timerObjects);
    row("objects (not judged)", first.objects, last.objects, signedChange(first.objects, last.objects),
        QStringLiteral("-"));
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
    // Told before anything is started, so that a soak that could not be judged is not played.
    const QString roundsToCheck = valueOf(arguments, QStringLiteral("--check-rounds"));
    if (!roundsToCheck.isEmpty()) {
        const std::optional<QString> refusal = e2e::soak::roundsRefusal(roundsToCheck.toInt());
        if (refusal)
            std::fprintf(stderr, "%s\n", qPrintable(*refusal));
        return refusal ? Usage : TargetMet;
    }
    const int roundsAsked = e2e::roundOptionsFrom(arguments).rounds;
    if (const std::optional<QString> refusal = e2e::soak::roundsRefusal(roundsAsked)) {
        std::fprintf(stderr, "soak_player: %s\n", qPrintable(*refusal));
        return Usage;
    }
    QFile figuresFile(valueOf(arguments, QStringLiteral("--figures")));
    if (figuresFile.fileName().isEmpty() || !figuresFile.open(QIODevice::WriteOnly | QIODevice::Text))
        return usage();
    // Before the application, so that its objects are all in the census.
    if (!e2e::ObjectCensus::install()) {
        std::fprintf(stderr, "soak_player: this Qt's object hooks are missing or taken: no timers to count\n");
        return CannotCount;
    }
    const int baseline = e2e::soak::baselineRound;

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
    const bool met = e2e::soak::targetMet(taken.at(baseline), taken.rbegin()->second);
    printSummary(roundsAsked, taken, met);
    if (*played != 0 || taken.rbegin()->first < roundsAsked)
        return RoundsUnfinished;
    return met ? TargetMet : TargetMissed;
}
