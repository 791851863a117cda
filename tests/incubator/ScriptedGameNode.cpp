/*
 * Answers JSON-RPC requests from a local HTTP server with what a test has put in the public
 * fields. Each request enters through the responder set in the constructor, is recorded, and is
 * then answered by method name, with contract calls passed on to `answerCall`. Round views are
 * derived from the same winner logs that log queries and filters hand out, unless the test
 * scripted the round outright, so logs and contract state agree. Fields are read when a request
 * arrives, so a test can change them between requests.
 */
#include "ScriptedGameNode.h"

#include "eth/AbiCodec.h"
#include "eth/ContractHandle.h"
#include "eth/Hex.h"
#include "shell/ShellTexts.h"

#include <QJsonDocument>

namespace {

// The id is 1 whatever id the request carried.
QByteArray reply(const QJsonValue &result)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", result}}).toJson(QJsonDocument::Compact);
}

QByteArray errorReply(const char *message)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1},
                                     {"error", QJsonObject{{"code", -32000}, {"message", message}}}})
        .toJson(QJsonDocument::Compact);
}

// Built on first use and then shared, so topics, selectors and output types all come from the one
// ABI asset.
const eth::ContractHandle &game()
{
    static const eth::ContractHandle handle(QString::fromLatin1(ScriptedGameNode::kGame),
                                            yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json")));
    return handle;
}

} // namespace

ScriptedGameNode::ScriptedGameNode()
{
    // The responder captures `this`, so the node must stay at its address while the server can
    // call it. It is set before listening, so no request finds the server without an answer.
    m_server.setResponder([this](const ScriptedHttpServer::Request &request) { return answer(request); });
    if (!m_server.listen())
        qFatal("the scripted node cannot listen");
}

QByteArray ScriptedGameNode::topicOf(const char *event)
{
    return game().event(QString::fromLatin1(event)).topic();
}

// The address is left-padded with 24 zero digits to fill a 32-byte topic and lowercased. The
// transaction hash is derived from block and index: block 900, index 0 gives 900001, so logs stay
// distinct while the index is below 1000. A pending log counts as block 0 there.
QJsonObject ScriptedGameNode::log(const char *event, quint64 nido, quint64 canasta, const QString &address,
                                  const eth::Uint256 &value, std::optional<quint64> block, int index, quint64 ronda)
{
    QJsonObject object{
        {"address", QString::fromLatin1(kGame)},
        {"topics", QJsonArray{eth::toHex(topicOf(event)), eth::toHex(eth::toWord(nido)), eth::toHex(eth::toWord(canasta)),
                              QStringLiteral("0x") + QString(24, u'0') + address.mid(2).toLower()}},
        {"data", eth::toHex(eth::toWord(value) + eth::toWord(ronda))},
        {"transactionHash", eth::toHex(eth::toWord(eth::Uint256(block.value_or(0)) * 1000 + index + 1))},
        {"logIndex", eth::toQuantity(index)},
    };
    // A pending log carries neither block field.
    if (block) {
        object.insert("blockNumber", eth::toQuantity(*block));
        object.insert("blockHash", eth::toHex(eth::toWord(*block + 7)));
    }
    return object;
}

int ScriptedGameNode::count(const QString &method) const
{
    return int(std::count_if(m_requests.cbegin(), m_requests.cend(), [&](const Request &r) { return r.method == method; }));
}

QList<QJsonObject> ScriptedGameNode::getLogsFilters(const char *event) const
{
    const QString topic = eth::toHex(topicOf(event));
    QList<QJsonObject> filters;
    for (const Request &request : m_requests) {
        // Requests without parameters give an empty object here, so reading the filter before
        // checking the method is harmless.
        const QJsonObject filter = request.params.at(0).toObject();
        if (request.method == QLatin1String("eth_getLogs") && filter.value("topics").toArray().at(0).toString() == topic)
            filters << filter;
    }
    return filters;
}

ScriptedHttpServer::Response ScriptedGameNode::answer(const ScriptedHttpServer::Request &request)
{
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString method = body.value("method").toString();
    const QJsonArray params = body.value("params").toArray();
    // Recorded before answering, so requests that get an error count too.
    m_requests << Request{method, params};
    ScriptedHttpServer::Response response;
    if (method == QLatin1String("eth_blockNumber")) {
        response.body = reply(eth::toQuantity(head));
    } else if (method == QLatin1String("eth_call")) {
        // An empty answer stands for a failed call and becomes an error reply.
        const QByteArray answered = answerCall(params.at(0).toObject().value("data").toString());
        response.body = answered.isEmpty() ? errorReply("header not found") : answered;
    } else if (method == QLatin1String("eth_newFilter")) {
        response.body = reply(QStringLiteral("0x1"));
    } else if (method == QLatin1String("eth_getFilterChanges")) {
        QJsonArray delivered;
        for (const QJsonObject &log : std::as_const(live))
            delivered.append(log);
        // Delivered logs are kept, because a round drawn only through a filter must also show as
        // drawn in the round views.
        m_delivered << live;
        live.clear();
        response.body = reply(delivered);
    } else if (method == QLatin1String("eth_uninstallFilter")) {
        response.body = reply(true);
    } else if (method == QLatin1String("eth_getLogs")) {
        const QJsonObject filter = params.at(0).toObject();
        const QString topic = filter.value("topics").toArray().at(0).toString();
        QString event;
        // Only the first topic selects the logs; nest and basket topics in the filter are not
        // applied.
        for (const char *name : {kGanador, kPagoFallido, kReembolsado})
            if (eth::toHex(topicOf(name)) == topic)
                event = QString::fromLatin1(name);
        // Each failing request uses up one: with 2 set, two queries for this event fail and the
        // third is answered.
        if (failures.value(event) > 0) {
            --failures[event];
            response.body = errorReply("internal error");
            return response;
        }
        // A missing bound means the head, and both ends are inclusive: with head 1000 and only a
        // `fromBlock` of 900, blocks 900 to 1000 match.
        const quint64 from = filter.contains("fromBlock") ? eth::fromQuantity64(filter.value("fromBlock").toString()) : head;
        const quint64 to = filter.contains("toBlock") ? eth::fromQuantity64(filter.value("toBlock").toString()) : head;
        QJsonArray found;
        for (const QJsonObject &log : logs.value(event)) {
            const QJsonValue block = log.value("blockNumber");
            // A pending log has no block number and is treated as sitting at the head.
            const quint64 number = block.isString() ? eth::fromQuantity64(block.toString()) : head;
            if (from <= number && number <= to)
                found.append(log);
        }
        response.body = reply(found);
    } else {
        response.body = errorReply("method not scripted");
    }
    return response;
}

ScriptedGameNode::Ronda ScriptedGameNode::rondaSegunLogs(quint64 ronda) const
{
    if (rondas.contains(ronda))
        return rondas.value(ronda);
    Ronda found;
    const QString topic = eth::toHex(topicOf(kGanador));
    // There is no early exit, so the last match wins, and delivered logs come after the queried
    // ones.
    for (const QJsonObject &log : logs.value(QString::fromLatin1(kGanador)) + m_delivered) {
        const QJsonArray topics = log.value("topics").toArray();
        // Two 32-byte words: the winning number, then the round. The size check below comes before
        // either is read.
        const QByteArray data = eth::fromHex(log.value("data").toString());
        // A log of number 0 or a removed one declares nobody.
        if (topics.size() < 4 || topics.at(0).toString() != topic || data.size() < 64
            || eth::fromBigEndian(data.mid(32, 32)) != ronda || eth::fromBigEndian(data.left(32)) == 0
            || log.value("removed").toBool())
            continue;
        found.nido = eth::fromBigEndian(eth::fromHex(topics.at(1).toString())).convert_to<quint64>();
        found.canasta = eth::fromBigEndian(eth::fromHex(topics.at(2).toString())).convert_to<quint64>();
        found.sorteada = true;
        // The last 40 digits drop the topic's zero padding.
        found.ganador = QStringLiteral("0x") + topics.at(3).toString().right(40);
        found.numero = eth::fromBigEndian(data.left(32)).convert_to<quint64>();
        found.jugadores = jugadores;
    }
    return found;
}

QByteArray ScriptedGameNode::answerCall(const QString &data)
{
    const QByteArray call = eth::fromHex(data);
    const auto is = [&](const char *function) {
        return call.startsWith(game().function(QString::fromLatin1(function)).selector());
    };
    // Types come from the ABI, so the values must be given in the order of the function's outputs.
    const auto outputs = [&](const char *function, const QList<eth::AbiValue> &values) {
        QList<eth::AbiType> types;
        for (const eth::AbiParam &param : game().function(QString::fromLatin1(function)).outputs())
            types << param.type;
        return reply(eth::toHex(eth::abi::encode(types, values)));
    };
    if (is("jugadoresEnCanasta")) {
        // With counts 3, nothing, 10, successive calls get 3, an error, 10, and then 10 again.
        const auto answer = counts.isEmpty() ? std::optional<int>(0)
                                             : counts.at(std::min<qsizetype>(m_callsAnswered, counts.size() - 1));
        // Advanced for an error as well, so a scripted failure takes one turn and the next call
        // moves on.
        ++m_callsAnswered;
        return answer ? reply(eth::toHex(eth::toWord(eth::Uint256(*answer)))) : QByteArray();
    }
    // The round id is the first argument, right after the 4-byte selector. The participant count
    // is handled above because it does not go by round.
    const quint64 id = eth::fromBigEndian(call.mid(4, 32)).convert_to<quint64>();
    const Ronda ronda = rondaSegunLogs(id);
    if (is("estadoRonda")) {
        return outputs("estadoRonda",
                       {eth::AbiValue::fromUint(ronda.nido), eth::AbiValue::fromUint(ronda.canasta),
                        eth::AbiValue::fromUint(ronda.jugadores.size()), eth::AbiValue::fromBool(ronda.sorteada),
                        eth::AbiValue::fromUint(ronda.sorteada ? 1 : 0), eth::AbiValue::fromUint(0)});
    }
    if (is("ganadorDeRonda")) {
        // An undrawn round answers with the zero address and number 0.
        const QString ganador = ronda.ganador.isEmpty() ? QStringLiteral("0x") + QString(40, u'0') : ronda.ganador;
        return outputs("ganadorDeRonda", {eth::AbiValue::fromAddress(ganador), eth::AbiValue::fromUint(ronda.numero)});
    }
    if (is("jugadoresDeRonda")) {
        QList<eth::AbiValue> list;
        for (const QString &jugador : ronda.jugadores)
            list << eth::AbiValue::fromAddress(jugador);
        return outputs("jugadoresDeRonda", {eth::AbiValue::fromArray(list)});
    }
    // A function not handled here ends as an error reply.
    return {};
}
