#pragma once

#include "baskets/BasketTile.h"
#include "nest/Nests.h"

#include <QString>
#include <QUrl>

#include <functional>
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
    // progress ("drawInProgress"), a visit to "Mis sorteos" with the draw's row
    // ("historyRowInProgress") and "Volver", the line again ("drawInProgressAfterHistory"),
    // "Ver sorteo", and the incubator from there to the winner and a fresh nest. The report
    // says "waitingForBasket" once the incubator follows the draw.
    Resume,
    // A later start after a whole round: the nest screen's start-up line ("startupLine") and
    // the round's row of "Mis sorteos" ("historyRow") with the page's totals ("historyPage"),
    // each as the texts the player reads, once the row shows an ended draw; then the window
    // is closed.
    Review,
    // A run that may be killed at any step: the kept wallet (or a new one), a payment of
    // nest 1 (a kept hash entered instead when offered, unless `payAnew`), basket `basket`,
    // the incubator's number, then the window closed. Each confirmed "Pagar" is noted
    // ("pagar pressed") before the tap, so that a killed run still tells it.
    Entry,
    // A later start that reaches the nest screen with the kept wallet ("address") and stays
    // there, letting the program settle, until the file `<report>.close` appears; then the
    // window is closed.
    Settle,
    // A run that may be killed during a refund: the kept wallet (or a new one), "Mis sorteos"
    // and "Reembolsar" of the first unused hash it lists (one paid for nest 1 first when it
    // lists none); the unused hashes it listed first ("unusedShown"), the outcome's title
    // ("refundOutcome"), then the window closed. Each
    // confirmed "Reembolsar" is noted ("reembolsar pressed") before the tap.
    Refund,
    // The same for "Retirar" of the pending balance (a hash refunded first when nothing is
    // pending): the outcome's title ("withdrawalOutcome"), and whether the page still showed a
    // pending balance once it was done ("creditShownAfter"). Each confirmed "Retirar" is
    // noted ("retirar pressed").
    Withdraw,
    // A later start that sets the RPC panel's check of other operators' nodes as asked
    // ("--read-check on|off"), opens "Mis sorteos" and notes its rows once read
    // ("historyRows"); with the check on it then presses "Volver a leer desde la blockchain"
    // and notes the rows of that read ("historyRowsReread"). Each row is an object: "ronda",
    // "estado" (history::Estado), "enCurso", "ganador", "numeroGanador". Then the window is
    // closed.
    Reread,
};

// The button of "Mis sorteos" that forgets what the cache holds and reads it all again.
inline constexpr char rereadButtonText[] = "Volver a leer desde la blockchain";

// The step a run notes on its standard error ("round <seconds>s: pagar pressed") just before
// each confirmed "Pagar", for a test that counts the presses of a run it killed.
inline constexpr char pagarPressedStep[] = "pagar pressed";
// The same for each confirmed "Reembolsar" and "Retirar".
inline constexpr char reembolsarPressedStep[] = "reembolsar pressed";
inline constexpr char retirarPressedStep[] = "retirar pressed";
// The titles a refund and a withdrawal end with when they went through.
inline constexpr char refundDoneTitle[] = "Reembolso completado";
inline constexpr char withdrawalDoneTitle[] = "Retiro completado";

// Rounds in one window each open a basket of their own, nest after nest: the program lets
// nobody open a basket whose last round was theirs, and the devnet's bots only join a basket
// a player is in.
inline constexpr int roundsInOneWindowAtMost = yemaro::nests::nestCount * yemaro::baskets::canastasPorNido;

struct RoundOptions
{
    QUrl node;           // where the program's built-in endpoints lead (the devnet or its proxy)
    QString service;     // the key chain service the wallet goes to (the devnet funds it)
    QString reportPath;  // the JSON report of what the player saw (no secrets in it)
    bool countRequests = false; // the node is rpcfault: read its counts between the flows
    Play play = Play::Round;
    // A whole round played this many times in the same window, the terms and the wallet
    // once ("--rounds N", at most roundsInOneWindowAtMost); `afterRound` is called on each
    // fresh nest screen with the number of the round just ended.
    int rounds = 1;
    std::function<void(int round)> afterRound;
    int basket = 1;      // the basket of nest 1 an entry run enters ("--basket N")
    bool payAnew = false; // an entry run pays even when a kept hash is offered ("--pay-anew")
    // Each built-in endpoint reaches the node's port on its own loopback host ("--endpoints-apart"),
    // for a proxy that tells one address's lies and keeps the others honest; otherwise every
    // built-in endpoint is the node itself.
    bool endpointsApart = false;
    bool readCheck = true; // a rereading run's RPC panel check ("--read-check off" turns it off)
    // A whole round's run then waits on the fresh nest screen for the follower's news of the
    // round ("--await-news"), its polls made short for it; it plays with the kept wallet when
    // the key chain has one, since the program's start-up read of that wallet's history is
    // what makes the follower. Each piece of news the follower tells goes to the report
    // ("followerNews") in any run.
    bool awaitNews = false;
};

// The command line of a round process: "--play --node URL --service NAME --report PATH
// [--count-requests] [--rounds N] [--payment-only | --until-incubator | --resume | --review]".
// Entry runs add "--entry [--basket N] [--pay-anew]", settling runs "--settle", refund and
// withdrawal runs "--refund" and "--withdraw", rereading runs "--reread [--read-check off]";
// "--endpoints-apart" keeps the endpoints apart. Empty options (no
// node) when these are not those arguments.
RoundOptions roundOptionsFrom(const QStringList &arguments);
QStringList roundArguments(const RoundOptions &options);

// Plays one round, or as much of it as the options ask for; the process's exit status (0 when
// the run reached its end: the fresh nest, the payment's outcome or the closed window).
int playRound(const RoundOptions &options);

// The main of a round process, when the command line is one (see roundOptionsFrom): the
// application, then playRound; its exit status. Nothing when the arguments are not a round's.
// `afterRound` is the options' (see RoundOptions).
std::optional<int> playIfRoundProcess(int argc, char *argv[], std::function<void(int round)> afterRound = {});

} // namespace e2e
