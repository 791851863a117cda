/*
 * Reads the game contract's events and state from a node and gathers them into plain records the
 * end-to-end tests can compare with what the player saw. A round is rebuilt by going over the
 * contract's logs several times, as later passes need what earlier ones found, and is then checked
 * against the contract's stored state. A player's credit is rebuilt from refund and withdrawal
 * logs plus balances at the blocks around each withdrawal. roundOf and creditOf report a failed
 * read in the record's error field, while the other public reads let the exception out.
 */
#include "ChainAudit.h"

#include "Artifacts.h"
#include "TaskWait.h"

#include "eth/Hex.h"

using namespace std::chrono_literals;

namespace e2e {

namespace {

// Addresses may come in checksummed mixed case or in lower case and still be the same address.
bool sameAddress(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// JSON-RPC takes a block number as hex without leading zeros: block 255 becomes 0xff.
QString blockTag(quint64 block)
{
    return QStringLiteral("0x") + QString::number(block, 16);
}

} // namespace

ChainAudit::ChainAudit(const QUrl &node) : m_client(node), m_game(devnet::gameContract()) {}

// Any exception from the node or from decoding ends up in error, with the other fields at their
// defaults, so a caller must look at error first.
ChainAudit::Round ChainAudit::roundOf(const QString &player, int nido, int canasta)
{
    try {
        return read(player, nido, canasta);
    } catch (const std::exception &error) {
        Round failed;
        failed.error = QStringLiteral("the chain could not be read: ") + QString::fromUtf8(error.what());
        return failed;
    }
}

bool ChainAudit::hashUsed(const QString &hash)
{
    const auto used = test::waitFor(m_client.callFunction(m_game, QStringLiteral("hashesUsados"),
                                                          {eth::AbiValue::fromFixedBytes(eth::fromHex(hash, 32))}),
                                    20000);
    return used.value(0).toBool();
}

quint64 ChainAudit::entriesOf(const QString &player)
{
    const auto total = test::waitFor(
        m_client.callFunction(m_game, QStringLiteral("totalRondasDeJugador"), {eth::AbiValue::fromAddress(player)}), 20000);
    return total.value(0).toUInt64();
}

// Asks for the count first and then for the whole index as one page, from 0 and as long as the
// count. Each round then costs two more calls, one for its state and one for its winner.
QList<ChainAudit::Entered> ChainAudit::roundsOf(const QString &player)
{
    const quint64 total = entriesOf(player);
    QList<Entered> rounds;
    if (total == 0)
        return rounds;
    const auto page = test::waitFor(m_client.callFunction(m_game, QStringLiteral("rondasDeJugador"),
                                                          {eth::AbiValue::fromAddress(player), eth::AbiValue::fromUint(0),
                                                           eth::AbiValue::fromUint(total)}),
                                    20000);
    for (const eth::AbiValue &id : page.value(0).toList()) {
        Entered entered;
        entered.round = id.toUInt64();
        const auto estado = test::waitFor(
            m_client.callFunction(m_game, QStringLiteral("estadoRonda"), {eth::AbiValue::fromUint(entered.round)}), 20000);
        // Field 6 of estadoRonda is the state; read lists the whole tuple.
        entered.state = int(estado.value(6).toUInt64());
        const auto ganador = test::waitFor(
            m_client.callFunction(m_game, QStringLiteral("ganadorDeRonda"), {eth::AbiValue::fromUint(entered.round)}), 20000);
        entered.winner = ganador.value(0).toAddress().toLower();
        entered.winnerNumber = ganador.value(1).toUInt64();
        rounds.append(entered);
    }
    return rounds;
}

ChainAudit::Credit ChainAudit::creditOf(const QString &player)
{
    try {
        return readCredit(player);
    } catch (const std::exception &error) {
        Credit failed;
        failed.error = QStringLiteral("the chain could not be read: ") + QString::fromUtf8(error.what());
        return failed;
    }
}

// Everything at the head is read at one block number fetched first, so blocks mined during the
// reads cannot make the logs, the pending credit and the nonce disagree.
ChainAudit::Credit ChainAudit::readCredit(const QString &player)
{
    Credit credit;
    const quint64 head = test::waitFor(m_client.blockNumber(), 20000);
    const QString atHead = blockTag(head);
    eth::LogFilter filter;
    filter.address = m_game.address();
    filter.fromBlock = 0;
    filter.toBlock = head;
    const QList<eth::EventLog> logs = test::waitFor(m_client.getLogs(filter), 60000);
    // The first topic of a log is the hash of its event's signature. A log may have no topics at
    // all, and first() must not be called on an empty list.
    const auto is = [&](const eth::EventLog &log, const char *event) {
        return !log.topics.isEmpty() && log.topics.first() == m_game.event(QString::fromLatin1(event)).topic();
    };
    // The player's credit as it stood at the end of the given block.
    const auto creditAt = [&](const QString &block) {
        return test::waitFor(m_client.callFunction(m_game, QStringLiteral("saldoPendiente"), {eth::AbiValue::fromAddress(player)},
                                                   QString(), block),
                             20000)
            .value(0)
            .toUint();
    };
    for (const eth::EventLog &log : logs) {
        if (is(log, "HashReembolsado")) {
            // (jugador, nido, hashPago, monto)
            const auto v = m_game.decodeLog(QStringLiteral("HashReembolsado"), log);
            if (sameAddress(v.at(0).toAddress(), player))
                credit.refunds.append({eth::toHex(v.at(2).toBytes()).toLower(), v.at(3).toUint()});
        } else if (is(log, "Retirado")) {
            // (titular, destino, monto)
            const auto v = m_game.decodeLog(QStringLiteral("Retirado"), log);
            if (!sameAddress(v.at(0).toAddress(), player))
                continue;
            const quint64 block = log.blockNumber.value_or(0);
            // Zero stands for a missing block number here, and block - 1 would wrap around on an
            // unsigned zero.
            if (block == 0)
                throw std::runtime_error("a withdrawal's log has no block");
            Credit::Withdrawn withdrawn;
            withdrawn.transaction = log.transactionHash;
            withdrawn.amount = v.at(2).toUint();
            // State at a block is the state after all of its transactions, so the block before
            // gives the values from before the withdrawal. Anything else that moved the player's
            // balance in the same block is part of the difference too.
            withdrawn.creditBefore = creditAt(blockTag(block - 1));
            withdrawn.balanceBefore = test::waitFor(m_client.getBalance(player, blockTag(block - 1)), 20000);
            withdrawn.balanceAfter = test::waitFor(m_client.getBalance(player, blockTag(block)), 20000);
            const std::optional<eth::TransactionReceipt> receipt =
                test::waitFor(m_client.getTransactionReceipt(log.transactionHash), 20000);
            if (!receipt || !receipt->effectiveGasPrice)
                throw std::runtime_error("a withdrawal's receipt is not there");
            // In wei: 50,000 gas at 2,000,000,000 wei comes to 100,000,000,000,000 wei. A player
            // who withdraws to their own address ends with the balance before, plus the amount,
            // minus this.
            withdrawn.fee = receipt->gasUsed * *receipt->effectiveGasPrice;
            credit.withdrawals.append(withdrawn);
        }
    }
    credit.pending = creditAt(atHead);
    // Counted at the head, so transactions still waiting to be mined are left out.
    credit.nonce = test::waitFor(m_client.getTransactionCount(player, atHead), 20000).convert_to<quint64>();
    return credit;
}

// The first pass finds the player's round, the second its players and its draw, the third the
// payments in the draw's block. A step that finds nothing returns early with error set, and what
// was gathered until then stays in the record.
ChainAudit::Round ChainAudit::read(const QString &player, int nido, int canasta)
{
    Round round;
    eth::LogFilter filter;
    filter.address = m_game.address();
    filter.fromBlock = 0;
    filter.toBlock = test::waitFor(m_client.blockNumber(), 20000);
    const QList<eth::EventLog> logs = test::waitFor(m_client.getLogs(filter), 60000);

    const auto is = [&](const eth::EventLog &log, const char *event) {
        return !log.topics.isEmpty() && log.topics.first() == m_game.event(QString::fromLatin1(event)).topic();
    };
    const auto values = [&](const eth::EventLog &log, const char *event) {
        return m_game.decodeLog(QString::fromLatin1(event), log);
    };
    const eth::Uint256 nest(nido), basket(canasta);
    const auto inBasket = [&](const QList<eth::AbiValue> &v) { return v.at(0).toUint() == nest && v.at(1).toUint() == basket; };

    std::optional<eth::Uint256> ronda;
    for (const eth::EventLog &log : logs) {
        if (is(log, "HashGenerado")) {
            const auto v = values(log, "HashGenerado");
            // A paid hash belongs to a nest and names no basket, so hashes the player used in
            // other baskets of the nest are listed as well.
            if (sameAddress(v.at(0).toAddress(), player) && v.at(1).toUint() == nest)
                round.paidHashes << eth::toHex(v.at(2).toBytes());
        } else if (is(log, "EntradaRegistrada")) {
            const auto v = values(log, "EntradaRegistrada");
            if (inBasket(v) && sameAddress(v.at(2).toAddress(), player)) {
                // There is no break, so if the player entered this basket more than once the
                // latest entry decides the round.
                ronda = v.at(4).toUint();
                round.playerNumber = quint64(v.at(3).toUint());
            }
        }
    }
    if (!ronda) {
        round.error = QStringLiteral("no entry of the player in the basket");
        return round;
    }
    round.id = quint64(*ronda);

    // Doubles as the mark that the draw was found, which makes the first matching declaration the
    // one that counts.
    std::optional<quint64> drawBlock;
    for (const eth::EventLog &log : logs) {
        if (is(log, "EntradaRegistrada")) {
            const auto v = values(log, "EntradaRegistrada");
            // Needs a pass of its own: players who entered before this one come earlier in the
            // logs, when the round was not yet known.
            if (inBasket(v) && v.at(4).toUint() == *ronda)
                round.players << v.at(2).toAddress();
        } else if (!drawBlock && is(log, "GanadorDeclarado")) {
            // The draw's logs name their round last: a finished round's late draw is not the player's.
            const auto v = values(log, "GanadorDeclarado");
            if (inBasket(v) && v.at(4).toUint() == *ronda) {
                round.winner = v.at(2).toAddress();
                round.winnerNumber = quint64(v.at(3).toUint());
                drawBlock = log.blockNumber;
            }
        }
    }
    if (!drawBlock) {
        round.error = QStringLiteral("no winner declared for the player's round");
        return round;
    }
    for (const eth::EventLog &log : logs) {
        // Payments are looked for in the block that declared the winner and nowhere else.
        if (log.blockNumber != drawBlock)
            continue;
        if (is(log, "PremioPagado")) {
            const auto v = values(log, "PremioPagado");
            // The round is the last field of these events, at index 5 here and at index 4 in the
            // two below.
            if (inBasket(v) && v.at(5).toUint() == *ronda)
                round.prize = v.at(3).toUint();
        } else if (is(log, "PagoFallido")) {
            const auto v = values(log, "PagoFallido");
            // A failed payment to somebody other than the winner is passed over.
            if (inBasket(v) && v.at(4).toUint() == *ronda && sameAddress(v.at(2).toAddress(), round.winner))
                round.winnerPaymentFailed = true;
        } else if (is(log, "Reembolsado")) {
            const auto v = values(log, "Reembolsado");
            if (inBasket(v) && v.at(4).toUint() == *ronda && sameAddress(v.at(2).toAddress(), player))
                round.refund = v.at(3).toUint();
        }
    }
    // (nido, canasta, jugadores, sorteada, solicitud, bloqueSolicitud, estado, precio): a round
    // keeps the price its nest had when it opened, whatever the nest costs now.
    const QList<eth::AbiValue> estado =
        test::waitFor(m_client.callFunction(m_game, QStringLiteral("estadoRonda"), {eth::AbiValue::fromUint(*ronda)}), 20000);
    // The size is tested first, so the fields up to index 7 can be read. The round must then be of
    // this nest and basket and marked as drawn, which ties the events to the contract's own
    // record.
    if (estado.size() < 8 || estado.at(0).toUint() != nest || estado.at(1).toUint() != basket || !estado.at(3).toBool()) {
        round.error = QStringLiteral("the contract does not hold the player's round drawn in this basket");
        return round;
    }
    round.state = int(estado.at(6).toUInt64());
    round.price = estado.at(7).toUint();
    // Kept apart from the winner named by the event, so that a caller can compare the two.
    round.drawnWinner =
        test::waitFor(m_client.callFunction(m_game, QStringLiteral("ganadorDeRonda"), {eth::AbiValue::fromUint(*ronda)}), 20000)
            .value(0)
            .toAddress();
    const eth::Uint256 before = test::waitFor(m_client.getBalance(round.winner, blockTag(*drawBlock - 1)), 20000);
    const eth::Uint256 after = test::waitFor(m_client.getBalance(round.winner, blockTag(*drawBlock)), 20000);
    // The values are unsigned, so a fall, such as from 5 to 3, is reported as 0 instead of being
    // subtracted.
    round.winnerBalanceRise = after >= before ? after - before : eth::Uint256(0);
    return round;
}

} // namespace e2e
