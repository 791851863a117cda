// A whole round as a player plays it, in the real window against the devnet with its bots
// and oracle: terms, wallet, payment, basket, incubator, winner, fresh nest. The window runs
// in a child process (RoundDriver) so that all it prints can be searched for the wallet's
// secrets; this side starts the devnet, checks the chain against what the player was shown
// and reports the figures of the run.

#include "RoundDriver.h"

#include "Artifacts.h"
#include "ChainAudit.h"
#include "HashLedger.h"
#include "KillPlan.h"
#include "KillSwitch.h"
#include "DevnetPlay.h"
#include "DevnetProcess.h"
#include "ProxyCounts.h"
#include "SecretScanner.h"
#include "TaskWait.h"

#include "BuildSettings.h"
#include "baskets/BasketTile.h"
#include "chain/GameContract.h"
#include "eth/Bip39.h"
#include "eth/Hex.h"
#include "follow/DrawFollower.h"
#include "incubator/IncubadoraFormat.h"
#include "incubator/IncubadoraState.h"
#include "records/HistoryRecords.h"
#include "wallet/WalletVault.h"
#include "store/KeychainSecureStore.h"

#include <QDir>
#include <QDirIterator>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace std::chrono_literals;

namespace {

// What a realistic bad day of a public endpoint looks like.
const QString kBadDay = QStringLiteral("filter-ttl=20s, logs-range=5000, http-429@5%, reset@2%, delay=300ms");

// The chain's built-in public endpoints: no logs, no log filters, a quota, far away.
const QString kPublicNodes = QStringLiteral("public");

QStringList quickDevnet(const QString &service, const QString &blockTime = QStringLiteral("0.5"))
{
    return {QStringLiteral("--block-time"), blockTime,                    QStringLiteral("--bot-delay-ms"),
            QStringLiteral("200"),          QStringLiteral("--scan-ms"),  QStringLiteral("200"),
            QStringLiteral("--oracle-blocks"), QStringLiteral("2"),       QStringLiteral("--keychain-poll-ms"),
            QStringLiteral("200"),          QStringLiteral("--keychain-service"), service};
}

// anvil's own address behind the proxy, from the runner's log ("anvil on 127.0.0.1:NNNN, …").
QUrl nodeBehindProxy(const QString &log)
{
    static const QRegularExpression line(QStringLiteral("anvil on (127\\.0\\.0\\.1:\\d+),"));
    const auto match = line.match(log);
    return match.hasMatch() ? QUrl(QStringLiteral("http://") + match.captured(1)) : QUrl();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString lastLines(const QByteArray &text, int count)
{
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    return lines.mid(std::max<qsizetype>(0, lines.size() - count)).join(QLatin1Char('\n'));
}

QString requestsTable(const QJsonObject &requests)
{
    QStringList rows;
    for (const QString flow : {QStringLiteral("payment"), QStringLiteral("entry"), QStringLiteral("incubator")}) {
        const QJsonObject made = requests.value(flow).toObject();
        QStringList methods;
        int total = 0;
        for (auto it = made.begin(); it != made.end(); ++it) {
            methods << QStringLiteral("%1 %2").arg(it.key()).arg(it.value().toInt());
            total += it.value().toInt();
        }
        rows << QStringLiteral("  %1 (%2): %3").arg(flow).arg(total).arg(methods.join(QStringLiteral(", ")));
    }
    return rows.join(QLatin1Char('\n'));
}

QString stallsTable(const QJsonArray &stalls)
{
    QStringList rows;
    for (const QJsonValue &value : stalls) {
        const QJsonObject s = value.toObject();
        rows << QStringLiteral("  %1: %2 ticks, longest %3 ms, p99 %4 ms")
                    .arg(s.value(QStringLiteral("screen")).toString())
                    .arg(s.value(QStringLiteral("ticks")).toInt())
                    .arg(s.value(QStringLiteral("longestMs")).toDouble(), 0, 'f', 1)
                    .arg(s.value(QStringLiteral("p99Ms")).toDouble(), 0, 'f', 1);
    }
    return rows.join(QLatin1Char('\n'));
}

template<typename T>
T waitIn(QCoro::Task<T> task)
{
    return test::waitFor(std::move(task), 20000);
}

// YEMARO_ROUND_KEEP=1 keeps the player's home and output folders for a look afterwards.
void keepWhenAsked(QTemporaryDir &folder)
{
    folder.setAutoRemove(qEnvironmentVariableIsEmpty("YEMARO_ROUND_KEEP"));
}

// The player's side as it ended: what it printed and the report it wrote.
struct PlayerRun
{
    bool ended = false;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QJsonObject report;
    bool reported = false;
};

// Runs the player's side with a home of its own (preferences, caches and anything else the
// program writes land there) until it ends or `limit` passes. What it prints goes to files
// in `output`, read as it comes (YEMARO_ROUND_KEEP=1 keeps them) and searched afterwards.
// `meanwhile` is handed the report as it stands while the player's side runs, for what the
// test does at a step of the player's; `started` the running child, for a test that kills it.
PlayerRun runPlayer(const e2e::RoundOptions &options, const QTemporaryDir &home, const QTemporaryDir &output,
                    std::chrono::milliseconds limit,
                    const std::function<void(const QJsonObject &report)> &meanwhile = {},
                    const std::function<void(QProcess &player)> &started = {},
                    const QString &systemLocale = QStringLiteral("C.UTF-8"))
{
    PlayerRun run;
    QProcess player;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The program speaks its system's language: Spanish from a system of none, unless the
    // round is played on another's.
    environment.insert(QStringLiteral("LC_ALL"), systemLocale);
    environment.insert(QStringLiteral("LANGUAGE"), QString());
    for (const char *folder : {"config", "data", "cache", "state", "tmp"})
        QDir().mkpath(home.filePath(QString::fromLatin1(folder)));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    environment.insert(QStringLiteral("TMPDIR"), home.filePath(QStringLiteral("tmp")));
    // The debug log too: every category on.
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.debug=true;qt.*.debug=false"));
    player.setProcessEnvironment(environment);
    player.setStandardOutputFile(output.filePath(QStringLiteral("stdout.txt")));
    player.setStandardErrorFile(output.filePath(QStringLiteral("stderr.txt")));
    std::fprintf(stderr, "round output in %s, home %s\n", qPrintable(output.path()), qPrintable(home.path()));
    player.start(QCoreApplication::applicationFilePath(), e2e::roundArguments(options));
    if (!player.waitForStarted())
        return run;
    if (started)
        started(player);
    QElapsedTimer clock;
    clock.start();
    // The event loop keeps turning meanwhile, so the devnet's log is read as it comes and
    // its pipe never fills.
    while (!run.ended && clock.elapsed() < limit.count()) {
        QTest::qWait(200);
        run.ended = player.state() == QProcess::NotRunning;
        // A report caught half written reads as empty and is read again next time.
        if (meanwhile && !run.ended)
            meanwhile(QJsonDocument::fromJson(readAll(options.reportPath)).object());
    }
    if (!run.ended) {
        player.kill();
        player.waitForFinished();
    }
    run.exitStatus = player.exitStatus();
    run.exitCode = player.exitCode();
    run.out = readAll(output.filePath(QStringLiteral("stdout.txt")));
    run.err = readAll(output.filePath(QStringLiteral("stderr.txt")));
    std::fprintf(stderr, "%s\n", qPrintable(QString::fromUtf8(run.err).split(QLatin1Char('\n')).filter(QStringLiteral("round ")).join(QLatin1Char('\n'))));
    QFile reportFile(options.reportPath);
    run.reported = reportFile.open(QIODevice::ReadOnly);
    if (run.reported)
        run.report = QJsonDocument::fromJson(reportFile.readAll()).object();
    return run;
}

// The player's program on the devnet's endpoint (the proxy), counting each flow's requests.
e2e::RoundOptions playerOptions(const DevnetProcess &devnet, const QString &service, const QString &reportPath)
{
    e2e::RoundOptions options;
    options.node = devnet.url();
    options.service = service;
    options.reportPath = reportPath;
    options.countRequests = true;
    return options;
}

// The devnet's log so far, also kept with the player's output.
QString keptDevnetLog(DevnetProcess &devnet, const QTemporaryDir &output)
{
    const QString log = devnet.log();
    if (QFile file(output.filePath(QStringLiteral("devnet.txt"))); file.open(QIODevice::WriteOnly))
        file.write(log.toUtf8());
    return log;
}

// The wallet's secrets looked for in all the player's runs printed (each run's output under
// its own name), in the devnet's log and in the player's home.
QList<SecretScanner::Finding> leakedSecrets(const QString &words, const QString &privateKey,
                                            const QList<std::pair<QString, const PlayerRun *>> &runs,
                                            const QString &devnetLog, const QString &home)
{
    const QStringList phrase = words.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const SecretScanner scanner({phrase, privateKey, eth::toHex(eth::Bip39::mnemonicToSeed(words)).mid(2)});
    QList<SecretScanner::Finding> findings;
    for (const auto &[name, run] : runs) {
        findings += scanner.scanText(name + QStringLiteral("standard output"), run->out);
        findings += scanner.scanText(name + QStringLiteral("standard error and debug log"), run->err);
    }
    findings += scanner.scanText(QStringLiteral("devnet log"), devnetLog.toUtf8());
    findings += scanner.scanFolder(home);
    return findings;
}

// The endpoint the program uses first: the one the liar rows make lie.
const QString kSelectedEndpoint = QStringLiteral("127.0.0.1");

// Whether the contract holds the player's newest round over (paid or void), at the node's head.
bool newestRoundOver(e2e::ChainAudit &audit, const QString &player)
{
    try {
        const QList<e2e::ChainAudit::Entered> rounds = audit.roundsOf(player);
        const auto state = rounds.isEmpty() ? std::nullopt : yemaro::game::estadoRondaDe(eth::Uint256(rounds.last().state));
        return state && yemaro::game::rondaTerminada(*state);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "the player's rounds could not be read: %s\n", error.what());
        return false;
    }
}

// What the follower tells of the player's round in basket 1 of nest 1 as the contract ended it.
QString contractsEnding(const e2e::ChainAudit::Round &round, const QString &player)
{
    const yemaro::FollowedRound followed{1, 1, round.id, int(round.playerNumber)};
    if (round.state == int(yemaro::game::EstadoRonda::Anulada))
        return yemaro::DrawFollower::endingText(followed, std::nullopt, round.price);
    if (round.winner.compare(player, Qt::CaseInsensitive) == 0)
        return yemaro::DrawFollower::endingText(followed, yemaro::history::premioDe(round.price), std::nullopt);
    return yemaro::DrawFollower::endingText(followed, std::nullopt, std::nullopt);
}

// A wallet as the program makes one, in the key chain under the entries the program keeps it
// in, for a start that finds it there; and the same key as a player on the node, which pays
// and enters for it as the program would.
devnet::GamePlayer keptWallet(platform::KeychainSecureStore &store, QString *words, QString *privateKey)
{
    const yemaro::wallet::WalletRecord record = yemaro::wallet::createWallet();
    const QStringList values = record.values();
    for (qsizetype i = 0; i < yemaro::wallet::walletKeys.size(); ++i)
        waitIn(store.write(yemaro::wallet::walletKeys.at(i), values.at(i)));
    *words = record.mnemonic;
    *privateKey = record.privateKey;
    return devnet::GamePlayer(eth::WalletKey::fromPrivateKeyHex(record.privateKey));
}

// Takes the round's wallet out of the key chain service the devnet watched.
void forgetWallet(platform::KeychainSecureStore &store)
{
    for (const QString &key : yemaro::wallet::walletKeys + QStringList{yemaro::wallet::paymentHashesKey,
                                                                         QStringLiteral("pendingPaymentTransactions"),
                                                                         QStringLiteral("paymentHashesArchive"),
                                                                         QStringLiteral("pendingPaymentArchive")})
        waitIn(store.remove(key));
}

// The others of the player's basket (basket 1 of nest 1) enter straight on the node behind
// the proxy, paying and entering as the program does: the round fills and the oracle draws
// it. Empty, or what failed.
QString fillTheBasket(const QUrl &anvil, const QString &game)
{
    try {
        for (int other = 1; other < yemaro::IncubadoraState::kPlazas; ++other)
            test::enterAsPlayer(anvil, game, devnet::GamePlayer::fromLabel(QStringLiteral("round resumed player %1").arg(other)), 1, 1);
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

class TestRound : public QObject
{
    Q_OBJECT

private slots:
    void round_data();
    void round();
    void refusedPayment_data();
    void refusedPayment();
    void resumed();
    void killed();
    void startupThroughLies_data();
    void startupThroughLies();
    void rereadAfterLies();

private:
    static QPair<int, int> totalRequests(const QUrl &proxy);
    void reviewAfterRestart(DevnetProcess &devnet, const QString &service, const QTemporaryDir &home,
                            const e2e::ChainAudit::Round &round, const QString &address, QPair<int, int> roundCost,
                            const QElapsedTimer &clock);
};

void TestRound::round_data()
{
    QTest::addColumn<QString>("faults");
    QTest::addColumn<bool>("rejectingWinner");
    QTest::addColumn<QString>("systemLocale");
    // Lies told by the endpoint in use alone (127.0.0.1), the others honest; empty: none.
    QTest::addColumn<QString>("selectedLies");
    // Every round goes through the proxy, which counts the requests of each flow. "through
    // faults" meets a bad day's failures: YEMARO_ROUND_FAULTS changes them,
    // YEMARO_ROUND_FAULT_SEED repeats a run (tools/round-loop plays it again and again).
    // "through lies" meets a node that forges payments and winners: the round must still
    // end with the payment's own hash and the contract's own winner.
    QTest::newRow("plain") << QStringLiteral("none") << false << QStringLiteral("C.UTF-8") << QString();
    QTest::newRow("rejecting winner") << QStringLiteral("none") << true << QStringLiteral("C.UTF-8") << QString();
    QTest::newRow("through faults") << kBadDay << false << QStringLiteral("C.UTF-8") << QString();
    QTest::newRow("through lies") << QStringLiteral("forge-payment, forge-winner") << false << QStringLiteral("C.UTF-8") << QString();
    // The chain as a newcomer meets it through the built-in endpoints, at its own 0.45 s
    // blocks: the round, then a restart that finds it in "Mis sorteos" and on the nest
    // screen's line, none of it from a log.
    QTest::newRow("public nodes") << kPublicNodes << false << QStringLiteral("C.UTF-8") << QString();
    // A player whose desktop speaks English plays the whole round in English: no text of
    // the program is left in Spanish on any screen, dialog or message on the way.
    QTest::newRow("plain in english") << QStringLiteral("none") << false << QStringLiteral("en_US.UTF-8") << QString();
    // The endpoint in use says the round was drawn and paid, to another player, while the
    // others tell the truth: the incubator's winner and the follower's news are the
    // contract's, and no news comes before the contract has the round over.
    QTest::newRow("selected false winner") << QStringLiteral("none") << false << QStringLiteral("C.UTF-8")
                                          << QStringLiteral("false-winner");
}

void TestRound::round()
{
    QFETCH(QString, faults);
    QFETCH(bool, rejectingWinner);
    QFETCH(QString, systemLocale);
    QFETCH(QString, selectedLies);
    if (faults == kBadDay && !qEnvironmentVariableIsEmpty("YEMARO_ROUND_FAULTS"))
        faults = qEnvironmentVariable("YEMARO_ROUND_FAULTS");

    QTemporaryDir home;
    QVERIFY(home.isValid());
    keepWhenAsked(home);
    const QString service = QStringLiteral("Yemaro_2_5 round %1").arg(QCoreApplication::applicationPid());
    platform::KeychainSecureStore store(service);

    const bool publicNodes = faults == kPublicNodes;
    QStringList devnetArguments = quickDevnet(service, publicNodes ? QStringLiteral("0.45") : QStringLiteral("0.5"));
    devnetArguments << QStringLiteral("--faults") << faults;
    if (!selectedLies.isEmpty())
        devnetArguments << QStringLiteral("--faults-on") << kSelectedEndpoint + QLatin1Char('=') + selectedLies;
    const bool plainNode = faults == QLatin1String("none") && selectedLies.isEmpty();
    const QByteArray seed = qgetenv("YEMARO_ROUND_FAULT_SEED");
    if (!plainNode)
        devnetArguments << QStringLiteral("--fault-seed") << (seed.isEmpty() ? QStringLiteral("11") : QString::fromLatin1(seed));
    if (rejectingWinner)
        devnetArguments << QStringLiteral("--rejecting-winner");
    DevnetProcess devnet(QStringLiteral(YEMARO_DEVNET_BIN), devnetArguments);
    QVERIFY2(!devnet.waitForReady().isEmpty(), qPrintable(devnet.log()));
    const QUrl anvil = nodeBehindProxy(devnet.log());
    QVERIFY2(anvil.isValid() && !anvil.isEmpty(), qPrintable(devnet.log()));

    e2e::RoundOptions options = playerOptions(devnet, service, home.filePath(QStringLiteral("round-report.json")));
    options.endpointsApart = !selectedLies.isEmpty();
    options.awaitNews = !selectedLies.isEmpty();
    if (options.awaitNews) {
        // The follower is made by the start's read of the wallet's history: the program
        // starts with a wallet, funded, so that it follows the round from its entry.
        QString words;
        QString privateKey;
        const devnet::GamePlayer player = keptWallet(store, &words, &privateKey);
        eth::ChainClient node(anvil);
        waitIn(devnet::FundingWatcher::addBalance(&node, player.address(), devnet::FundingWatcher::bnbToWei(1)));
    }
    QTemporaryDir output;
    keepWhenAsked(output);
    QElapsedTimer clock;
    clock.start();
    // Each piece of the follower's news is set against the contract as it is heard: a round
    // told over while the contract still has it open was told on one node's word.
    e2e::ChainAudit headAudit(anvil);
    qsizetype newsHeard = 0;
    QStringList newsBeforeTheEnd;
    const auto watchNews = [&](const QJsonObject &report) {
        if (selectedLies.isEmpty())
            return;
        const QJsonArray news = report.value(QStringLiteral("followerNews")).toArray();
        for (; newsHeard < news.size(); ++newsHeard) {
            if (!newestRoundOver(headAudit, report.value(QStringLiteral("address")).toString()))
                newsBeforeTheEnd << news.at(newsHeard).toString();
        }
    };
    const PlayerRun run = runPlayer(options, home, output, 6min, watchNews, {}, systemLocale);
    const QByteArray &err = run.err;
    QVERIFY2(run.ended, qPrintable(QStringLiteral("the round took over six minutes\n") + lastLines(err, 100)));
    const QString devnetLog = keptDevnetLog(devnet, output);
    QVERIFY2(run.reported, qPrintable(lastLines(err, 200)));
    const QJsonObject &report = run.report;

    // The secrets, from the key chain they belong to; nothing else may hold them.
    const auto words = waitIn(store.read(QStringLiteral("mnemonic")));
    const auto privateKey = waitIn(store.read(QStringLiteral("privateKey")));
    const auto keptHashes = waitIn(store.read(yemaro::wallet::paymentHashesKey));
    // Gone whatever the outcome; a restart after the round still finds it until then.
    const auto forget = qScopeGuard([&store] { forgetWallet(store); });
    QVERIFY2(words && privateKey, "the round left no wallet in the key chain");
    const auto findings = leakedSecrets(*words, *privateKey, {{QString(), &run}}, devnetLog, home.path());
    QVERIFY2(findings.isEmpty(), qPrintable(SecretScanner::describe(findings)));

    // What the player was shown, against the chain.
    const QString address = report.value(QStringLiteral("address")).toString();
    e2e::ChainAudit audit(anvil);
    const e2e::ChainAudit::Round round = audit.roundOf(address, 1, 1);
    // Every hash paid is spent or still kept for the player: none is lost.
    const QString kept = keptHashes.value_or(QString());
    QStringList lost;
    for (const QString &hash : round.paidHashes) {
        if (!audit.hashUsed(hash) && !kept.contains(hash, Qt::CaseInsensitive))
            lost << hash;
    }
    const bool winnerShown = report.value(QStringLiteral("ok")).toBool() && round.error.isEmpty()
                             && report.value(QStringLiteral("winner")).toString().compare(round.winner, Qt::CaseInsensitive) == 0;
    // One line for tools/round-loop.
    std::fprintf(stderr, "round result: case=\"%s\" winner-shown=%s hashes-paid=%lld hashes-lost=%lld "
                         "seconds-to-winner=%.2f seconds=%.1f\n",
                 QTest::currentDataTag(), winnerShown ? "yes" : "no", qlonglong(round.paidHashes.size()),
                 qlonglong(lost.size()), report.value(QStringLiteral("phasesToWinnerMs")).toDouble() / 1000.0,
                 double(clock.elapsed()) / 1000.0);

    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("hashes lost: ") + lost.join(QLatin1Char(' '))));
    QVERIFY2(report.value(QStringLiteral("ok")).toBool(),
             qPrintable((run.exitStatus == QProcess::CrashExit ? QStringLiteral("the program crashed: ")
                                                                : report.value(QStringLiteral("failure")).toString())
                        + QLatin1Char('\n') + lastLines(err, 200)));
    QCOMPARE(run.exitCode, 0);
    QVERIFY2(round.error.isEmpty(), qPrintable(QStringLiteral("%1; the window showed winner %2, Nº %3")
                                                   .arg(round.error, report.value(QStringLiteral("winner")).toString())
                                                   .arg(report.value(QStringLiteral("winnerNumber")).toInteger())));

    const QString paymentHash = report.value(QStringLiteral("paymentHash")).toString();
    QVERIFY2(round.paidHashes.contains(paymentHash, Qt::CaseInsensitive),
             qPrintable(QStringLiteral("kept %1, paid %2").arg(paymentHash, round.paidHashes.join(QLatin1Char(' ')))));
    QVERIFY2(audit.hashUsed(paymentHash), "the hash of the entry is not spent");
    QVERIFY2(round.players.contains(address, Qt::CaseInsensitive), "the player is not among the basket's entries");
    QCOMPARE(report.value(QStringLiteral("myNumber")).toInteger(), qint64(round.playerNumber));
    QCOMPARE(report.value(QStringLiteral("winner")).toString().toLower(), round.winner.toLower());
    QCOMPARE(report.value(QStringLiteral("winnerNumber")).toInteger(), qint64(round.winnerNumber));
    QCOMPARE(round.drawnWinner.toLower(), round.winner.toLower());
    // A refusing winner voids the draw; otherwise it is paid.
    QCOMPARE(round.state, rejectingWinner ? 3 : 2);
    QVERIFY(report.value(QStringLiteral("felicidades")).toBool());
    if (!selectedLies.isEmpty()) {
        // The follower's news of the round is the contract's outcome, told once the contract
        // has it.
        std::fprintf(stderr, "follower's news (%s): %s\n", QTest::currentDataTag(),
                     QJsonDocument(report.value(QStringLiteral("followerNews")).toArray()).toJson(QJsonDocument::Compact).constData());
        QVERIFY2(newsBeforeTheEnd.isEmpty(), qPrintable(QStringLiteral("told before the contract ended the round: ")
                                                        + newsBeforeTheEnd.join(QStringLiteral(" | "))));
        QVERIFY2(!report.value(QStringLiteral("followerNews")).toArray().isEmpty(), "the follower told nothing of the round");
        const QString ending = contractsEnding(round, address);
        for (const QJsonValue &news : report.value(QStringLiteral("followerNews")).toArray())
            QCOMPARE(news.toString(), ending);
    }
    const QString countdown = report.value(QStringLiteral("countdown")).toString();
    const QStringList untranslated = report.value(QStringLiteral("untranslated")).toVariant().toStringList();
    if (systemLocale.startsWith(QLatin1String("en"))) {
        QVERIFY2(untranslated.isEmpty(), qPrintable(QStringLiteral("left in Spanish: ") + untranslated.join(QStringLiteral(" | "))));
        QVERIFY2(countdown.startsWith(QLatin1String("Leaving in ")), qPrintable(countdown));
    } else {
        QVERIFY(countdown.startsWith(QLatin1String("Saliendo en ")));
    }
    QCOMPARE(report.value(QStringLiteral("backControl")).toBool(), false);
    QCOMPARE(report.value(QStringLiteral("freshNestAddress")).toString(), address);

    const eth::Uint256 pot = round.price * eth::Uint256(10);
    if (rejectingWinner) {
        QVERIFY2(round.winnerPaymentFailed, "the drawn bot's prize did not fail");
        QVERIFY2(round.refund.has_value(), "the player was not refunded");
        QVERIFY(report.value(QStringLiteral("refund")).toBool());
        const QString amount = yemaro::_formatearBnb(*round.refund);
        QVERIFY2(report.value(QStringLiteral("paymentsText")).toString().contains(amount),
                 qPrintable(report.value(QStringLiteral("paymentsText")).toString() + QStringLiteral(" lacks ") + amount));
    } else {
        QVERIFY2(!round.winnerPaymentFailed, "the winner's prize failed");
        QCOMPARE(round.prize, pot * eth::Uint256(90) / eth::Uint256(100));
        QCOMPARE(round.winnerBalanceRise, round.prize);
    }

    std::fprintf(stderr,
                 "round figures (%s): %.1f s in all, %.2f s from the full basket to the winner shown, "
                 "notices %lld, hashes paid %lld, lost 0\nrequests by flow:\n%s\nUI stalls by screen:\n%s\n",
                 QTest::currentDataTag(), double(clock.elapsed()) / 1000.0,
                 report.value(QStringLiteral("phasesToWinnerMs")).toDouble() / 1000.0,
                 qlonglong(report.value(QStringLiteral("notices")).toArray().size()), qlonglong(round.paidHashes.size()),
                 qPrintable(requestsTable(report.value(QStringLiteral("requests")).toObject())),
                 qPrintable(stallsTable(report.value(QStringLiteral("stalls")).toArray())));
    const QJsonObject proxyCounts = test::rpcfaultCounts(devnet.url());
    const QJsonObject injected = proxyCounts.value(QStringLiteral("faults")).toObject();
    if (!plainNode)
        std::fprintf(stderr, "faults injected: %s\n", QJsonDocument(injected).toJson(QJsonDocument::Compact).constData());
    if (plainNode) {
        // The driver tries a payment and an entry again when a step fails: a plain round
        // that paid twice, entered twice or met a failure would still end with a winner.
        QCOMPARE(round.paidHashes.size(), qsizetype(1));
        QCOMPARE(audit.entriesOf(address), quint64(1));
        // The one message a plain round shows: the hash copied, as the driver copies it.
        const QStringList copied{QStringLiteral("Copiado al portapapeles"), QStringLiteral("Copied to clipboard")};
        for (const QJsonValue &notice : report.value(QStringLiteral("notices")).toArray())
            QVERIFY2(copied.contains(notice.toObject().value(QStringLiteral("bar")).toString()),
                     QJsonDocument(notice.toObject()).toJson(QJsonDocument::Compact).constData());
    } else {
        // A faulty or lying row that met no fault would pass as a plain one.
        int total = 0;
        for (auto it = injected.begin(); it != injected.end(); ++it)
            total += it.value().toInt();
        QVERIFY2(total > 0, "the proxy injected nothing");
    }
    if (publicNodes) {
        // The built-in endpoints serve no log and no log filter: every one asked was refused.
        const QJsonObject asked = proxyCounts.value(QStringLiteral("requests")).toObject();
        QCOMPARE(asked.value(QStringLiteral("eth_getLogs")).toInt(), injected.value(QStringLiteral("logs-limit")).toInt());
        QCOMPARE(asked.value(QStringLiteral("eth_newFilter")).toInt(),
                 injected.value(QStringLiteral("filters-limit")).toInt());
        QCOMPARE(asked.value(QStringLiteral("eth_getFilterLogs")).toInt(), 0);
    }
    if (publicNodes)
        reviewAfterRestart(devnet, service, home, round, address, totalRequests(devnet.url()), clock);
}

// The round's cost through the proxy so far: every call, and the most in any 5 minutes.
QPair<int, int> TestRound::totalRequests(const QUrl &proxy)
{
    const QJsonObject counts = test::rpcfaultCounts(proxy);
    int total = 0;
    const QJsonObject requests = counts.value(QStringLiteral("requests")).toObject();
    for (auto it = requests.begin(); it != requests.end(); ++it)
        total += it.value().toInt();
    return {total, counts.value(QStringLiteral("peak5m")).toInt()};
}

// The program started again over the same home and key chain after the round: the nest
// screen's line and "Mis sorteos" tell the round and its result, as the contract holds it.
void TestRound::reviewAfterRestart(DevnetProcess &devnet, const QString &service, const QTemporaryDir &home,
                                   const e2e::ChainAudit::Round &round, const QString &address, QPair<int, int> roundCost,
                                   const QElapsedTimer &clock)
{
    e2e::RoundOptions options = playerOptions(devnet, service, home.filePath(QStringLiteral("review-report.json")));
    options.play = e2e::Play::Review;
    QTemporaryDir output;
    keepWhenAsked(output);
    const PlayerRun run = runPlayer(options, home, output, 4min);
    QVERIFY2(run.ended, qPrintable(QStringLiteral("the restart took over four minutes\n") + lastLines(run.err, 100)));
    QVERIFY2(run.report.value(QStringLiteral("ok")).toBool(),
             qPrintable(run.report.value(QStringLiteral("failure")).toString() + QLatin1Char('\n') + lastLines(run.err, 200)));
    QCOMPARE(run.report.value(QStringLiteral("address")).toString(), address);

    const QString line = run.report.value(QStringLiteral("startupLine")).toString();
    const QString row = run.report.value(QStringLiteral("historyRow")).toString();
    const QString page = run.report.value(QStringLiteral("historyPage")).toString();
    const QString stake = yemaro::_formatearBnb(round.price);
    const bool won = round.winner.compare(address, Qt::CaseInsensitive) == 0;
    std::fprintf(stderr, "after the restart: line \"%s\"\nrow:\n%s\npage:\n%s\n", qPrintable(line), qPrintable(row),
                 qPrintable(page));
    QVERIFY2(line.contains(QLatin1String("Nido 1 - Canasta 1")), qPrintable(line));
    QVERIFY2(row.contains(QLatin1String("Nido 1")) && row.contains(QLatin1String("Canasta 1")), qPrintable(row));
    QVERIFY2(row.contains(stake), qPrintable(QStringLiteral("no stake %1 in the row").arg(stake)));
    if (won) {
        const QString prize = yemaro::_formatearBnb(round.prize);
        QVERIFY2(row.contains(prize) && line.contains(prize), qPrintable(QStringLiteral("no prize %1").arg(prize)));
    } else {
        QVERIFY2(row.contains(QString::number(round.winnerNumber)), qPrintable(QStringLiteral("no winning number in the row")));
    }
    const auto [total, peak] = roundCost;
    const auto [after, peakAfter] = totalRequests(devnet.url());
    std::fprintf(stderr,
                 "public nodes figures: the round %d requests (peak %d in 5 minutes, quota 10000), the restart and "
                 "\"Mis sorteos\" %d more (peak %d); %.1f s in all\nrequests by flow of the restart: %s\n",
                 total, peak, after - total, peakAfter, double(clock.elapsed()) / 1000.0,
                 QJsonDocument(run.report.value(QStringLiteral("requests")).toObject()).toJson(QJsonDocument::Compact).constData());
    QVERIFY2(peakAfter <= 1000, qPrintable(QStringLiteral("%1 requests in 5 minutes").arg(peakAfter)));
}

void TestRound::refusedPayment_data()
{
    QTest::addColumn<QString>("faults");
    // What the message bar says of the refusal, whole; the gas price it names is the node's.
    QTest::addColumn<QString>("refusal");
    // Nodes nothing may be signed through: one that asks for ten thousand times the gas
    // price, one that claims another chain (97: the BNB test network).
    QTest::newRow("overpriced gas")
        << QStringLiteral("gas-price-x=10000")
        << QStringLiteral("^El nodo RPC pide una comisión de red anormalmente alta \\(([0-9]+(?:\\.[0-9]+)?) gwei\\)\\. "
                          "Cambia de RPC e intenta de nuevo\\.$");
    QTest::newRow("another chain")
        << QStringLiteral("chain-id=97")
        << QStringLiteral("^") + QRegularExpression::escape(QStringLiteral("El nodo RPC en uso está en otra red (chain id 97, se "
                                                                           "esperaba %1). No se firmó nada. Cambia de RPC e intenta "
                                                                           "de nuevo.")
                                                                .arg(yemaro::build::chainId))
               + QStringLiteral("$");
}

// One attempt to pay nest 1 through a lying node: it ends with a message to the player,
// and no transaction reaches the node.
void TestRound::refusedPayment()
{
    QFETCH(QString, faults);
    QFETCH(QString, refusal);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    keepWhenAsked(home);
    const QString service = QStringLiteral("Yemaro_2_5 payment %1").arg(QCoreApplication::applicationPid());
    platform::KeychainSecureStore store(service);
    DevnetProcess devnet(QStringLiteral(YEMARO_DEVNET_BIN),
                         quickDevnet(service) << QStringLiteral("--faults") << faults << QStringLiteral("--fault-seed")
                                              << QStringLiteral("11"));
    QVERIFY2(!devnet.waitForReady().isEmpty(), qPrintable(devnet.log()));
    const QUrl anvil = nodeBehindProxy(devnet.log());
    QVERIFY2(anvil.isValid() && !anvil.isEmpty(), qPrintable(devnet.log()));

    e2e::RoundOptions options = playerOptions(devnet, service, home.filePath(QStringLiteral("payment-report.json")));
    options.play = e2e::Play::PaymentOnly;
    QTemporaryDir output;
    keepWhenAsked(output);
    const PlayerRun run = runPlayer(options, home, output, 4min);
    forgetWallet(store);
    QVERIFY2(run.ended, qPrintable(QStringLiteral("the payment attempt took over four minutes\n") + lastLines(run.err, 100)));
    QVERIFY2(run.reported && run.report.value(QStringLiteral("ok")).toBool(),
             qPrintable(run.report.value(QStringLiteral("failure")).toString() + QLatin1Char('\n') + lastLines(run.err, 200)));

    // Nothing sent: the proxy saw no transaction, and the player's account on the node
    // behind it made none.
    const QJsonObject counts = test::rpcfaultCounts(devnet.url());
    const QString address = run.report.value(QStringLiteral("address")).toString();
    QVERIFY(!address.isEmpty());
    eth::ChainClient node(anvil);
    const eth::Uint256 nonce = waitIn(node.getTransactionCount(address, QStringLiteral("latest")));
    const QJsonArray messages = run.report.value(QStringLiteral("paymentMessages")).toArray();
    const QString outcome = run.report.value(QStringLiteral("paymentOutcome")).toString();
    std::fprintf(stderr, "payment through \"%s\": %s, transactions sent %d, nonce %s, lies %s, messages %s\n",
                 qPrintable(faults), qPrintable(outcome),
                 counts.value(QStringLiteral("requests")).toObject().value(QStringLiteral("eth_sendRawTransaction")).toInt(),
                 nonce.str().c_str(),
                 QJsonDocument(counts.value(QStringLiteral("faults")).toObject()).toJson(QJsonDocument::Compact).constData(),
                 QJsonDocument(messages).toJson(QJsonDocument::Compact).constData());
    QVERIFY2(!counts.isEmpty(), "the proxy did not answer its counts");
    QCOMPARE(counts.value(QStringLiteral("requests")).toObject().value(QStringLiteral("eth_sendRawTransaction")).toInt(), 0);
    QCOMPARE(nonce, eth::Uint256(0));
    QCOMPARE(outcome, QStringLiteral("refused"));
    QVERIFY2(!messages.isEmpty(), "the player was told nothing");
    // The refusal itself, in the message bar, as the attempt's last word: not whatever else
    // was shown since the start.
    const QJsonObject last = messages.last().toObject();
    const QString shown = last.value(QStringLiteral("bar")).toString();
    QVERIFY2(last.contains(QStringLiteral("bar")),
             qPrintable(QStringLiteral("the last message was not the bar's: ") + QJsonDocument(last).toJson(QJsonDocument::Compact)));
    const QRegularExpressionMatch told = QRegularExpression(refusal).match(shown);
    QVERIFY2(told.hasMatch(), qPrintable(shown));
    if (told.lastCapturedIndex() >= 1)
        QVERIFY2(told.captured(1).toDouble() > double(yemaro::build::maxGasPriceGwei), qPrintable(shown));
}

// A draw followed again after the program was closed and started anew. The first run enters
// basket 1 of nest 1 and closes the window while the basket waits (no bots); the second, over
// the same home and key chain, finds the nest screen's start-up line, looks at the draw in
// "Mis sorteos" and comes back to the line, is led to the draw by its "Ver sorteo", and the
// test fills the basket once that incubator follows the draw.
void TestRound::resumed()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    keepWhenAsked(home);
    const QString service = QStringLiteral("Yemaro_2_5 resumed %1").arg(QCoreApplication::applicationPid());
    platform::KeychainSecureStore store(service);
    const auto forget = qScopeGuard([&store] { forgetWallet(store); });
    DevnetProcess devnet(QStringLiteral(YEMARO_DEVNET_BIN),
                         quickDevnet(service) << QStringLiteral("--faults") << QStringLiteral("none") << QStringLiteral("--no-bots"));
    const QString game = devnet.waitForReady();
    QVERIFY2(!game.isEmpty(), qPrintable(devnet.log()));
    const QUrl anvil = nodeBehindProxy(devnet.log());
    QVERIFY2(anvil.isValid() && !anvil.isEmpty(), qPrintable(devnet.log()));

    QElapsedTimer clock;
    clock.start();
    e2e::RoundOptions options = playerOptions(devnet, service, home.filePath(QStringLiteral("entered-report.json")));
    options.play = e2e::Play::UntilIncubator;
    QTemporaryDir firstOutput;
    keepWhenAsked(firstOutput);
    const PlayerRun first = runPlayer(options, home, firstOutput, 4min);
    QVERIFY2(first.ended, qPrintable(QStringLiteral("the entry took over four minutes\n") + lastLines(first.err, 100)));
    QVERIFY2(first.report.value(QStringLiteral("ok")).toBool(),
             qPrintable(first.report.value(QStringLiteral("failure")).toString() + QLatin1Char('\n') + lastLines(first.err, 200)));
    QCOMPARE(first.exitStatus, QProcess::NormalExit);
    QCOMPARE(first.exitCode, 0);
    const double firstSeconds = double(clock.elapsed()) / 1000.0;

    options.play = e2e::Play::Resume;
    options.reportPath = home.filePath(QStringLiteral("resumed-report.json"));
    QTemporaryDir secondOutput;
    keepWhenAsked(secondOutput);
    std::optional<QString> fillFailure;
    const PlayerRun second = runPlayer(options, home, secondOutput, 5min, [&](const QJsonObject &report) {
        if (!fillFailure && report.value(QStringLiteral("waitingForBasket")).toBool())
            fillFailure = fillTheBasket(anvil, game);
    });
    const QString devnetLog = keptDevnetLog(devnet, secondOutput);
    QVERIFY2(second.ended, qPrintable(QStringLiteral("the resumed draw took over five minutes\n") + lastLines(second.err, 100)));

    // Neither run may have left the secrets anywhere but in the key chain.
    const auto words = waitIn(store.read(QStringLiteral("mnemonic")));
    const auto privateKey = waitIn(store.read(QStringLiteral("privateKey")));
    QVERIFY2(words && privateKey, "the runs left no wallet in the key chain");
    const auto findings = leakedSecrets(*words, *privateKey,
                                        {{QStringLiteral("first run, "), &first}, {QStringLiteral("second run, "), &second}},
                                        devnetLog, home.path());
    QVERIFY2(findings.isEmpty(), qPrintable(SecretScanner::describe(findings)));

    QVERIFY2(fillFailure.has_value(), qPrintable(QStringLiteral("the second run never followed the draw\n")
                                                 + second.report.value(QStringLiteral("failure")).toString()
                                                 + QLatin1Char('\n') + lastLines(second.err, 200)));
    QVERIFY2(fillFailure->isEmpty(), qPrintable(QStringLiteral("the basket could not be filled: ") + *fillFailure));
    QVERIFY2(second.report.value(QStringLiteral("ok")).toBool(),
             qPrintable(second.report.value(QStringLiteral("failure")).toString() + QLatin1Char('\n') + lastLines(second.err, 200)));
    QCOMPARE(second.exitCode, 0);

    // Both runs showed the one entry the chain holds, and the second its draw's outcome.
    const QString address = first.report.value(QStringLiteral("address")).toString();
    const e2e::ChainAudit::Round round = e2e::ChainAudit(anvil).roundOf(address, 1, 1);
    QVERIFY2(round.error.isEmpty(), qPrintable(round.error));
    QCOMPARE(second.report.value(QStringLiteral("address")).toString(), address);
    const QString drawLine = QStringLiteral("Tienes un sorteo en curso: Nido 1 - Canasta 1");
    QCOMPARE(second.report.value(QStringLiteral("drawInProgress")).toString(), drawLine);
    // "Mis sorteos" listed the entry with the player's number, and "Volver" found the line
    // where it was.
    const QString historyRow = second.report.value(QStringLiteral("historyRowInProgress")).toString();
    QVERIFY2(historyRow.contains(QLatin1String("Nido 1 - Canasta 1"))
                 && historyRow.contains(QStringLiteral("Tu número: %1").arg(round.playerNumber)),
             qPrintable(historyRow));
    QCOMPARE(second.report.value(QStringLiteral("drawInProgressAfterHistory")).toString(), drawLine);
    QCOMPARE(round.players.size(), qsizetype(yemaro::IncubadoraState::kPlazas));
    for (const PlayerRun *run : {&first, &second}) {
        QCOMPARE(run->report.value(QStringLiteral("round")).toInteger(), qint64(round.id));
        QCOMPARE(run->report.value(QStringLiteral("myNumber")).toInteger(), qint64(round.playerNumber));
    }
    QCOMPARE(second.report.value(QStringLiteral("winner")).toString().toLower(), round.winner.toLower());
    QCOMPARE(second.report.value(QStringLiteral("winnerNumber")).toInteger(), qint64(round.winnerNumber));
    QCOMPARE(second.report.value(QStringLiteral("freshNestAddress")).toString(), address);

    std::fprintf(stderr,
                 "round figures (resumed): %.1f s in all, %.1f s to the closed window, %.2f s from the full basket to "
                 "the winner shown\nrequests by flow of the second run: %s\n",
                 double(clock.elapsed()) / 1000.0, firstSeconds,
                 second.report.value(QStringLiteral("phasesToWinnerMs")).toDouble() / 1000.0,
                 QJsonDocument(second.report.value(QStringLiteral("requests")).toObject()).toJson(QJsonDocument::Compact).constData());
}

namespace {

// The settling run's word that its nest screen has compared the key chain with the contract.
const QByteArray kReconciledMark = QByteArrayLiteral("hashes reconciled with the contract");

// How long a restarted program may take to settle before the test looks no more.
constexpr std::chrono::seconds kSettleLimit{60};

// "Pagar", "Reembolsar" or "Retirar" presses (`step`) a run noted, killed or not.
int pressesOf(const QByteArray &err, const char *step)
{
    const QRegularExpression pressed(QStringLiteral("^round +[0-9.]+s: %1$").arg(QLatin1String(step)),
                                     QRegularExpression::MultilineOption);
    int presses = 0;
    for (auto matches = pressed.globalMatch(QString::fromUtf8(err)); matches.hasNext(); matches.next())
        ++presses;
    return presses;
}

int pagarPresses(const QByteArray &err)
{
    return pressesOf(err, e2e::pagarPressedStep);
}

bool refundWindow(e2e::KillWindow window)
{
    return window == e2e::KillWindow::RefundBeforeSend || window == e2e::KillWindow::RefundSendToReceipt;
}

bool withdrawalWindow(e2e::KillWindow window)
{
    return window == e2e::KillWindow::WithdrawalBeforeSend || window == e2e::KillWindow::WithdrawalSendToReceipt;
}

// Where the player's credit on the contract does not add up: a hash refunded twice, or for
// another amount than it paid, or not held refunded; a withdrawal of another amount than the
// credit it emptied, or that did not reach the player's balance whole (less its fee); a
// pending credit other than the refunds less the withdrawals.
QStringList creditProblems(const e2e::ChainAudit::Credit &credit, const QList<e2e::HashLedger::Paid> &onChain)
{
    QStringList problems;
    QMap<QString, const e2e::HashLedger::Paid *> paid;
    for (const e2e::HashLedger::Paid &hash : onChain)
        paid.insert(hash.hash, &hash);
    QSet<QString> refunded;
    eth::Uint256 credited = 0;
    for (const auto &refund : credit.refunds) {
        credited += refund.amount;
        if (refunded.contains(refund.hash))
            problems << QStringLiteral("hash %1 refunded twice").arg(refund.hash);
        refunded.insert(refund.hash);
        const e2e::HashLedger::Paid *hash = paid.value(refund.hash);
        if (!hash || hash->state != e2e::HashLedger::Refunded || hash->amount != refund.amount)
            problems << QStringLiteral("hash %1 refunded %2 wei, not what it paid or not held refunded")
                            .arg(refund.hash, QString::fromStdString(refund.amount.str()));
    }
    eth::Uint256 withdrawn = 0;
    for (const auto &withdrawal : credit.withdrawals) {
        withdrawn += withdrawal.amount;
        if (withdrawal.amount != withdrawal.creditBefore)
            problems << QStringLiteral("withdrawal %1 sent %2 wei of a credit of %3")
                            .arg(withdrawal.transaction, QString::fromStdString(withdrawal.amount.str()),
                                 QString::fromStdString(withdrawal.creditBefore.str()));
        if (withdrawal.balanceAfter + withdrawal.fee != withdrawal.balanceBefore + withdrawal.amount)
            problems << QStringLiteral("withdrawal %1 did not reach the player's balance whole").arg(withdrawal.transaction);
    }
    if (credited < withdrawn || credit.pending != credited - withdrawn)
        problems << QStringLiteral("pending %1 wei, refunded %2, withdrawn %3")
                        .arg(QString::fromStdString(credit.pending.str()), QString::fromStdString(credited.str()),
                             QString::fromStdString(withdrawn.str()));
    return problems;
}

QString marksText(const QList<QPair<QString, qint64>> &marks)
{
    QStringList texts;
    for (const auto &[mark, atMs] : marks)
        texts << QStringLiteral("%1 at %2 ms").arg(mark).arg(atMs);
    return texts.join(QStringLiteral(", "));
}

} // namespace

// The program killed at seeded moments of a payment, a basket entry, a hash's refund from "Mis
// sorteos" or the withdrawal of the pending balance, and started again over the same home and
// key chain each time. A kill after the moment the hash is stored finds it in the key chain
// already, before any restart; only a kill before it may leave the hash to
// the restart's restore from the contract, and the figures say how many did. Once the nest
// screen has settled, every hash the contract lists for the wallet is where its state puts
// it in the key chain, no "Pagar" was paid twice, the wallet loads, and its secrets are
// nowhere else. A refund or a withdrawal moves the money once or not at all: no call is sent
// more often than it was confirmed, the account sends nothing more, and the contract's credit
// adds up to the refunds less the withdrawals; a withdrawal killed before its receipt that moved
// nothing is done again after the restart, and leaves nothing pending. A kill counts only
// where it landed in the moment it was planned for.
// YEMARO_KILLS kills (8 unless set: each moment once); YEMARO_KILL_SEED repeats a run's
// windows and delays (tools/killtest runs many with seeds of its own).
void TestRound::killed()
{
    const int kills = qEnvironmentVariableIsEmpty("YEMARO_KILLS") ? int(e2e::KillPlan::windows.size())
                                                                  : qEnvironmentVariableIntValue("YEMARO_KILLS");
    // Fixed, so that a failure is the same kills again; the first kills meet every moment.
    const quint32 seed = qEnvironmentVariableIsEmpty("YEMARO_KILL_SEED") ? 20270104u
                                                                          : qEnvironmentVariable("YEMARO_KILL_SEED").toUInt();
    std::fprintf(stderr, "kill seed %u (YEMARO_KILL_SEED=%u YEMARO_KILLS=%d repeats these kills)\n", seed, seed, kills);
    QVERIFY(kills > 0);

    QTemporaryDir home;
    QVERIFY(home.isValid());
    keepWhenAsked(home);
    const QString service = QStringLiteral("Yemaro_2_5 killed %1").arg(QCoreApplication::applicationPid());
    platform::KeychainSecureStore store(service);
    const auto forget = qScopeGuard([&store] { forgetWallet(store); });
    DevnetProcess devnet(QStringLiteral(YEMARO_DEVNET_BIN),
                         quickDevnet(service, QStringLiteral("0.45")) << QStringLiteral("--faults") << QStringLiteral("none"));
    const QString game = devnet.waitForReady();
    QVERIFY2(!game.isEmpty(), qPrintable(devnet.log()));
    const QUrl anvil = nodeBehindProxy(devnet.log());
    QVERIFY2(anvil.isValid() && !anvil.isEmpty(), qPrintable(devnet.log()));

    e2e::KillPlan plan(seed);
    e2e::HashLedger ledger(anvil);
    QElapsedTimer clock;
    clock.start();
    QMap<QString, int> moments;
    QSet<QString> lost;
    QSet<QString> stale;
    int landed = 0;
    int missed = 0;
    int leftToRestore = 0;
    int presses = 0;
    int entries = 0;
    int doublePayments = 0;
    int refundPresses = 0;
    int withdrawalPresses = 0;
    int doubleRefunds = 0;
    int doubleWithdrawals = 0;
    qint64 extraTransactions = 0;
    QSet<QString> moneyProblems; // each once, however many runs find it again
    // Hashes listed and payments, refunds and withdrawals sent before the run at hand: each
    // run, with the restart after it, may add no more of any than its own presses.
    int listedBefore = 0;
    int sentBefore = 0;
    int refundsSentBefore = 0;
    int withdrawalsSentBefore = 0;
    e2e::ChainAudit audit(anvil);
    // One line for tools/killtest, however the run ends.
    const auto summary = qScopeGuard([&] {
        QStringList counts;
        for (const QString &landing : e2e::KillPlan::landings())
            counts << QStringLiteral("%1:%2").arg(landing).arg(moments.value(landing));
        std::fprintf(stderr,
                     "kill result: seed=%u kills=%d moments=%s missed=%d left-to-restore=%d hashes-lost=%lld "
                     "hashes-stale=%lld double-payments=%d pagar-presses=%d double-refunds=%d "
                     "double-withdrawals=%d extra-transactions=%lld reembolsar-presses=%d retirar-presses=%d "
                     "credit-problems=%lld seconds=%.1f\n",
                     seed, landed, qPrintable(counts.join(QLatin1Char(','))), missed, leftToRestore,
                     qlonglong(lost.size()), qlonglong(stale.size()), doublePayments, presses, doubleRefunds,
                     doubleWithdrawals, qlonglong(extraTransactions), refundPresses, withdrawalPresses, qlonglong(moneyProblems.size()),
                     double(clock.elapsed()) / 1000.0);
    });

    QString address;
    std::optional<QString> words;
    std::optional<QString> privateKey;
    for (int attempt = 1; landed < kills; ++attempt) {
        // The key chain's write takes a few milliseconds: a kill aimed between the receipt and
        // the write lands after it now and then, and is tried again.
        QVERIFY2(attempt <= 5 * kills, "too many runs ended before their kill, or killed outside its moment");
        const e2e::KillWindow window = plan.window(landed);
        const std::chrono::milliseconds delay = plan.delay(window);
        const std::chrono::milliseconds usualLength = plan.usualLength(window);
        e2e::RoundOptions options =
            playerOptions(devnet, service, home.filePath(QStringLiteral("kill-%1-report.json").arg(attempt)));
        options.countRequests = false;
        options.play = refundWindow(window)       ? e2e::Play::Refund
                       : withdrawalWindow(window) ? e2e::Play::Withdraw
                                                  : e2e::Play::Entry;
        // A payment's windows need a payment: a kept hash is entered only on the way to an
        // entry's. Entries take the baskets in turn, so that each finds its round open.
        options.payAnew = window != e2e::KillWindow::BasketEntry;
        if (options.play == e2e::Play::Entry && !options.payAnew) {
            options.basket = entries++ % yemaro::baskets::canastasPorNido + 1;
            // Once the wallet has played every basket, none lets it open a new round: another
            // player goes first, as on the chain someone always does.
            if (entries > yemaro::baskets::canastasPorNido) {
                try {
                    test::enterAsPlayer(anvil, game, devnet::GamePlayer::fromLabel(QStringLiteral("kill opener %1").arg(entries)),
                                        1, quint64(options.basket));
                } catch (const std::exception &error) {
                    std::fprintf(stderr, "kill: the opener of basket %d did not enter: %s\n", options.basket, error.what());
                }
            }
        }
        // The player's credit and hashes as the run finds them; nothing before the first run's wallet.
        const e2e::ChainAudit::Credit creditBefore = address.isEmpty() ? e2e::ChainAudit::Credit() : audit.creditOf(address);
        const QList<e2e::HashLedger::Paid> hashesBefore = address.isEmpty() ? QList<e2e::HashLedger::Paid>() : ledger.hashesOf(address);
        QVERIFY2(creditBefore.error.isEmpty(), qPrintable(creditBefore.error));
        QTemporaryDir output;
        keepWhenAsked(output);
        e2e::KillSwitch killSwitch(output.filePath(QStringLiteral("stderr.txt")), e2e::KillPlan::openingMark(window), delay);
        const PlayerRun run = runPlayer(options, home, output, 3min, {},
                                        [&killSwitch](QProcess &player) { killSwitch.arm(player.processId()); });
        killSwitch.disarm();
        plan.observe(killSwitch.marksSeen());
        int pressedNow = pagarPresses(run.err);
        int refundsPressedNow = pressesOf(run.err, e2e::reembolsarPressedStep);
        int withdrawalsPressedNow = pressesOf(run.err, e2e::retirarPressedStep);
        const bool killedNow = killSwitch.fired() && run.exitStatus == QProcess::CrashExit;
        const QString landing = killedNow ? e2e::KillPlan::landedIn(run.err) : QStringLiteral("not killed");
        if (!killedNow) {
            // The window passed unseen, or quicker than the delay: the run must then have
            // ended as a player's run ends.
            QVERIFY2(run.ended && run.report.value(QStringLiteral("ok")).toBool(),
                     qPrintable(QStringLiteral("run %1 was neither killed nor ended well: %2\n%3")
                                    .arg(attempt)
                                    .arg(run.report.value(QStringLiteral("failure")).toString(), lastLines(run.err, 200))));
        }

        // "Mis sorteos" offers to refund only what the contract still holds unused.
        for (const QJsonValue &shown : run.report.value(QStringLiteral("unusedShown")).toArray()) {
            const auto paid = std::find_if(hashesBefore.begin(), hashesBefore.end(),
                                           [&](const e2e::HashLedger::Paid &hash) { return hash.hash == shown.toString(); });
            QVERIFY2(paid != hashesBefore.end() && paid->state == e2e::HashLedger::Unused,
                     qPrintable(QStringLiteral("run %1 was offered hash %2, not unused on the contract").arg(attempt).arg(shown.toString())));
        }
        if (address.isEmpty()) {
            address = waitIn(store.read(QStringLiteral("publicAddress"))).value_or(QString());
            words = waitIn(store.read(QStringLiteral("mnemonic")));
            privateKey = waitIn(store.read(QStringLiteral("privateKey")));
            QVERIFY2(!address.isEmpty() && words && privateKey, "the first run left no wallet in the key chain");
        }
        // Whatever the killed run sent is final (or dropped) before the program starts again:
        // the program settles its hashes by the finalized block, and a use or payment mined
        // after it is for a later start to find.
        QElapsedTimer finality;
        finality.start();
        while (ledger.notFinalOf(address) > 0 && finality.elapsed() < 15000)
            QTest::qWait(200);
        // Before any restart: what the killed run itself left in the key chain. From the
        // stored hash on, nothing may be missing; before it, the restart's restore from the
        // contract has to bring the hash back.
        const bool planned = killedNow && landing == e2e::KillPlan::name(window);
        int leftNow = 0;
        if (killedNow) {
            const e2e::HashLedger::Comparison beforeRestart = e2e::HashLedger::compare(
                ledger.hashesOf(address), waitIn(store.read(yemaro::wallet::paymentHashesKey)).value_or(QString()),
                waitIn(store.read(QStringLiteral("paymentHashesArchive"))).value_or(QString()));
            const bool stored = landing == QLatin1String("after-payment") || landing == QLatin1String("basket-entry");
            QVERIFY2(!stored || beforeRestart.lost.isEmpty(),
                     qPrintable(QStringLiteral("run %1, killed %2 after the hash was stored, left it out of the key chain: %3")
                                    .arg(attempt)
                                    .arg(landing, beforeRestart.lost.join(QLatin1Char(' ')))));
            leftNow = int(beforeRestart.lost.size());
        }

        e2e::RoundOptions settling = playerOptions(devnet, service, home.filePath(QStringLiteral("settle-%1-report.json").arg(attempt)));
        settling.countRequests = false;
        settling.play = e2e::Play::Settle;
        const QString closing = settling.reportPath + QStringLiteral(".close");
        QTemporaryDir settleOutput;
        keepWhenAsked(settleOutput);
        QList<e2e::HashLedger::Paid> onChain;
        e2e::HashLedger::Comparison comparison;
        bool reconciled = false;
        QElapsedTimer settleClock;
        settleClock.start();
        qint64 lookedAt = -1000;
        qint64 settledAt = -1;
        const auto look = [&] {
            onChain = ledger.hashesOf(address);
            comparison = e2e::HashLedger::compare(onChain, waitIn(store.read(yemaro::wallet::paymentHashesKey)).value_or(QString()),
                                                  waitIn(store.read(QStringLiteral("paymentHashesArchive"))).value_or(QString()));
        };
        const PlayerRun settled = runPlayer(settling, home, settleOutput, 2min, [&](const QJsonObject &report) {
            if (QFile::exists(closing) || settleClock.elapsed() - lookedAt < 1000)
                return;
            lookedAt = settleClock.elapsed();
            reconciled = reconciled || readAll(settleOutput.filePath(QStringLiteral("stderr.txt"))).contains(kReconciledMark);
            if (!report.contains(QStringLiteral("address")))
                return;   // not on the nest screen yet
            look();
            const bool done = reconciled && comparison.holds();
            if (done || settleClock.elapsed() > std::chrono::milliseconds(kSettleLimit).count()) {
                settledAt = done ? settleClock.elapsed() : -1;
                if (QFile file(closing); !file.open(QIODevice::WriteOnly))
                    std::fprintf(stderr, "the settling run could not be asked to close\n");
            }
        });
        QVERIFY2(settled.ended && settled.report.value(QStringLiteral("ok")).toBool(),
                 qPrintable(QStringLiteral("the program did not settle after run %1: %2\n%3")
                                .arg(attempt)
                                .arg(settled.report.value(QStringLiteral("failure")).toString(), lastLines(settled.err, 200))));
        QCOMPARE(settled.report.value(QStringLiteral("address")).toString().toLower(), address.toLower());
        // What the key chain holds once the program is closed again.
        look();
        for (const QString &hash : comparison.lost)
            lost.insert(hash);
        for (const QString &hash : comparison.stale)
            stale.insert(hash);
        e2e::ChainAudit::Credit credit = audit.creditOf(address);
        QVERIFY2(credit.error.isEmpty(), qPrintable(credit.error));
        const qsizetype refundedByRun = credit.refunds.size() - creditBefore.refunds.size();
        if (killedNow && landing == e2e::KillPlan::name(e2e::KillWindow::RefundBeforeSend))
            QVERIFY2(refundedByRun == 0, qPrintable(QStringLiteral("run %1, killed before its refund was sent, refunded").arg(attempt)));
        // A withdrawal the kill left undone is done again after the restart, as the player would:
        // it goes through, once, and nothing is left pending.
        std::optional<PlayerRun> again;
        if (killedNow && withdrawalWindow(window)) {
            qsizetype withdrawnByRun = credit.withdrawals.size() - creditBefore.withdrawals.size();
            if (landing == e2e::KillPlan::name(e2e::KillWindow::WithdrawalBeforeSend))
                QVERIFY2(withdrawnByRun == 0,
                         qPrintable(QStringLiteral("run %1, killed before its withdrawal was sent, withdrew").arg(attempt)));
            if (withdrawnByRun == 0) {
                QVERIFY2(credit.pending > 0, qPrintable(QStringLiteral("run %1 left no credit and withdrew none").arg(attempt)));
                e2e::RoundOptions redo =
                    playerOptions(devnet, service, home.filePath(QStringLiteral("withdraw-again-%1-report.json").arg(attempt)));
                redo.countRequests = false;
                redo.play = e2e::Play::Withdraw;
                QTemporaryDir againOutput;
                keepWhenAsked(againOutput);
                again = runPlayer(redo, home, againOutput, 2min);
                QVERIFY2(again->ended && again->report.value(QStringLiteral("ok")).toBool(),
                         qPrintable(QStringLiteral("the withdrawal after run %1 did not end: %2\n%3")
                                        .arg(attempt)
                                        .arg(again->report.value(QStringLiteral("failure")).toString(), lastLines(again->err, 200))));
                QCOMPARE(again->report.value(QStringLiteral("withdrawalOutcome")).toString(), QString::fromLatin1(e2e::withdrawalDoneTitle));
                QCOMPARE(again->report.value(QStringLiteral("creditShownAfter")).toBool(), false);
                pressedNow += pagarPresses(again->err);
                refundsPressedNow += pressesOf(again->err, e2e::reembolsarPressedStep);
                withdrawalsPressedNow += pressesOf(again->err, e2e::retirarPressedStep);
                credit = audit.creditOf(address);
                QVERIFY2(credit.error.isEmpty(), qPrintable(credit.error));
                withdrawnByRun = credit.withdrawals.size() - creditBefore.withdrawals.size();
                QCOMPARE(withdrawnByRun, qsizetype(1));
            }
            QVERIFY2(credit.pending == 0,
                     qPrintable(QStringLiteral("%1 wei still pending after the withdrawal of run %2")
                                    .arg(QString::fromStdString(credit.pending.str()))
                                    .arg(attempt)));
        }
        for (const QString &problem : creditProblems(credit, onChain))
            moneyProblems.insert(problem);
        // A refund's or a withdrawal's run sends nothing but what its player confirmed.
        if (options.play != e2e::Play::Entry) {
            const qint64 sentByRun = qint64(credit.nonce) - qint64(creditBefore.nonce);
            extraTransactions += std::max<qint64>(0, sentByRun - (pressedNow + refundsPressedNow + withdrawalsPressedNow));
        }
        presses += pressedNow;
        refundPresses += refundsPressedNow;
        withdrawalPresses += withdrawalsPressedNow;
        const int listed = int(onChain.size());
        const int sent = ledger.paymentsSentBy(address);
        doublePayments += std::max({0, listed - listedBefore - pressedNow, sent - sentBefore - pressedNow});
        listedBefore = listed;
        sentBefore = sent;
        const int refundsSent = ledger.callsSentBy(address, QStringLiteral("reembolsarHash"));
        const int withdrawalsSent = ledger.callsSentBy(address, QStringLiteral("retirar"));
        doubleRefunds += std::max(0, refundsSent - refundsSentBefore - refundsPressedNow);
        doubleWithdrawals += std::max(0, withdrawalsSent - withdrawalsSentBefore - withdrawalsPressedNow);
        refundsSentBefore = refundsSent;
        withdrawalsSentBefore = withdrawalsSent;
        int unused = 0;
        for (const auto &paid : onChain)
            unused += paid.state == e2e::HashLedger::Unused ? 1 : 0;
        if (planned) {
            ++landed;
            ++moments[landing];
            leftToRestore += leftNow;
        } else if (killedNow) {
            ++missed;
        }
        std::fprintf(stderr,
                     "kill %d/%d (run %d): window %s + %lld ms (usually %lld ms long), landed %s%s%s; left to the "
                     "restore %d; marks: %s; settled in %s; hashes on the contract %d (%d unused), Pagar presses %d, "
                     "pagarEntrada sent %d, reembolsarHash sent %d, retirar sent %d%s, credit %s wei%s\n",
                     landed, kills, attempt, qPrintable(e2e::KillPlan::name(window)), qlonglong(delay.count()),
                     qlonglong(usualLength.count()),
                     qPrintable(landing), killedNow && !planned ? " (not its moment: not counted)" : "",
                     killedNow ? qPrintable(QStringLiteral(" at %1 ms").arg(killSwitch.firedAtMs())) : "",
                     leftNow, qPrintable(marksText(killSwitch.marksSeen())),
                     settledAt < 0 ? "(not settled)" : qPrintable(QStringLiteral("%1 s").arg(double(settledAt) / 1000.0, 0, 'f', 1)),
                     listed, unused, presses, sent, refundsSent, withdrawalsSent,
                     again ? " (the withdrawal done again after the restart)" : "", credit.pending.str().c_str(),
                     comparison.holds() ? "" : qPrintable(QStringLiteral("; ") + comparison.describe()));
        QVERIFY2(reconciled, qPrintable(QStringLiteral("the nest screen never said \"%1\" after run %2\n%3")
                                            .arg(QString::fromLatin1(kReconciledMark))
                                            .arg(attempt)
                                            .arg(lastLines(settled.err, 100))));

        const auto findings = leakedSecrets(*words, *privateKey,
                                            {{QStringLiteral("run %1, ").arg(attempt), &run},
                                             {QStringLiteral("settling run %1, ").arg(attempt), &settled}},
                                            QString(), home.path());
        QVERIFY2(findings.isEmpty(), qPrintable(SecretScanner::describe(findings)));
        if (again) {
            const auto againFindings =
                leakedSecrets(*words, *privateKey, {{QStringLiteral("withdrawal again after run %1, ").arg(attempt), &*again}},
                              QString(), home.path());
            QVERIFY2(againFindings.isEmpty(), qPrintable(SecretScanner::describe(againFindings)));
        }
    }

    const auto findings = leakedSecrets(*words, *privateKey, {}, devnet.log(), home.path());
    QVERIFY2(findings.isEmpty(), qPrintable(SecretScanner::describe(findings)));
    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("hashes lost: ") + QStringList(lost.values()).join(QLatin1Char(' '))));
    QVERIFY2(stale.isEmpty(), qPrintable(QStringLiteral("spent hashes still kept live or not archived: ")
                                         + QStringList(stale.values()).join(QLatin1Char(' '))));
    QVERIFY2(doublePayments == 0, qPrintable(QStringLiteral("%1 payments more than \"Pagar\" presses").arg(doublePayments)));
    QVERIFY2(doubleRefunds == 0, qPrintable(QStringLiteral("%1 refunds sent more than \"Reembolsar\" presses").arg(doubleRefunds)));
    QVERIFY2(doubleWithdrawals == 0,
             qPrintable(QStringLiteral("%1 withdrawals sent more than \"Retirar\" presses").arg(doubleWithdrawals)));
    QVERIFY2(extraTransactions == 0,
             qPrintable(QStringLiteral("%1 transactions sent by refund or withdrawal runs beyond their presses").arg(extraTransactions)));
    QVERIFY2(moneyProblems.isEmpty(), qPrintable(QStringList(moneyProblems.values()).join(QStringLiteral("; "))));
    // The default kills meet every moment once.
    if (kills >= e2e::KillPlan::windows.size()) {
        for (const e2e::KillWindow window : e2e::KillPlan::windows)
            QVERIFY2(moments.value(e2e::KillPlan::name(window)) > 0, qPrintable(e2e::KillPlan::name(window)));
    }
}

namespace {

// Worst lateness the window's frame timer may meet while the program starts up.
constexpr double kLongestStallMs = 1000.0;

// Whom ganadorDeRonda names before a draw.
const QString kNoOne = QStringLiteral("0x0000000000000000000000000000000000000000");

// The lie that has "Mis sorteos" show an open round drawn and paid to someone else.
const QString kFalseWinner = QStringLiteral("false-winner");

// The live hashes of the key chain's "paymentHashes", lower case and sorted, whatever nest.
QStringList liveHashes(const QString &stored)
{
    QStringList hashes;
    for (const auto &[nest, list] : yemaro::wallet::parsePaymentHashes(stored).value_or(yemaro::wallet::PaymentHashes()))
        for (const QString &hash : list)
            hashes << hash.toLower();
    hashes.sort();
    return hashes;
}

QStringList unusedOf(const QList<e2e::HashLedger::Paid> &onChain)
{
    QStringList hashes;
    for (const e2e::HashLedger::Paid &paid : onChain) {
        if (paid.state == e2e::HashLedger::Unused)
            hashes << paid.hash;
    }
    hashes.sort();
    return hashes;
}

// The worst lateness of the window's frame timer over a run, in ms, from its report.
double longestStallMs(const QJsonObject &report)
{
    double longest = 0;
    for (const QJsonValue &screen : report.value(QStringLiteral("stalls")).toArray())
        longest = std::max(longest, screen.toObject().value(QStringLiteral("longestMs")).toDouble());
    return longest;
}

// The rows of "Mis sorteos" the contract makes for the player: each round of its index, in
// progress or not, and whom it holds drawn. The same keys as the driver's rows, in its order
// (newest first).
QList<QStringList> contractsRows(const QList<e2e::ChainAudit::Entered> &rounds)
{
    QList<QStringList> rows;
    for (const e2e::ChainAudit::Entered &entered : rounds) {
        const auto state = yemaro::game::estadoRondaDe(eth::Uint256(entered.state));
        const bool over = state && yemaro::game::rondaTerminada(*state);
        rows.prepend({QString::number(entered.round), over ? QStringLiteral("ended") : QStringLiteral("in progress"),
                      entered.winner == kNoOne ? QString() : entered.winner});
    }
    return rows;
}

QList<QStringList> shownRows(const QJsonArray &rows)
{
    QList<QStringList> shown;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        const QString winner = row.value(QStringLiteral("ganador")).toString();
        shown.append({row.value(QStringLiteral("ronda")).toString(),
                      row.value(QStringLiteral("enCurso")).toBool() ? QStringLiteral("in progress") : QStringLiteral("ended"),
                      winner == kNoOne ? QString() : winner});
    }
    return shown;
}

QString rowsText(const QList<QStringList> &rows)
{
    QStringList lines;
    for (const QStringList &row : rows)
        lines << row.join(QLatin1Char(' '));
    return lines.join(QStringLiteral("; "));
}

// The devnet with no bots and the endpoint in use telling `lies`, the others honest; the
// game's address, empty when it did not come up.
QStringList liarDevnet(const QString &service, const QString &lies)
{
    return quickDevnet(service, QStringLiteral("0.45"))
           << QStringLiteral("--no-bots") << QStringLiteral("--faults") << QStringLiteral("none")
           << QStringLiteral("--faults-on") << kSelectedEndpoint + QLatin1Char('=') + lies << QStringLiteral("--fault-seed")
           << QStringLiteral("11");
}

// How many of `kind` the proxy told, at any address.
int told(const QUrl &proxy, const QString &kind)
{
    return test::rpcfaultCounts(proxy).value(QStringLiteral("faults")).toObject().value(kind).toInt();
}

} // namespace

void TestRound::startupThroughLies_data()
{
    QTest::addColumn<QString>("lies");
    // The endpoint in use adds one unused hash to the wallet's list, or lists hashes without
    // end under a total of 10^12.
    QTest::newRow("fake hashes") << QStringLiteral("fake-hashes");
    QTest::newRow("endless pages") << QStringLiteral("endless-pages");
}

// A start over a wallet whose hashes are on the contract and not in the key chain, with the
// endpoint in use lying about the wallet's hashes and the others honest: once the start's
// reconciliation with the contract is done, the key chain holds exactly the contract's
// unused hashes, and the window's frame timer was never a second late meanwhile.
void TestRound::startupThroughLies()
{
    QFETCH(QString, lies);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    keepWhenAsked(home);
    const QString service = QStringLiteral("Yemaro_2_5 startup %1").arg(QCoreApplication::applicationPid());
    platform::KeychainSecureStore store(service);
    const auto forget = qScopeGuard([&store] { forgetWallet(store); });
    DevnetProcess devnet(QStringLiteral(YEMARO_DEVNET_BIN), liarDevnet(service, lies));
    const QString game = devnet.waitForReady();
    QVERIFY2(!game.isEmpty(), qPrintable(devnet.log()));
    const QUrl anvil = nodeBehindProxy(devnet.log());
    QVERIFY2(anvil.isValid() && !anvil.isEmpty(), qPrintable(devnet.log()));
    QElapsedTimer clock;
    clock.start();

    // Three payments, one of them spent on an entry, all of them final before the start.
    QString words;
    QString privateKey;
    const devnet::GamePlayer player = keptWallet(store, &words, &privateKey);
    try {
        eth::ChainClient node(anvil);
        devnet::GameTransactions tx(&node, devnet::gameContract(game), {50ms, 60s});
        waitIn(devnet::FundingWatcher::addBalance(&node, player.address(), devnet::FundingWatcher::bnbToWei(1)));
        const QByteArray spent = test::waitFor(tx.pay(player, 1));
        test::waitFor(tx.pay(player, 1));
        test::waitFor(tx.pay(player, 2));
        test::waitFor(tx.enter(player, spent, 1, 1));
    } catch (const std::exception &error) {
        QFAIL(qPrintable(QStringLiteral("the wallet's payments did not go through: ") + QString::fromUtf8(error.what())));
    }
    e2e::HashLedger ledger(anvil);
    QTRY_VERIFY_WITH_TIMEOUT(ledger.notFinalOf(player.address()) == 0, 15000);
    const QStringList unused = unusedOf(ledger.hashesOf(player.address()));
    QCOMPARE(unused.size(), qsizetype(2));

    e2e::RoundOptions options = playerOptions(devnet, service, home.filePath(QStringLiteral("startup-report.json")));
    options.countRequests = false;
    options.endpointsApart = true;
    options.play = e2e::Play::Settle;
    const QString closing = options.reportPath + QStringLiteral(".close");
    QTemporaryDir output;
    keepWhenAsked(output);
    QElapsedTimer startClock;
    qint64 reconciledAt = -1;
    const PlayerRun run = runPlayer(options, home, output, 2min, [&](const QJsonObject &) {
        if (QFile::exists(closing))
            return;
        if (reconciledAt < 0 && readAll(output.filePath(QStringLiteral("stderr.txt"))).contains(kReconciledMark))
            reconciledAt = startClock.elapsed();
        if (reconciledAt >= 0 || startClock.elapsed() > std::chrono::milliseconds(kSettleLimit).count()) {
            if (QFile file(closing); !file.open(QIODevice::WriteOnly))
                std::fprintf(stderr, "the start-up run could not be asked to close\n");
        }
    }, [&startClock](QProcess &) { startClock.start(); });
    const QString devnetLog = keptDevnetLog(devnet, output);
    QVERIFY2(run.ended && run.report.value(QStringLiteral("ok")).toBool(),
             qPrintable(run.report.value(QStringLiteral("failure")).toString() + QLatin1Char('\n') + lastLines(run.err, 200)));
    const auto findings = leakedSecrets(words, privateKey, {{QString(), &run}}, devnetLog, home.path());
    QVERIFY2(findings.isEmpty(), qPrintable(SecretScanner::describe(findings)));

    const QStringList kept = liveHashes(waitIn(store.read(yemaro::wallet::paymentHashesKey)).value_or(QString()));
    const double longest = longestStallMs(run.report);
    const int lied = told(devnet.url(), lies);
    std::fprintf(stderr,
                 "start-up figures (%s): reconciled %s after the start, worst lateness of the window's frame timer %.1f ms, "
                 "lies told %d, %.1f s in all\nkept: %s\ncontract's unused: %s\nUI stalls by screen:\n%s\n",
                 QTest::currentDataTag(),
                 reconciledAt < 0 ? "never" : qPrintable(QStringLiteral("%1 s").arg(double(reconciledAt) / 1000.0, 0, 'f', 1)),
                 longest, lied, double(clock.elapsed()) / 1000.0, qPrintable(kept.join(QLatin1Char(' '))),
                 qPrintable(unused.join(QLatin1Char(' '))), qPrintable(stallsTable(run.report.value(QStringLiteral("stalls")).toArray())));
    // A liar that was never asked would pass as an honest node.
    QVERIFY2(lied > 0, "the endpoint in use told no lie");
    QVERIFY2(reconciledAt >= 0, qPrintable(QStringLiteral("the start never said \"%1\"\n%2")
                                               .arg(QString::fromLatin1(kReconciledMark), lastLines(run.err, 100))));
    QVERIFY2(kept == unused, qPrintable(QStringLiteral("the key chain keeps %1 hashes, the contract lists %2 unused (above)")
                                            .arg(kept.size())
                                            .arg(unused.size())));
    QVERIFY2(longest < kLongestStallMs, qPrintable(QStringLiteral("the window's frame timer came %1 ms late").arg(longest)));
}

// "Mis sorteos" after a run that read it through a lying node alone: the player had switched
// the check of other operators' nodes off, and the endpoint in use said the wallet's open
// round was drawn and paid. Started again, the check switched back on and "Volver a leer desde
// la blockchain" pressed, the rows are the contract's.
void TestRound::rereadAfterLies()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    keepWhenAsked(home);
    const QString service = QStringLiteral("Yemaro_2_5 reread %1").arg(QCoreApplication::applicationPid());
    platform::KeychainSecureStore store(service);
    const auto forget = qScopeGuard([&store] { forgetWallet(store); });
    DevnetProcess devnet(QStringLiteral(YEMARO_DEVNET_BIN), liarDevnet(service, kFalseWinner));
    const QString game = devnet.waitForReady();
    QVERIFY2(!game.isEmpty(), qPrintable(devnet.log()));
    const QUrl anvil = nodeBehindProxy(devnet.log());
    QVERIFY2(anvil.isValid() && !anvil.isEmpty(), qPrintable(devnet.log()));
    QElapsedTimer clock;
    clock.start();

    // One entry in a basket no one else joins: its round stays open.
    QString words;
    QString privateKey;
    const devnet::GamePlayer player = keptWallet(store, &words, &privateKey);
    try {
        eth::ChainClient node(anvil);
        devnet::GameTransactions tx(&node, devnet::gameContract(game), {50ms, 60s});
        waitIn(devnet::FundingWatcher::addBalance(&node, player.address(), devnet::FundingWatcher::bnbToWei(1)));
        test::waitFor(tx.enter(player, test::waitFor(tx.pay(player, 1)), 1, 1));
    } catch (const std::exception &error) {
        QFAIL(qPrintable(QStringLiteral("the wallet's entry did not go through: ") + QString::fromUtf8(error.what())));
    }
    e2e::HashLedger ledger(anvil);
    QTRY_VERIFY_WITH_TIMEOUT(ledger.notFinalOf(player.address()) == 0, 15000);
    e2e::ChainAudit audit(anvil);
    const QList<QStringList> contracts = contractsRows(audit.roundsOf(player.address()));
    QCOMPARE(contracts.size(), qsizetype(1));

    e2e::RoundOptions options = playerOptions(devnet, service, home.filePath(QStringLiteral("unchecked-report.json")));
    options.countRequests = false;
    options.endpointsApart = true;
    options.play = e2e::Play::Reread;
    options.readCheck = false;
    QTemporaryDir firstOutput;
    keepWhenAsked(firstOutput);
    const PlayerRun unchecked = runPlayer(options, home, firstOutput, 2min);
    QVERIFY2(unchecked.ended && unchecked.report.value(QStringLiteral("ok")).toBool(),
             qPrintable(unchecked.report.value(QStringLiteral("failure")).toString() + QLatin1Char('\n')
                        + lastLines(unchecked.err, 200)));
    const QList<QStringList> lied = shownRows(unchecked.report.value(QStringLiteral("historyRows")).toArray());
    const int liesToTheUnchecked = told(devnet.url(), kFalseWinner);

    options.readCheck = true;
    options.reportPath = home.filePath(QStringLiteral("reread-report.json"));
    QTemporaryDir secondOutput;
    keepWhenAsked(secondOutput);
    const PlayerRun checked = runPlayer(options, home, secondOutput, 2min);
    const QString devnetLog = keptDevnetLog(devnet, secondOutput);
    const auto findings = leakedSecrets(words, privateKey,
                                        {{QStringLiteral("unchecked run, "), &unchecked}, {QStringLiteral("checked run, "), &checked}},
                                        devnetLog, home.path());
    QVERIFY2(findings.isEmpty(), qPrintable(SecretScanner::describe(findings)));
    const QList<QStringList> before = shownRows(checked.report.value(QStringLiteral("historyRows")).toArray());
    const QList<QStringList> after = shownRows(checked.report.value(QStringLiteral("historyRowsReread")).toArray());
    std::fprintf(stderr,
                 "reread figures: %.1f s in all, lies told with the check off %d\ncontract's rows: %s\nshown with the check off: %s\nshown with the check on, "
                 "before \"%s\": %s\nafter it: %s\n",
                 double(clock.elapsed()) / 1000.0, liesToTheUnchecked, qPrintable(rowsText(contracts)), qPrintable(rowsText(lied)),
                 e2e::rereadButtonText, qPrintable(rowsText(before)), qPrintable(rowsText(after)));
    // A run that never asked the liar would leave nothing to recover from.
    QVERIFY2(liesToTheUnchecked > 0, "the endpoint in use told no lie to the run with the check off");
    if (lied == contracts)
        std::fprintf(stderr, "the run with the check off showed the contract's rows: the lie was not kept\n");
    QVERIFY2(checked.ended && checked.report.value(QStringLiteral("ok")).toBool(),
             qPrintable(checked.report.value(QStringLiteral("failure")).toString() + QLatin1Char('\n') + lastLines(checked.err, 200)));
    QCOMPARE(rowsText(after), rowsText(contracts));
}

int main(int argc, char *argv[])
{
    if (const std::optional<int> status = e2e::playIfRoundProcess(argc, argv))
        return *status;
    QCoreApplication app(argc, argv);
    TestRound test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_round.moc"
