#pragma once

#include "ScriptedHttpServer.h"
#include "SignedTransaction.h"

#include "eth/AbiCodec.h"
#include "eth/Amount.h"
#include "eth/ContractHandle.h"
#include "eth/Hex.h"
#include "shell/ShellTexts.h"

#include "BuildSettings.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <functional>

// A node that answers the game's requests as a test scripts them. Every JSON-RPC method,
// and every contract function behind eth_call, has an answer; the defaults are one
// successful entry on the build's chain (empty basket with 3 players counted, a mined
// receipt whose EntradaRegistrada log gives the sender number 7 in round 3, and
// numeroDeJugador saying 7), so a test changes only the answer it is about.
class ScriptedGameNode
{
public:
    using Response = ScriptedHttpServer::Response;
    using Answer = std::function<Response(const QJsonObject &request)>;

    static inline const QString kTxHash = QStringLiteral("0x") + QString(64, QLatin1Char('a'));
    static constexpr quint64 kBlock = 42;
    static constexpr quint64 kNumero = 7;
    static constexpr quint64 kRonda = 3;

    // The entry a sent transaction asks for: its signer, nest and basket.
    struct Entry
    {
        QString jugador;
        quint64 nido = 0;
        quint64 canasta = 0;
    };

    ScriptedGameNode()
        : game(yemaro::build::text(yemaro::build::gameContractAddress),
               yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json")))
    {
        server.setResponder([this](const ScriptedHttpServer::Request &request) { return answer(request); });
        result(QStringLiteral("eth_chainId"), eth::toQuantity(quint64(yemaro::build::chainId)));
        result(QStringLiteral("eth_estimateGas"), QStringLiteral("0x30d40"));     // 200000
        result(QStringLiteral("eth_gasPrice"), QStringLiteral("0x3b9aca00"));     // 1 gwei
        result(QStringLiteral("eth_getBalance"), QStringLiteral("0xde0b6b3a7640000")); // 1 BNB
        result(QStringLiteral("eth_getTransactionCount"), QStringLiteral("0x0"));
        result(QStringLiteral("eth_sendRawTransaction"), kTxHash);
        receipt(1);
        call(QStringLiteral("obtenerJugadores"), {eth::AbiValue::fromArray({})});
        call(QStringLiteral("jugadoresEnCanasta"), {eth::AbiValue::fromUint(3)});
        call(QStringLiteral("numeroDeJugador"), {eth::AbiValue::fromUint(kNumero)});
        entryLogs = [this](const Entry &entry) {
            return QJsonArray{entradaLog(game.address(), entry.nido, entry.canasta, entry.jugador, kNumero, kRonda)};
        };
    }

    bool listen() { return server.listen(); }
    QUrl url() const { return server.url(); }

    static QByteArray resultBody(const QJsonValue &value)
    {
        return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", value}}).toJson(QJsonDocument::Compact);
    }
    static QByteArray errorBody(int code, const QString &message)
    {
        return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1},
                                         {"error", QJsonObject{{"code", code}, {"message", message}}}})
            .toJson(QJsonDocument::Compact);
    }
    static Response reply(const QByteArray &body) { return {ScriptedHttpServer::Action::Reply, 200, "application/json", body}; }

    // Answers by method name, or for eth_call by the contract function's name.
    void respond(const QString &name, Answer answer) { answers.insert(name, std::move(answer)); }
    void respond(const QString &name, Response response)
    {
        respond(name, [response](const QJsonObject &) { return response; });
    }
    void result(const QString &method, const QJsonValue &value) { respond(method, reply(resultBody(value))); }
    void error(const QString &name, int code, const QString &message) { respond(name, reply(errorBody(code, message))); }
    void call(const QString &function, const QList<eth::AbiValue> &outputs)
    {
        QList<eth::AbiType> types;
        for (const eth::AbiParam &param : game.function(function).outputs())
            types.append(param.type);
        result(function, eth::toHex(eth::abi::encode(types, outputs)));
    }
    // The entry's receipt with the given status, its logs made by entryLogs from the
    // transaction sent; a null result while the block is not mined. Without a block
    // number it is a receipt a node may give for a pending transaction.
    void receipt(std::optional<int> status, bool withBlock = true)
    {
        if (!status) {
            result(QStringLiteral("eth_getTransactionReceipt"), QJsonValue::Null);
            return;
        }
        respond(QStringLiteral("eth_getTransactionReceipt"), [this, ok = *status != 0, withBlock](const QJsonObject &) {
            QJsonObject receipt{{"transactionHash", kTxHash},
                                {"status", ok ? QStringLiteral("0x1") : QStringLiteral("0x0")},
                                {"gasUsed", QStringLiteral("0x30d40")},
                                {"logs", ok && sentEntry() ? entryLogs(*sentEntry()) : QJsonArray()}};
            if (withBlock)
                receipt.insert("blockNumber", eth::toQuantity(kBlock));
            return reply(resultBody(receipt));
        });
    }

    // An EntradaRegistrada log as a node lists it in a receipt.
    QJsonObject entradaLog(const QString &address, quint64 nido, quint64 canasta, const QString &jugador,
                           quint64 numero, quint64 ronda, bool removed = false) const
    {
        const eth::AbiEvent &event = game.event(u"EntradaRegistrada");
        return QJsonObject{{"address", address},
                           {"topics", QJsonArray{eth::toHex(event.topic()), eth::toHex(eth::toWord(nido)),
                                                 eth::toHex(eth::toWord(canasta)),
                                                 eth::toHex(QByteArray(12, '\0') + eth::fromHex(jugador, 20))}},
                           {"data", eth::toHex(eth::toWord(numero) + eth::toWord(ronda))},
                           {"blockNumber", eth::toQuantity(kBlock)},
                           {"transactionHash", kTxHash},
                           {"logIndex", QStringLiteral("0x0")},
                           {"removed", removed}};
    }

    // The receipt's logs for the entry sent; tests replace it to forge or drop the log.
    std::function<QJsonArray(const Entry &)> entryLogs;

    // The transactions sent, decoded, in order.
    QList<SignedTransaction> sent() const
    {
        QList<SignedTransaction> decoded;
        for (const QString &raw : rawSent)
            decoded.append(SignedTransaction::decode(raw));
        return decoded;
    }
    std::optional<Entry> sentEntry() const
    {
        if (rawSent.isEmpty())
            return std::nullopt;
        const SignedTransaction tx = SignedTransaction::decode(rawSent.last());
        const QList<eth::AbiValue> arguments = game.function(u"entrarCanasta").decodeCall(tx.data);
        return Entry{tx.from, arguments.at(3).toUInt64(), arguments.at(4).toUInt64()};
    }

    // Requests in arrival order, eth_call ones named after their function.
    QStringList calls;
    int count(const QString &name) const { return int(calls.count(name)); }
    QJsonObject lastRequest(const QString &name) const { return last.value(name); }

    ScriptedHttpServer server;
    eth::ContractHandle game;

private:
    QString nameOf(const QJsonObject &request) const
    {
        const QString method = request.value("method").toString();
        if (method != QLatin1String("eth_call"))
            return method;
        const QString data = request.value("params").toArray().at(0).toObject().value("data").toString();
        const QByteArray selector = eth::fromHex(data.left(10));
        for (const eth::AbiFunction &function : game.functions()) {
            if (function.selector() == selector)
                return function.name();
        }
        return method;
    }

    Response answer(const ScriptedHttpServer::Request &request)
    {
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QString name = nameOf(body);
        calls.append(name);
        last.insert(name, body);
        if (name == QLatin1String("eth_sendRawTransaction"))
            rawSent.append(body.value("params").toArray().at(0).toString());
        const auto it = answers.constFind(name);
        if (it == answers.cend())
            return reply(errorBody(-32601, QStringLiteral("method not found: ") + name));
        return (*it)(body);
    }

    QHash<QString, Answer> answers;
    QHash<QString, QJsonObject> last;
    QStringList rawSent;
};
