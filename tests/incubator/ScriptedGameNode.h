#pragma once

#include "ScriptedHttpServer.h"

#include "eth/Amount.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>
#include <QUrl>

#include <optional>

// A JSON-RPC node that plays the game contract's side of one draw as a test scripts it:
// the participant counts jugadoresEnCanasta answers, the GanadorDeclarado, PagoFallido
// and Reembolsado logs eth_getLogs finds (by block range), the logs a filter delivers,
// the rounds' state (estadoRonda, ganadorDeRonda, jugadoresDeRonda), and failures of any
// of them. Every request is kept for the test to look at.
class ScriptedGameNode
{
public:
    static constexpr const char *kGame = "0xe7f1725e7734ce288f8367e1bb143e90bb3f0512";
    static constexpr const char *kGanador = "GanadorDeclarado";
    static constexpr const char *kPagoFallido = "PagoFallido";
    static constexpr const char *kReembolsado = "Reembolsado";
    // The round of the scripted draw, as its logs name it.
    static constexpr quint64 kRonda = 41;

    ScriptedGameNode();
    QUrl url() const { return m_server.url(); }

    // A log of one of the three events as a node gives it (no block: a pending log); its
    // data is the value, then the round.
    static QJsonObject log(const char *event, quint64 nido, quint64 canasta, const QString &address,
                           const eth::Uint256 &value, std::optional<quint64> block, int index = 0,
                           quint64 ronda = kRonda);
    static QByteArray topicOf(const char *event);

    // jugadoresEnCanasta's answers in order, the last one repeated; nothing is an error
    // reply. Empty: 0.
    QList<std::optional<int>> counts;
    quint64 head = 1000;
    // By event name: what eth_getLogs finds, and how many of the next requests fail.
    QHash<QString, QList<QJsonObject>> logs;
    QHash<QString, int> failures;
    // Delivered (once) by the next eth_getFilterChanges.
    QList<QJsonObject> live;

    // A round's state as the contract holds it.
    struct Ronda
    {
        quint64 nido = 0;
        quint64 canasta = 0;
        bool sorteada = false;
        QString ganador;   // empty: none drawn
        quint64 numero = 0;
        QStringList jugadores;
    };
    // Rounds scripted outright. A round not here agrees with the newest GanadorDeclarado
    // log that names it (in `logs` or delivered live), with `jugadores` as its players; a
    // round no log names is not drawn.
    QHash<quint64, Ronda> rondas;
    QStringList jugadores;

    struct Request
    {
        QString method;
        QJsonArray params;
    };
    const QList<Request> &requests() const { return m_requests; }
    int count(const QString &method) const;
    // The filters of the eth_getLogs requests for one event, in order.
    QList<QJsonObject> getLogsFilters(const char *event) const;

private:
    ScriptedHttpServer::Response answer(const ScriptedHttpServer::Request &request);

    QByteArray answerCall(const QString &data);
    Ronda rondaSegunLogs(quint64 ronda) const;

    ScriptedHttpServer m_server;
    QList<QJsonObject> m_delivered;
    QList<Request> m_requests;
    int m_callsAnswered = 0;
};
