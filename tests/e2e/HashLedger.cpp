/*
 * Compares the payment hashes the contract holds for a player with the ones kept in two JSON
 * texts, a live one and an archive. hashesOf reads the contract's list, and compare sets it
 * against both texts without touching the node. The ledger also counts the player's calls to the
 * game by scanning blocks, resuming where the previous scan stopped, and tells how many of their
 * transactions are not final yet.
 */
#include "HashLedger.h"

#include "Artifacts.h"
#include "TaskWait.h"

#include "eth/Hex.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace e2e {

namespace {

// Applies to one request, so a scan over many blocks may take far longer in total.
constexpr int kReadLimitMs = 20000;

QString blockTag(quint64 block)
{
    return QStringLiteral("0x") + QString::number(block, 16);
}

} // namespace

// Empty when nothing differs, so the text can serve directly as a failure message.
QString HashLedger::Comparison::describe() const
{
    QStringList parts;
    if (!lost.isEmpty())
        parts << QStringLiteral("unused on the contract but not kept live: ") + lost.join(QLatin1Char(' '));
    if (!stale.isEmpty())
        parts << QStringLiteral("spent or refunded but still live or not archived: ") + stale.join(QLatin1Char(' '));
    return parts.join(QStringLiteral("; "));
}

HashLedger::HashLedger(const QUrl &node) : m_client(node), m_game(devnet::gameContract()) {}

// The contract answers with parallel lists of hashes, nests, amounts and states, where the same
// index means the same payment. The count is asked for first so that one page covers them all.
QList<HashLedger::Paid> HashLedger::hashesOf(const QString &player)
{
    const eth::AbiValue who = eth::AbiValue::fromAddress(player);
    const eth::Uint256 total =
        test::waitFor(m_client.callFunction(m_game, QStringLiteral("totalHashesDeJugador"), {who}), kReadLimitMs)
            .value(0)
            .toUint();
    if (total == eth::Uint256(0))
        return {};
    const QList<eth::AbiValue> lists =
        test::waitFor(m_client.callFunction(m_game, QStringLiteral("hashesDeJugador"),
                                            {who, eth::AbiValue::fromUint(eth::Uint256(0)), eth::AbiValue::fromUint(total)}),
                      kReadLimitMs);
    if (lists.size() < 4)
        throw std::runtime_error("hashesDeJugador answered too few lists");
    const QList<eth::AbiValue> &hashes = lists.at(0).toList();
    const QList<eth::AbiValue> &nests = lists.at(1).toList();
    const QList<eth::AbiValue> &amounts = lists.at(2).toList();
    const QList<eth::AbiValue> &states = lists.at(3).toList();
    QList<Paid> paid;
    // Stops at the shortest list, so lists of unequal length never cause a read past an end.
    for (qsizetype i = 0; i < hashes.size() && i < nests.size() && i < amounts.size() && i < states.size(); ++i)
        paid.append({eth::toHex(hashes.at(i).toBytes()).toLower(), int(nests.at(i).toUInt64()), int(states.at(i).toUInt64()),
                     amounts.at(i).toUint()});
    return paid;
}

// The tally is kept by function and not by player, so one ledger serves one player. Calls are
// counted as they were sent, whether or not they succeeded.
int HashLedger::callsSentBy(const QString &player, const QString &function)
{
    // Every call counted is counted from the first read on, whichever is asked for.
    const QMap<QString, QList<eth::AbiValue>> sampleArguments{
        {QStringLiteral("pagarEntrada"),
         {eth::AbiValue::fromUint(eth::Uint256(1)), eth::AbiValue::fromFixedBytes(QByteArray(32, '\0')),
          eth::AbiValue::fromUint(eth::Uint256(0))}},
        {QStringLiteral("reembolsarHash"), {eth::AbiValue::fromFixedBytes(QByteArray(32, '\0'))}},
        {QStringLiteral("retirar"), {eth::AbiValue::fromAddress(player)}},
    };
    if (!sampleArguments.contains(function))
        throw std::invalid_argument("no such game call counted");
    // The selector is the first 4 bytes of the encoded call, which depend on the function's
    // signature and not on the sample values. As text it has 10 characters, 0x and 8 digits, the
    // same length cut from a transaction's input below.
    const auto selectorOf = [&](const QString &name) {
        return eth::toHex(m_game.encodeCall(name, sampleArguments.value(name)).left(4)).toLower();
    };
    // The zero entries also mark which selectors are counted, as the scan skips any that is not in
    // the map.
    if (m_callsSeen.isEmpty()) {
        for (auto it = sampleArguments.begin(); it != sampleArguments.end(); ++it)
            m_callsSeen.insert(selectorOf(it.key()), 0);
    }
    const QString game = m_game.address().toLower();
    const quint64 head = test::waitFor(m_client.blockNumber(), kReadLimitMs);
    // With 120 scanned and the head at 123, blocks 121 to 123 are read.
    for (quint64 block = m_scannedTo + 1; block <= head; ++block) {
        // The true asks for whole transactions instead of their hashes, as the sender, target and
        // input are needed.
        const QJsonObject mined =
            test::waitFor(m_client.request(QStringLiteral("eth_getBlockByNumber"), QJsonArray{blockTag(block), true}),
                          kReadLimitMs)
                .toObject();
        for (const QJsonValue &value : mined.value(QStringLiteral("transactions")).toArray()) {
            const QJsonObject transaction = value.toObject();
            // A contract creation has a null target, which reads as an empty string and does not
            // match the game's address.
            if (transaction.value(QStringLiteral("from")).toString().compare(player, Qt::CaseInsensitive) != 0
                || transaction.value(QStringLiteral("to")).toString().toLower() != game)
                continue;
            const QString selector = transaction.value(QStringLiteral("input")).toString().toLower().left(10);
            if (m_callsSeen.contains(selector))
                ++m_callsSeen[selector];
        }
        // Recorded block by block, so if a later request throws, the next call goes on from there
        // and counts nothing twice.
        m_scannedTo = block;
    }
    return m_callsSeen.value(selectorOf(function));
}

// With 7 transactions counted at pending and 4 at finalized, 3 are still not final. The two counts
// come from separate requests and are unsigned, so the difference is taken only when it is
// positive.
quint64 HashLedger::notFinalOf(const QString &player)
{
    const eth::Uint256 pending = test::waitFor(m_client.getTransactionCount(player, QStringLiteral("pending")), kReadLimitMs);
    const eth::Uint256 finalized = test::waitFor(m_client.getTransactionCount(player, QStringLiteral("finalized")), kReadLimitMs);
    return pending > finalized ? (pending - finalized).convert_to<quint64>() : 0;
}

// The live text maps a nest number to an array of hashes, and the archive is an array of objects
// with a hash field. Text that does not parse counts as empty, so every unused hash then shows up
// as lost and the others as stale.
HashLedger::Comparison HashLedger::compare(const QList<Paid> &onChain, const QString &live, const QString &archive)
{
    const QJsonObject kept = QJsonDocument::fromJson(live.toUtf8()).object();
    QSet<QString> anyLive;
    for (auto it = kept.begin(); it != kept.end(); ++it) {
        for (const QJsonValue &hash : it.value().toArray())
            anyLive.insert(hash.toString().trimmed().toLower());
    }
    QSet<QString> archived;
    for (const QJsonValue &entry : QJsonDocument::fromJson(archive.toUtf8()).array())
        archived.insert(entry.toObject().value(QStringLiteral("hash")).toString().trimmed().toLower());

    Comparison comparison;
    for (const Paid &paid : onChain) {
        // An unused hash must be live under its own nest; one kept under another nest counts as
        // lost.
        if (paid.state == Unused) {
            QSet<QString> underItsNest;
            for (const QJsonValue &hash : kept.value(QString::number(paid.nest)).toArray())
                underItsNest.insert(hash.toString().trimmed().toLower());
            if (!underItsNest.contains(paid.hash))
                comparison.lost << paid.hash;
        } else if (anyLive.contains(paid.hash) || !archived.contains(paid.hash)) {
            // A hash no longer unused must be gone from every live nest and present in the
            // archive; failing either is enough.
            comparison.stale << paid.hash;
        }
    }
    return comparison;
}

} // namespace e2e
