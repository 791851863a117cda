/*
 * Plays a blockchain node whose answers come from script fields rather than from a chain. Requests
 * pass through answer(), which counts them, runs the hook, notes a send, and then returns an
 * override or builds a result by method. Until a send is recorded in sentTransaction there are no
 * receipts and no filter logs; afterwards both can report the same event for that transaction, at
 * the ask or poll the script's counters allow.
 */
#include "ScriptedGameNode.h"

#include "chain/GameContract.h"
#include "eth/ContractHandle.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"

#include <QJsonDocument>

namespace {

QString word(const eth::Uint256 &value)
{
    return eth::toHex(eth::toWord(value));
}

QString addressTopic(const QString &address)
{
    // An indexed address fills a 32-byte topic: 24 zero digits and the address's own 40 make 64.
    // Lower case gives the same topic however the address was written.
    return QStringLiteral("0x") + QString(24, QLatin1Char('0')) + address.mid(2).toLower();
}

const eth::ContractHandle &game()
{
    static const eth::ContractHandle handle = yemaro::game::loadContract();
    return handle;
}

QByteArray selectorOf(QStringView function)
{
    return game().function(function).selector();
}

} // namespace

ScriptedGameNode::ScriptedGameNode()
{
    server.listen();
    server.setResponder([this](const ScriptedHttpServer::Request &request) { return answer(request); });
}

QJsonObject ScriptedGameNode::hashGeneradoLog(const QString &payer, int nido, const QString &hash,
                                              const QString &transaction)
{
    // The log index is a number below 1000 derived from hash, payer and nest, so the receipt and
    // the filter give the same index for the same event, while different events mostly get
    // different ones.
    return QJsonObject{
        {QStringLiteral("address"), game().address()},
        {QStringLiteral("topics"),
         QJsonArray{eth::toHex(game().event(u"HashGenerado").topic()), addressTopic(payer), word(eth::Uint256(nido))}},
        {QStringLiteral("data"), hash},
        {QStringLiteral("blockNumber"), QStringLiteral("0x11")},
        {QStringLiteral("blockHash"), QStringLiteral("0x") + QString(64, QLatin1Char('b'))},
        {QStringLiteral("transactionHash"), transaction},
        {QStringLiteral("logIndex"), QStringLiteral("0x%1").arg(qHash(hash + payer + QString::number(nido)) % 1000, 0, 16)},
        {QStringLiteral("removed"), false},
    };
}

QByteArray ScriptedGameNode::errorReply(int code, const QString &message)
{
    return QJsonDocument(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                                     {QStringLiteral("id"), 1},
                                     {QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), code},
                                                                           {QStringLiteral("message"), message}}}})
        .toJson(QJsonDocument::Compact);
}

QJsonValue ScriptedGameNode::callResult(const QByteArray &data) const
{
    const QByteArray selector = data.left(4);
    if (selector == selectorOf(u"precioNido"))
        return word(price);
    if (selector == selectorOf(u"obtenerNonce"))
        return word(0);
    if (selector == selectorOf(u"hashesUsados"))
        return word(spentHashes.contains(eth::toHex(data.mid(4, 32))) ? 1 : 0);
    return word(0);
}

QJsonValue ScriptedGameNode::receipt()
{
    // Counted before the test below, so a receiptDelay of 2 gives null twice and the receipt on
    // the third ask, provided a send was recorded. Asks made before the send count too.
    ++m_receiptAsks;
    if (receiptNever || sentTransaction.isEmpty() || m_receiptAsks <= receiptDelay)
        return QJsonValue::Null;
    QJsonArray logs;
    if (receiptStatus == 1 && receiptCarriesEvent)
        logs.append(hashGeneradoLog(payer, nido, paymentHash, sentTransaction));
    return QJsonObject{{QStringLiteral("transactionHash"), sentTransaction},
                       {QStringLiteral("blockNumber"), QStringLiteral("0x11")},
                       {QStringLiteral("blockHash"), QStringLiteral("0x") + QString(64, QLatin1Char('b'))},
                       {QStringLiteral("status"), QStringLiteral("0x%1").arg(receiptStatus)},
                       {QStringLiteral("gasUsed"), QStringLiteral("0x5208")},
                       {QStringLiteral("logs"), logs}};
}

ScriptedHttpServer::Response ScriptedGameNode::answer(const ScriptedHttpServer::Request &request)
{
    const QJsonObject call = QJsonDocument::fromJson(request.body).object();
    const QByteArray method = call.value(QStringLiteral("method")).toString().toUtf8();
    const QJsonArray params = call.value(QStringLiteral("params")).toArray();
    ++counts[method];
    if (onRequest)
        onRequest(method);
    // A send answered by an override reaches the chain only when the script says so.
    if (method == "eth_sendRawTransaction" && sentTransaction.isEmpty()
        && (!overrides.contains(method) || overriddenSendTakesEffect)) {
        // Only the first send is recorded, under the Keccak-256 of its raw bytes, which is how the
        // chain names a transaction. A later send that is not overridden gets that same hash back.
        sentRaw = eth::fromHex(params.at(0).toString());
        sentTransaction = eth::toHex(eth::keccak256(sentRaw));
    }
    // Comes after the hook, so a hook can set the override for the very request it sees.
    // Overridden asks and polls leave the receipt and filter counters where they were.
    if (overrides.contains(method))
        return overrides.value(method);

    QJsonValue result;
    if (method == "eth_call") {
        result = callResult(eth::fromHex(params.at(0).toObject().value(QStringLiteral("data")).toString()));
    } else if (method == "eth_getBalance") {
        result = eth::toQuantity(balance);
    } else if (method == "eth_blockNumber") {
        result = QStringLiteral("0x10");
    } else if (method == "eth_newFilter") {
        result = QStringLiteral("0x1");
    } else if (method == "eth_getFilterChanges") {
        QJsonArray logs;
        if (!sentTransaction.isEmpty()) {
            // Polls count from the send on. With otherLogPolls at 1, the first brings otherLogs,
            // the second the payment's event if eventByFilter is set, and later ones nothing,
            // since a filter reports a log only once.
            ++m_filterPolls;
            if (m_filterPolls <= otherLogPolls) {
                for (QJsonObject log : std::as_const(otherLogs)) {
                    // The hash is not known until the send, so a script writes "sent" in its
                    // place. `log` is a copy, which keeps the marker in otherLogs for the next
                    // poll.
                    if (log.value(QStringLiteral("transactionHash")).toString() == QLatin1String("sent"))
                        log.insert(QStringLiteral("transactionHash"), sentTransaction);
                    logs.append(log);
                }
            } else if (eventByFilter && !m_eventDelivered) {
                m_eventDelivered = true;
                logs.append(hashGeneradoLog(payer, nido, paymentHash, sentTransaction));
            }
        }
        result = logs;
    } else if (method == "eth_uninstallFilter") {
        result = true;
    } else if (method == "eth_chainId") {
        result = eth::toQuantity(chainId);
    } else if (method == "eth_gasPrice") {
        // The last price is never taken out: a list of 5 and 7 answers 5, then 7 for every later
        // ask.
        result = eth::toQuantity(gasPrices.size() > 1 ? gasPrices.takeFirst() : gasPrices.value(0));
    } else if (method == "eth_estimateGas") {
        result = eth::toQuantity(gasEstimate);
    } else if (method == "eth_getTransactionCount") {
        result = eth::toQuantity(accountNonce);
    } else if (method == "eth_sendRawTransaction") {
        result = sentTransaction;
    } else if (method == "eth_getTransactionReceipt") {
        result = receipt();
    }
    const QJsonObject reply{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                            {QStringLiteral("id"), call.value(QStringLiteral("id"))},
                            {QStringLiteral("result"), result}};
    return {ScriptedHttpServer::Action::Reply, 200, "application/json", QJsonDocument(reply).toJson(QJsonDocument::Compact)};
}
