#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// The player's side of a round: the real program window, driven by the in-process UI
// driver the way a player taps through it, from the terms to the fresh nest screen after
// the winner. It runs in a process of its own so that everything the program prints can be
// collected by the test that started it.
namespace e2e {

// How much of a round one run of the program plays.
enum class Play {
    Round,          // terms, wallet, payment, basket, incubator, winner, fresh nest
    // One payment attempt and no more, for a node nothing may be paid through: the report
    // tells how it ended ("paymentOutcome") and what the player was told ("paymentMessages").
    PaymentOnly,
    // As far as the incubator with the player's number ("round", "myNumber"), then the
    // window is closed as a player closes it.
    UntilIncubator,
    // A later start over the same home and key chain: the nest screen's line of the draw in
    // progress, "Ver sorteo", and the incubator from there to the winner and a fresh nest.
    // The report says "waitingForBasket" once the incubator follows the draw.
    Resume,
    // A later start after a whole round: the nest screen's start-up line ("startupLine") and
    // the round's row of "Mis sorteos" ("historyRow") with the page's totals ("historyPage"),
    // each as the texts the player reads, once the row shows an ended draw; then the window
    // is closed.
    Review,
};

struct RoundOptions
{
    QUrl node;           // where the program's built-in endpoints lead (the devnet or its proxy)
    QString service;     // the key chain service the wallet goes to (the devnet funds it)
    QString reportPath;  // the JSON report of what the player saw (no secrets in it)
    bool countRequests = false; // the node is rpcfault: read its counts between the flows
    Play play = Play::Round;
};

// The command line of a round process: "--play --node URL --service NAME --report PATH
// [--count-requests] [--payment-only | --until-incubator | --resume | --review]". Empty options (no
// node) when these are not those arguments.
RoundOptions roundOptionsFrom(const QStringList &arguments);
QStringList roundArguments(const RoundOptions &options);

// Plays one round, or as much of it as the options ask for; the process's exit status (0 when
// the run reached its end: the fresh nest, the payment's outcome or the closed window).
int playRound(const RoundOptions &options);

// The main of a round process, when the command line is one (see roundOptionsFrom): the
// application, then playRound; its exit status. Nothing when the arguments are not a round's.
std::optional<int> playIfRoundProcess(int argc, char *argv[]);

} // namespace e2e
