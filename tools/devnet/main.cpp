// yemaro-devnet: a local chain with the game on it, for playing and testing on one machine.
// See RunnerOptions.cpp for the command line; scripts/devnet builds and starts it.

#include "Artifacts.h"
#include "Deployer.h"
#include "DevnetLog.h"
#include "DevnetRunner.h"
#include "RunnerOptions.h"
#include "SignalNotifier.h"

#include "eth/Amount.h"
#include "eth/Hex.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <cstdio>

namespace {

// What Chainlink's coordinator needs so that the runner's oracle can answer through it: the
// devnet's proving key (decimal coordinates, as cast takes a uint256[2]), its key hash, the
// lane's maximum gas price to register it with, and setConfig's nine arguments in their
// order, as the devnet configures its own coordinator. Public values only.
QString provingKeyReport()
{
    const devnet::CurvePoint key = devnet::Deployer::provingKey().publicKey();
    QStringList config;
    for (const eth::AbiValue& argument : devnet::Deployer::coordinatorConfig())
        config << (argument.kind() == eth::AbiValue::Kind::Int ? eth::toDecimal(argument.toInt())
                                                               : eth::toDecimal(argument.toUint()));
    return QStringLiteral("publicKey %1 %2\nkeyHash %3\nlaneMaxGasPrice %4\nsetConfig %5\n")
        .arg(eth::toDecimal(key[0]), eth::toDecimal(key[1]), eth::toHex(devnet::Deployer::drawKeyHash()))
        .arg(devnet::kLaneMaxGasPrice)
        .arg(config.join(QLatin1Char(' ')));
}

// Sets the devnet up and announces it; a failure ends the program with status 1.
QCoro::Task<> bringUp(devnet::DevnetRunner* runner)
{
    try {
        const QString game = co_await runner->start();
        // The one line on standard output: scripts wait for it.
        std::fputs(QStringLiteral("ready %1\n").arg(game).toUtf8().constData(), stdout);
        std::fflush(stdout);
        devnet::logEvent("ready", QStringLiteral("game at %1; Ctrl+C stops the devnet").arg(game));
    } catch (const std::exception& error) {
        devnet::logEvent("error", QString::fromUtf8(error.what()));
        runner->stop();
        QCoreApplication::exit(1);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("yemaro-devnet"));
    // The funding watcher reports an unreadable key chain once; the store would warn at
    // every poll.
    QLoggingCategory::setFilterRules(QStringLiteral("yemaro.keychain.warning=false"));

    const auto parsed = devnet::RunnerOptions::parse(QCoreApplication::arguments());
    if (!parsed.options) {
        std::fputs(parsed.message.toUtf8().constData(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    if (parsed.options->printProvingKey) {
        std::fputs(provingKeyReport().toUtf8().constData(), stdout);
        return 0;
    }

    devnet::SignalNotifier stopSignals;
    devnet::DevnetRunner runner(*parsed.options);
    QObject::connect(&stopSignals, &devnet::SignalNotifier::received, &app, [&runner](int signalNumber) {
        devnet::logEvent("stop", QStringLiteral("signal %1: stopping anvil").arg(signalNumber));
        runner.stop();
        QCoreApplication::exit(0);
    });
    QObject::connect(&runner, &devnet::DevnetRunner::nodeLost, &app, [](const QString& reason) {
        devnet::logEvent("error", reason);
        QCoreApplication::exit(1);
    });
    QTimer::singleShot(0, &runner, [&runner] { bringUp(&runner); });
    return app.exec();
}
