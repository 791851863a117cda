#pragma once

#include "store/StoreNames.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

namespace devnet {

// What the runner is asked to do, from its command line. The hidden options make the
// runner quick enough for tests; the defaults are what a person playing wants.
struct RunnerOptions
{
    quint16 port = 8545;
    QStringList fund;            // 100 BNB each at start
    QStringList credit;          // a credited amount in the game each, to withdraw
    QString favourite;           // the oracle draws this address wherever it plays
    bool bots = true;
    bool rejectingWinner = false;
    QString anvil;               // the anvil binary
    double blockTime = 0.45;     // seconds: BNB Smart Chain's rhythm
    std::chrono::milliseconds botInterval{2'000};
    std::chrono::milliseconds scanInterval{1'000};
    quint64 oracleBlocks = 2;
    // The oracle answers a draw request no sooner than this after seeing it.
    std::chrono::milliseconds drawDelay{0};
    std::chrono::milliseconds pollInterval{2'000}; // key chain
    // Where the program built in the same tree keeps its wallet.
    QString keychainService = platform::StoreNames::thisBuild().keychainService();
    bool watchKeychain = true;
    // With a fault list, anvil moves to a free port of 127.0.0.1 and rpcfault takes its
    // place on the program's endpoints; the runner's own bots and oracle talk to anvil.
    QString faults;
    // "ADDRESS=LIST": faults of one of the program's endpoints alone, the others honest
    // unless `faults` says otherwise; either starts the proxy.
    QStringList faultsOn;
    QString faultSeed;
    bool faulty() const { return !faults.isEmpty() || !faultsOn.isEmpty(); }
    // An anvil someone else started, with the game and its coordinator already deployed
    // and wired (the operator's deploy command rehearsed): the runner starts no node and
    // deploys nothing, and its bots and oracle play there, signing for the chain the node
    // serves. Chainlink's coordinator must hold the devnet's proving key (--proving-key).
    QUrl attachRpc;
    QString game;
    QString coordinator;
    bool attached() const { return attachRpc.isValid(); }
    // Print what a coordinator put up elsewhere needs to take the oracle's proofs (the
    // devnet's proving key, its lane and the coordinator's configuration), and exit.
    bool printProvingKey = false;

    // The options, or the text to print and the exit status (help, or a usage error).
    struct Outcome;
    static Outcome parse(const QStringList& arguments);
};

struct RunnerOptions::Outcome
{
    std::optional<RunnerOptions> options;
    QString message;
    int exitCode = 0;
};

} // namespace devnet
