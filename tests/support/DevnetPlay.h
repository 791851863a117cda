#pragma once

// Playing on a devnet runner from a test: a runner quick enough for tests, and one player's
// entry made as the program makes it. Needs the devnet tool library (yemaro_devnet).

#include "Artifacts.h"
#include "FundingWatcher.h"
#include "GamePlayer.h"
#include "GameTransactions.h"
#include "RunnerOptions.h"
#include "TaskWait.h"

#include "eth/ChainClient.h"
#include "eth/ContractHandle.h"

#include <QUrl>

#include <chrono>

namespace test {

// Quarter-second blocks, bots a tenth of a second apart, draws answered two blocks after
// their request, no key chain watch; a test sets the bots and the draw's kind on top.
inline devnet::RunnerOptions quickDevnet(quint16 port)
{
    using namespace std::chrono_literals;
    devnet::RunnerOptions options;
    options.port = port;
    options.blockTime = 0.25;
    options.botInterval = 100ms;
    options.scanInterval = 100ms;
    options.oracleBlocks = 2;
    options.watchKeychain = false;
    return options;
}

struct DevnetEntry
{
    quint64 block = 0;
    quint64 numero = 0;   // the player's number in the round
    quint64 ronda = 0;
};

// Funds the player, pays and enters as the program does; the entry's block, the player's
// number and the round the entry joined, from its receipt's EntradaRegistrada.
inline DevnetEntry enterAsPlayer(const QUrl &url, const QString &game, const devnet::GamePlayer &player,
                                 quint64 nido, quint64 canasta)
{
    using namespace std::chrono_literals;
    eth::ChainClient client(url);
    const eth::ContractHandle contract = devnet::gameContract(game);
    devnet::GameTransactions tx(&client, contract, {50ms, 60s});
    test::waitFor(devnet::FundingWatcher::addBalance(&client, player.address(), devnet::FundingWatcher::bnbToWei(1)));
    const QByteArray hashPago = test::waitFor(tx.pay(player, nido));
    const eth::TransactionReceipt receipt = test::waitFor(tx.enter(player, hashPago, nido, canasta));
    DevnetEntry entry;
    entry.block = receipt.blockNumber.value_or(0);
    for (const eth::EventLog &log : receipt.logs) {
        if (log.topics.value(0) != contract.event(QStringLiteral("EntradaRegistrada")).topic())
            continue;
        const QList<eth::AbiValue> values = contract.decodeLog(QStringLiteral("EntradaRegistrada"), log);
        entry.numero = values.value(3).toUInt64();
        entry.ronda = values.value(4).toUInt64();
    }
    return entry;
}

} // namespace test
