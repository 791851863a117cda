#pragma once

#include "ScriptedGameNode.h"

#include "eth/AbiCodec.h"
#include "eth/Hex.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <algorithm>
#include <optional>

// The player's round as the game contract holds it, answered by the scripted node through
// the round's views: estadoRonda, ganadorDeRonda, anulacionDeRonda, jugadoresDeRonda, and eth_getCode for
// the player's address. Reads at the head take the player counts in turn (the last one
// repeated; nothing is an error reply); reads at the finalized block see the last count.
struct ScriptedRound
{
    quint64 id = ScriptedGameNode::kRonda;
    quint64 nido = 1;
    quint64 canasta = 3;
    QList<std::optional<int>> jugadores{0};
    QString ganador;   // empty: not drawn
    int numero = 0;
    // estadoRonda's state; when absent: paid once drawn, waiting when full, else open.
    std::optional<int> estado;
    int motivo = 0;    // anulacionDeRonda's reason
    // jugadoresDeRonda's players; when unset, the drawn winner and three others.
    std::optional<QStringList> plazas;
    // anulacionDeRonda's second output: from when anularRonda takes the round (0: never).
    // The node's blocks all carry ScriptedGameNode::kBlockTime as their time.
    quint64 anulableDesde = 0;
    eth::Uint256 precio = eth::Uint256(10'000'000'000'000'000ull);
    bool conCodigo = false;   // the player's address holds code
    int codigoFallos = 0;     // eth_getCode requests answered with an error first
    // Reads by function and block tag ("estadoRonda@latest"), for the tests to count.
    QHash<QString, int> lecturas;

    int jugadoresAhora(bool final)
    {
        if (jugadores.isEmpty())
            return 0;
        const int leidas = lecturas.value(QStringLiteral("estadoRonda@latest"));
        const auto answer = final ? jugadores.last() : jugadores.at(std::min<qsizetype>(leidas - 1, jugadores.size() - 1));
        return answer.value_or(-1);
    }

    static QString encode(const char *function, const QList<eth::AbiValue> &values)
    {
        QList<eth::AbiType> types;
        for (const eth::AbiParam &param : ScriptedGameNode::contract().function(QString::fromLatin1(function)).outputs())
            types << param.type;
        return eth::toHex(eth::abi::encode(types, values));
    }

    void install(ScriptedGameNode &node)
    {
        for (const char *function : {"estadoRonda", "ganadorDeRonda", "anulacionDeRonda", "jugadoresDeRonda"}) {
            node.respond(QString::fromLatin1(function), [this, function](const QJsonObject &request) {
                const QJsonArray params = request.value("params").toArray();
                const QString block = params.size() > 1 ? params.at(1).toString() : QStringLiteral("latest");
                ++lecturas[QString::fromLatin1(function) + u'@' + block];
                const QByteArray data = eth::fromHex(params.at(0).toObject().value("data").toString());
                const quint64 asked = eth::fromBigEndian(data.mid(4, 32)).convert_to<quint64>();
                return ScriptedGameNode::reply(answer(function, asked, block != QLatin1String("latest")));
            });
        }
        node.respond(QStringLiteral("eth_getCode"), [this](const QJsonObject &) {
            if (codigoFallos > 0 && codigoFallos--)
                return ScriptedGameNode::reply(ScriptedGameNode::errorBody(-32000, QStringLiteral("internal error")));
            return ScriptedGameNode::reply(ScriptedGameNode::resultBody(conCodigo ? QStringLiteral("0x6080") : QStringLiteral("0x")));
        });
    }

    QByteArray answer(const char *function, quint64 asked, bool final)
    {
        const bool mine = asked == id;
        const bool sorteada = mine && !ganador.isEmpty() && (!estado || *estado >= 2) && motivo < 2;
        if (qstrcmp(function, "estadoRonda") == 0) {
            const int count = mine ? jugadoresAhora(final) : 0;
            if (count < 0)
                return ScriptedGameNode::errorBody(-32000, QStringLiteral("header not found"));
            const int state = mine ? estado.value_or(sorteada ? 2 : count >= 10 ? 1 : 0) : 0;
            return ScriptedGameNode::resultBody(encode(function, {eth::AbiValue::fromUint(mine ? nido : 0),
                eth::AbiValue::fromUint(mine ? canasta : 0), eth::AbiValue::fromUint(count),
                eth::AbiValue::fromBool(sorteada), eth::AbiValue::fromUint(0), eth::AbiValue::fromUint(0),
                eth::AbiValue::fromUint(state), eth::AbiValue::fromUint(mine ? precio : eth::Uint256(0))}));
        }
        if (qstrcmp(function, "jugadoresDeRonda") == 0) {
            QStringList lista = plazas.value_or(QStringList{});
            if (!plazas) {
                if (!ganador.isEmpty())
                    lista << ganador;
                for (int i = 1; i <= 3; ++i)
                    lista << QStringLiteral("0x%1").arg(i, 40, 16, QLatin1Char('0'));
            }
            QList<eth::AbiValue> direcciones;
            for (const QString &plaza : std::as_const(lista))
                direcciones << eth::AbiValue::fromAddress(plaza);
            return ScriptedGameNode::resultBody(encode(function, {eth::AbiValue::fromArray(mine ? direcciones : QList<eth::AbiValue>{})}));
        }
        if (qstrcmp(function, "ganadorDeRonda") == 0)
            return ScriptedGameNode::resultBody(encode(function, {
                eth::AbiValue::fromAddress(sorteada ? ganador : QStringLiteral("0x") + QString(40, u'0')),
                eth::AbiValue::fromUint(sorteada ? numero : 0)}));
        return ScriptedGameNode::resultBody(encode(
            function, {eth::AbiValue::fromUint(mine ? motivo : 0), eth::AbiValue::fromUint(mine ? anulableDesde : 0)}));
    }
};

