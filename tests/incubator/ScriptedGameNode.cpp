#include "ScriptedGameNode.h"

#include "eth/ContractHandle.h"
#include "eth/Hex.h"
#include "shell/ShellTexts.h"

#include <QJsonDocument>

namespace {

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

const eth::ContractHandle &game()
{
    static const eth::ContractHandle handle(QString::fromLatin1(ScriptedGameNode::kGame),
                                            yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json")));
    return handle;
}

} // namespace

ScriptedGameNode::ScriptedGameNode()
{
    m_server.setResponder([this](const ScriptedHttpServer::Request &request) { return answer(request); });
    if (!m_server.listen())
        qFatal("the scripted node cannot listen");
}

QByteArray ScriptedGameNode::topicOf(const char *event)
{
    return game().event(QString::fromLatin1(event)).topic();
}

QJsonObject ScriptedGameNode::log(const char *event, quint64 nido, quint64 canasta, const QString &address,
                                  const eth::Uint256 &value, std::optional<quint64> block, int index)
{
    QJsonObject object{
        {"address", QString::fromLatin1(kGame)},
        {"topics", QJsonArray{eth::toHex(topicOf(event)), eth::toHex(eth::toWord(nido)), eth::toHex(eth::toWord(canasta)),
                              QStringLiteral("0x") + QString(24, u'0') + address.mid(2).toLower()}},
        {"data", eth::toHex(eth::toWord(value))},
        {"transactionHash", eth::toHex(eth::toWord(eth::Uint256(block.value_or(0)) * 1000 + index + 1))},
        {"logIndex", eth::toQuantity(index)},
    };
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
    m_requests << Request{method, params};
    ScriptedHttpServer::Response response;
    if (method == QLatin1String("eth_blockNumber")) {
        response.body = reply(eth::toQuantity(head));
    } else if (method == QLatin1String("eth_call")) {
        const auto answer = counts.isEmpty() ? std::optional<int>(0)
                                             : counts.at(std::min<qsizetype>(m_callsAnswered, counts.size() - 1));
        ++m_callsAnswered;
        response.body = answer ? reply(eth::toHex(eth::toWord(eth::Uint256(*answer)))) : errorReply("header not found");
    } else if (method == QLatin1String("eth_newFilter")) {
        response.body = reply(QStringLiteral("0x1"));
    } else if (method == QLatin1String("eth_getFilterChanges")) {
        QJsonArray delivered;
        for (const QJsonObject &log : std::as_const(live))
            delivered.append(log);
        live.clear();
        response.body = reply(delivered);
    } else if (method == QLatin1String("eth_uninstallFilter")) {
        response.body = reply(true);
    } else if (method == QLatin1String("eth_getLogs")) {
        const QJsonObject filter = params.at(0).toObject();
        const QString topic = filter.value("topics").toArray().at(0).toString();
        QString event;
        for (const char *name : {kGanador, kPagoFallido, kReembolsado})
            if (eth::toHex(topicOf(name)) == topic)
                event = QString::fromLatin1(name);
        if (failures.value(event) > 0) {
            --failures[event];
            response.body = errorReply("internal error");
            return response;
        }
        const quint64 from = filter.contains("fromBlock") ? eth::fromQuantity64(filter.value("fromBlock").toString()) : head;
        const quint64 to = filter.contains("toBlock") ? eth::fromQuantity64(filter.value("toBlock").toString()) : head;
        QJsonArray found;
        for (const QJsonObject &log : logs.value(event)) {
            const QJsonValue block = log.value("blockNumber");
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
