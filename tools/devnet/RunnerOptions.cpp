/*
 * Turns the runner's command line into a filled-in set of options or into text to print with an
 * exit status. Parsing goes in two stages: Qt's parser first splits the arguments into named
 * options, then each value is checked and copied into a local options object, which is handed out
 * only after the last check. The first problem met ends the work, so a caller sees one message at
 * a time. The checks run in a set order because several rules combine earlier results, such as the
 * bots with the refusing winner, or the fault lists with the fault seed and the attached node.
 */
#include "RunnerOptions.h"

#include "eth/Hex.h"

#include <QCommandLineParser>

#include <utility>

namespace devnet {

namespace {

// Takes the option by value, so a call site can pass a braced list that builds it in place. The
// flag keeps the option out of the help text only; it is parsed like the others.
QCommandLineOption hidden(QCommandLineOption option)
{
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    return option;
}

} // namespace

// The outcome has three shapes: options set with an empty message, help text with status 0, or an
// error followed by the help text with status 2. Nothing is printed and the process is not ended
// here; both are left to the caller. The first argument must be the program's name, as
// QCommandLineParser expects.
RunnerOptions::Outcome RunnerOptions::parse(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Local BNB-Smart-Chain-like devnet for Yemaro: anvil (chain id 56) with the game deployed,\n"
        "funded players, bots that fill a person's basket and an oracle that draws.\n"
        "Prints \"ready <game address>\" on standard output, logs to standard error and runs\n"
        "until interrupted."));
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    // The default given here wins over the one in RunnerOptions, because the port is always read
    // back from the parser below. Changing the default means changing both, and the help text too.
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("JSON-RPC port (default 8545)."),
                                  QStringLiteral("port"), QStringLiteral("8545"));
    const QCommandLineOption fund(QStringLiteral("fund"),
                                  QStringLiteral("Give ADDRESS 100 BNB at start (repeatable)."),
                                  QStringLiteral("address"));
    const QCommandLineOption noBots(QStringLiteral("no-bots"), QStringLiteral("No bot players."));
    const QCommandLineOption rejecting(QStringLiteral("rejecting-winner"),
                                       QStringLiteral("One bot refuses payments and the oracle draws it, so the "
                                                      "round ends in a failed payment and refunds."));
    const QCommandLineOption anvil(QStringLiteral("anvil"), QStringLiteral("The anvil binary."),
                                   QStringLiteral("path"));
    const QCommandLineOption faults(QStringLiteral("faults"),
                                    QStringLiteral("Put rpcfault in front of anvil with these faults, e.g.\n"
                                                   "\"filter-ttl=20s, logs-range=5000, http-429@5%, reset@2%, "
                                                   "delay=300ms\" (tools/rpcfault/README.md)."),
                                    QStringLiteral("list"));
    const QCommandLineOption faultsOn(QStringLiteral("faults-on"),
                                      QStringLiteral("Faults of one of the program's endpoints alone, the others honest\n"
                                                     "unless --faults says otherwise (repeatable), e.g.\n"
                                                     "127.0.0.1=\"false-winner, fake-hashes\"."),
                                      QStringLiteral("address=list"));
    const QCommandLineOption drawDelay(QStringLiteral("draw-delay"),
                                       QStringLiteral("The oracle answers a draw request only SECONDS after it "
                                                      "was made (fractions allowed; default 0), so a full "
                                                      "basket's draw can land after its next round opened."),
                                       QStringLiteral("seconds"));
    const QCommandLineOption faultSeed(QStringLiteral("fault-seed"),
                                       QStringLiteral("Seed of the fault rates (default: random, logged)."),
                                       QStringLiteral("n"));
    const QCommandLineOption blockTime(QStringLiteral("block-time"),
                                       QStringLiteral("Seconds between blocks (fractions allowed, at least 0.05; "
                                                      "default 0.45, BNB Smart Chain's rhythm)."),
                                       QStringLiteral("seconds"));
    // A value name such as "ms" is what makes an option take a value; without one it is a plain
    // switch. The empty description does no harm since the option is not listed.
    const QCommandLineOption botDelay = hidden({QStringLiteral("bot-delay-ms"), QString(), QStringLiteral("ms")});
    const QCommandLineOption scan = hidden({QStringLiteral("scan-ms"), QString(), QStringLiteral("ms")});
    const QCommandLineOption oracleBlocks = hidden({QStringLiteral("oracle-blocks"), QString(), QStringLiteral("n")});
    const QCommandLineOption poll = hidden({QStringLiteral("keychain-poll-ms"), QString(), QStringLiteral("ms")});
    const QCommandLineOption service = hidden({QStringLiteral("keychain-service"), QString(), QStringLiteral("name")});
    // The switches name the type because the constructor taking a name alone is explicit, so a
    // bare braced list would not convert.
    const QCommandLineOption noKeychain = hidden(QCommandLineOption(QStringLiteral("no-keychain")));
    const QCommandLineOption attachRpc = hidden({QStringLiteral("attach-rpc"), QString(), QStringLiteral("url")});
    const QCommandLineOption game = hidden({QStringLiteral("game"), QString(), QStringLiteral("address")});
    const QCommandLineOption coordinator = hidden({QStringLiteral("coordinator"), QString(), QStringLiteral("address")});
    const QCommandLineOption credit = hidden({QStringLiteral("credit"), QString(), QStringLiteral("address")});
    const QCommandLineOption favour = hidden({QStringLiteral("favour"), QString(), QStringLiteral("address")});
    const QCommandLineOption provingKey = hidden(QCommandLineOption(QStringLiteral("proving-key")));
    // An option declared above but left out of this list is unknown to the parser: using it would
    // be a parse error.
    parser.addOptions({help, port, fund, noBots, rejecting, anvil, faults, faultsOn, faultSeed, drawDelay, blockTime, botDelay, scan, oracleBlocks, poll,
                       service, noKeychain, attachRpc, game, coordinator, credit, favour, provingKey});

    Outcome outcome;
    // Fills the shared outcome and returns a copy of it, so a check can fail in a single return
    // statement. The options member is still empty at that point, which marks the outcome as not
    // runnable.
    auto fail = [&](const QString& text) {
        outcome.message = text + QStringLiteral("\n\n") + parser.helpText();
        outcome.exitCode = 2;
        return outcome;
    };
    // parse() reports an error through its result, where process() would print it and exit by
    // itself.
    if (!parser.parse(arguments))
        return fail(parser.errorText());
    // Help comes before the value checks, so "--help --port 0" shows the help with status 0. An
    // unknown option still fails first.
    if (parser.isSet(help)) {
        outcome.message = parser.helpText();
        return outcome;
    }
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument: %1").arg(parser.positionalArguments().first()));

    RunnerOptions options;
    bool ok = false;
    const uint portNumber = parser.value(port).toUInt(&ok);
    // The range is checked on the wider type before the cast: 70000 would otherwise wrap to port
    // 4464.
    if (!ok || portNumber == 0 || portNumber > 65535)
        return fail(QStringLiteral("--port wants a number from 1 to 65535"));
    options.port = quint16(portNumber);
    for (const QString& address : parser.values(fund)) {
        if (!eth::isHexOfSize(address, 20))
            return fail(QStringLiteral("--fund wants an address (0x and 40 hex digits): %1").arg(address));
        // Lower case gives an address one spelling, whatever checksum capitals it was typed with.
        options.fund << address.toLower();
    }
    for (const QString& address : parser.values(credit)) {
        if (!eth::isHexOfSize(address, 20))
            return fail(QStringLiteral("--credit wants an address (0x and 40 hex digits): %1").arg(address));
        options.credit << address.toLower();
    }
    // Takes a single address, unlike the two lists above: if the option is repeated, the parser
    // returns the last value.
    if (parser.isSet(favour)) {
        if (!eth::isHexOfSize(parser.value(favour), 20))
            return fail(QStringLiteral("--favour wants an address (0x and 40 hex digits)"));
        options.favourite = parser.value(favour).toLower();
    }
    options.bots = !parser.isSet(noBots);
    options.rejectingWinner = parser.isSet(rejecting);
    if (options.rejectingWinner && !options.bots)
        return fail(QStringLiteral("--rejecting-winner needs the bots: the refusing winner is one of them"));
    if (parser.isSet(anvil))
        options.anvil = parser.value(anvil);
    // Trimming first makes a list of blanks count as empty, so it is refused below and cannot
    // count as a fault list.
    options.faults = parser.value(faults).trimmed();
    if (parser.isSet(faults) && options.faults.isEmpty())
        return fail(QStringLiteral("--faults wants a list of faults"));
    for (const QString& item : parser.values(faultsOn)) {
        // Which addresses and faults are rpcfault's to judge; only the shape is checked here.
        const qsizetype equals = item.indexOf(u'=');
        if (equals <= 0 || item.mid(equals + 1).trimmed().isEmpty())
            return fail(QStringLiteral("--faults-on wants ADDRESS=LIST: %1").arg(item));
        options.faultsOn << item.trimmed();
    }
    options.faultSeed = parser.value(faultSeed);
    // Both fault lists must be filled in by now, as faulty() looks at them. The seed stays text
    // and is not checked as a number here.
    if (parser.isSet(faultSeed) && !options.faulty())
        return fail(QStringLiteral("--fault-seed needs --faults or --faults-on"));

    if (parser.isSet(attachRpc)) {
        options.attachRpc = QUrl(parser.value(attachRpc), QUrl::StrictMode);
        // The host check catches a forgotten scheme: "localhost:8545" parses as scheme "localhost"
        // with a path and no host.
        if (!options.attachRpc.isValid() || options.attachRpc.host().isEmpty() ||
            (options.attachRpc.scheme() != QLatin1String("http") && options.attachRpc.scheme() != QLatin1String("https")))
            return fail(QStringLiteral("--attach-rpc wants the node's http(s) URL"));
        // Pairs each option with the field it fills, so both addresses go through one check. An
        // omitted option reads as an empty string and meets the same length test.
        for (const auto& [option, out] : {std::pair{&game, &options.game}, std::pair{&coordinator, &options.coordinator}}) {
            const QString address = parser.value(*option);
            if (!eth::isHexOfSize(address, 20))
                return fail(QStringLiteral("--attach-rpc wants --game and --coordinator addresses (0x and 40 hex digits)"));
            *out = address.toLower();
        }
        // Both need what only the runner's own deployment has: the refusing delegate, and
        // anvil behind the proxy.
        if (options.rejectingWinner)
            return fail(QStringLiteral("--rejecting-winner needs the runner's own deployment, not --attach-rpc"));
        if (options.faulty())
            return fail(QStringLiteral("--faults needs the runner's own node, not --attach-rpc"));
    } else if (parser.isSet(game) || parser.isSet(coordinator)) {
        // Refused rather than ignored, since these addresses are read only when attaching to a
        // node.
        return fail(QStringLiteral("--game and --coordinator go with --attach-rpc"));
    }

    // Returns true and leaves the output alone when the option is absent, so callers load the
    // default into it first. False means the text is not a number or lies below the minimum; the
    // output is unchanged then too.
    auto number = [&](const QCommandLineOption& option, double minimum, double& out) {
        if (!parser.isSet(option))
            return true;
        bool good = false;
        const double value = parser.value(option).toDouble(&good);
        if (!good || value < minimum)
            return false;
        out = value;
        return true;
    };
    double value = options.blockTime;
    if (!number(blockTime, 0.05, value))
        return fail(QStringLiteral("--block-time wants seconds, at least 0.05"));
    options.blockTime = value;
    // The same variable serves each numeric option in turn. Without reloading it here, an absent
    // option would take over the previous one's value.
    value = double(options.botInterval.count());
    if (!number(botDelay, 0, value))
        return fail(QStringLiteral("--bot-delay-ms wants milliseconds"));
    // The cast drops any fraction: 2.7 becomes 2 ms. As the minimums passed for the whole-number
    // options are whole themselves, a value just above one cannot fall below it.
    options.botInterval = std::chrono::milliseconds(qint64(value));
    value = double(options.scanInterval.count());
    if (!number(scan, 10, value))
        return fail(QStringLiteral("--scan-ms wants milliseconds, at least 10"));
    options.scanInterval = std::chrono::milliseconds(qint64(value));
    value = double(options.oracleBlocks);
    if (!number(oracleBlocks, 1, value))
        return fail(QStringLiteral("--oracle-blocks wants at least 1"));
    options.oracleBlocks = quint64(value);
    // Starts from zero instead of reading the field's default. The two agree now, but a different
    // default in the struct would be overwritten here.
    value = 0;
    if (!number(drawDelay, 0, value))
        return fail(QStringLiteral("--draw-delay wants seconds, at least 0"));
    // Scaled to milliseconds before the cast so that fractions of a second survive: 0.25 becomes
    // 250 ms, while 0.0004 becomes 0.
    options.drawDelay = std::chrono::milliseconds(qint64(value * 1000));
    value = double(options.pollInterval.count());
    if (!number(poll, 10, value))
        return fail(QStringLiteral("--keychain-poll-ms wants milliseconds, at least 10"));
    options.pollInterval = std::chrono::milliseconds(qint64(value));
    // Replaced only on request, as the field already holds the service name of this build.
    if (parser.isSet(service))
        options.keychainService = parser.value(service);
    options.watchKeychain = !parser.isSet(noKeychain);
    options.printProvingKey = parser.isSet(provingKey);

    // The one place where options are set, so their presence means that the checks above have
    // passed.
    outcome.options = options;
    return outcome;
}

} // namespace devnet
