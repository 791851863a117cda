#pragma once

#include "ScriptedHttpServer.h"
#include "SignedTransaction.h"

#include "eth/Amount.h"
#include "eth/ContractHandle.h"

#include "BuildSettings.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

// A JSON-RPC node on loopback that plays the game contract on the build's chain as a test
// scripts it, for every screen that talks to the chain: a nest payment (the HashGenerado
// event by filter and in the receipt, spent hashes, nest prices), a basket entry (its
// EntradaRegistrada log in the receipt, the player's number, the basket's players) and an
// incubator draw (participant counts, the GanadorDeclarado, PagoFallido and Reembolsado
// logs eth_getLogs finds by block range or a filter delivers, and the rounds' state). Out
// of the box a payment and an entry succeed; a test changes only what it is about.
//
// Any request can be answered otherwise with respond(): by its method, or for an eth_call
// by the contract function's name; such an answer comes before the play. Every request is
// kept for the test to look at.
class ScriptedGameNode
{
public:
    using Response = ScriptedHttpServer::Response;
    using Answer = std::function<Response(const QJsonObject &request)>;

    static constexpr const char *kGame = yemaro::build::gameContractAddress.data();
    static constexpr const char *kGanador = "GanadorDeclarado";
    static constexpr const char *kPagoFallido = "PagoFallido";
    static constexpr const char *kReembolsado = "Reembolsado";
    // The block a sent transaction is mined in, and the number and round its entry gets.
    static constexpr quint64 kBlock = 42;
    static constexpr quint64 kNumero = 7;
    static constexpr quint64 kRonda = 41;
    // The time every block of this node carries (eth_getBlockByNumber's timestamp).
    static constexpr quint64 kBlockTime = 1'700'000'000;

    // The game contract as this node plays it (the build's address and ABI).
    static const eth::ContractHandle &contract();

    // Listens on a free loopback port at once.
    ScriptedGameNode();

    QUrl url() const { return server.url(); }
    // Whether it listens (it started to when made).
    bool listen() { return server.isListening() || server.listen(); }

    // ---- Answers instead of the play ------------------------------------------------------

    static QByteArray resultBody(const QJsonValue &value);
    static QByteArray errorBody(int code, const QString &message);
    static Response reply(const QByteArray &body);

    void respond(const QString &name, Answer answer) { m_answers.insert(name, std::move(answer)); }
    void respond(const QString &name, Response response);
    void result(const QString &name, const QJsonValue &value) { respond(name, reply(resultBody(value))); }
    void error(const QString &name, int code, const QString &message) { respond(name, reply(errorBody(code, message))); }
    // An eth_call of `function` answers these outputs, ABI-encoded.
    void call(const QString &function, const QList<eth::AbiValue> &outputs);
    // A wallet of no payment hashes that entered one round, as the contract's indexes list
    // it: rondasDeJugador gives it on the first page only, totalRondasDeJugador counts it.
    void oneRoundOfPlayer(quint64 ronda, quint64 numero);
    // Back to the play for this name.
    void clearAnswer(const QString &name) { m_answers.remove(name); }

    // ---- The chain -------------------------------------------------------------------------

    quint64 chainId = quint64(yemaro::build::chainId);
    quint64 head = 1000;   // eth_blockNumber
    // The gas price answers in turn, the last one repeated (1 gwei out of the box).
    QList<eth::Uint256> gasPrices{eth::Uint256(1'000'000'000ull)};
    eth::Uint256 gasEstimate = 100'000;
    // The account's transaction count, pending and latest alike.
    eth::Uint256 accountNonce = 0;
    eth::Uint256 balance = eth::Uint256(1'000'000'000'000'000'000ull);   // 1 BNB

    // ---- The sent transaction and its receipt ------------------------------------------

    // Whether a send answered by respond() still puts the transaction on the chain (a reply
    // lost after the node took it).
    bool sendTakesEffect = false;
    // The receipt: unknown (null) until asked receiptDelay times, never when receiptNever,
    // then with this status; without a block number when receiptWithBlock is false (what a
    // node may give for a pending transaction). A successful receipt carries the entry's
    // logs (entryLogs) for a basket entry, the player's HashGenerado log for a payment when
    // receiptCarriesEvent.
    int receiptStatus = 1;
    int receiptDelay = 0;
    bool receiptNever = false;
    bool receiptWithBlock = true;
    bool receiptCarriesEvent = true;
    // The transaction the receipt names, when not the sent one (a node's mix-up or lie).
    std::optional<QString> receiptTransactionHash;

    // The first transaction that reached the chain: its hash and raw bytes.
    QString sentTransaction;
    QByteArray sentRaw;
    // Every transaction sent, decoded, in order (also those refused).
    QList<SignedTransaction> sent() const;

    // ---- A nest payment ---------------------------------------------------------------------

    // The player the HashGenerado log names, the nest and the hash it carries.
    QString payer;
    int nido = 1;
    QString paymentHash = QStringLiteral("0x") + QString(64, QLatin1Char('7'));
    eth::Uint256 price = eth::Uint256(10'000'000'000'000'000ull);   // precioNido: 0.01 BNB
    // hashesUsados answers true for these (lower-case "0x" texts), and for a refunded one.
    QSet<QString> spentHashes;
    // The contract's index of the payer's hashes (totalHashesDeJugador, hashesDeJugador)
    // lists the payment hash, in `nido` and of `price`, once the payment is on the chain with
    // a successful receipt; unless this is false (a receipt or a log the contract disowns).
    bool paymentIndexed = true;
    // Logs the filter delivers once the payment is sent, before the player's own (for
    // another address, nest or transaction; a transaction hash "sent" stands for the sent
    // transaction's); and whether the player's own ever comes by the filter.
    QList<QJsonObject> otherLogs;
    int otherLogPolls = 1;   // polls that carry only the other logs
    bool eventByFilter = true;

    // A HashGenerado log of the game contract.
    static QJsonObject hashGeneradoLog(const QString &payer, int nido, const QString &hash, const QString &transaction);

    // ---- A hash refund -----------------------------------------------------------------------

    // The refund a sent transaction asks for (reembolsarHash): its signer and hash (lower-case
    // "0x" text). Once it is on the chain with a successful receipt, the receipt carries its
    // HashReembolsado log (for `nido`, of `price`) when receiptCarriesEvent, and hashesUsados
    // answers true for the hash.
    struct Refund
    {
        QString jugador;
        QString hash;
    };
    std::optional<Refund> sentRefund() const;
    static QJsonObject hashReembolsadoLog(const QString &jugador, int nido, const QString &hash,
                                          const eth::Uint256 &monto, const QString &transaction);

    // ---- A withdrawal -------------------------------------------------------------------------

    // When set, a sent transaction that is no entry or refund is a withdrawal: its successful
    // receipt carries the contract's Retirado of this amount from and to `withdrawer`.
    std::optional<eth::Uint256> withdrawn;
    QString withdrawer;
    static QJsonObject retiradoLog(const QString &titular, const eth::Uint256 &monto, const QString &transaction);

    // ---- A basket entry ----------------------------------------------------------------------

    // The entry a sent transaction asks for: its signer, nest and basket.
    struct Entry
    {
        QString jugador;
        quint64 nido = 0;
        quint64 canasta = 0;
    };
    // The entry of the transaction on the chain, when it is one.
    std::optional<Entry> sentEntry() const;
    // The receipt's logs for the entry sent (by default its EntradaRegistrada log giving
    // kNumero in kRonda); tests replace it to forge or drop the log.
    std::function<QJsonArray(const Entry &)> entryLogs;
    // An EntradaRegistrada log as a node lists it in a receipt of the sent transaction.
    QJsonObject entradaLog(const QString &address, quint64 nido, quint64 canasta, const QString &jugador,
                           quint64 numero, quint64 ronda, bool removed = false) const;

    // jugadoresEnCanasta's answers in order, the last one repeated; nothing is an error
    // reply. Empty: 0. Out of the box 3, a basket with room.
    QList<std::optional<int>> jugadoresEnCanasta{3};
    // obtenerJugadores answers an empty basket and numeroDeJugador kNumero unless scripted
    // with call().

    // ---- An incubator draw ----------------------------------------------------------------

    // A log of GanadorDeclarado, PagoFallido or Reembolsado as a node gives it (no block: a
    // pending log); its data is the value, then the round.
    static QJsonObject log(const char *event, quint64 nido, quint64 canasta, const QString &address,
                           const eth::Uint256 &value, std::optional<quint64> block, int index = 0,
                           quint64 ronda = kRonda);
    static QByteArray topicOf(const char *event);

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
        // The contract's EstadoRonda (0 open, 1 waiting for its draw, 2 paid, 3 void); when
        // absent, paid once drawn, waiting when full, else open.
        std::optional<int> estado;
        eth::Uint256 precio = eth::Uint256(10'000'000'000'000'000ull);   // what every place paid
    };
    // Rounds scripted outright. A round not here agrees with the newest GanadorDeclarado
    // log that names it (in `logs` or delivered live), with `jugadores` as its players; a
    // round no log names is not drawn.
    QHash<quint64, Ronda> rondas;
    QStringList jugadores;

    // ---- What was asked ----------------------------------------------------------------------

    struct Request
    {
        QString method;
        QJsonArray params;
    };
    const QList<Request> &requests() const { return m_requests; }
    // Request names in arrival order: the method, or for eth_call the function's name.
    const QStringList &calls() const { return m_calls; }
    // Requests of a method, or eth_calls of a function.
    int count(const QString &name) const;
    // The last request of that name (as in `calls`).
    QJsonObject lastRequest(const QString &name) const { return m_last.value(name); }
    // The filters of the eth_getLogs requests for one event, in order.
    QList<QJsonObject> getLogsFilters(const char *event) const;
    // From here on, what was asked before is forgotten.
    void forgetRequests();
    // Called with each request's method before it is answered.
    std::function<void(const QString &method)> onRequest;

    ScriptedHttpServer server;
    const eth::ContractHandle &game = contract();

private:
    Response answer(const ScriptedHttpServer::Request &request);
    QString nameOf(const QString &method, const QJsonArray &params) const;
    // The node's own answer: a result, or an error reply's whole body.
    std::variant<QJsonValue, QByteArray> play(const QString &method, const QJsonArray &params);
    std::optional<QJsonValue> callResult(const QString &function, const QByteArray &data);
    QJsonValue receipt();
    QJsonArray filterChanges();
    std::optional<QJsonArray> logsFound(const QJsonObject &filter);
    Ronda rondaSegunLogs(quint64 ronda) const;

    QHash<QString, Answer> m_answers;
    QHash<QString, QJsonObject> m_last;
    QList<Request> m_requests;
    QStringList m_calls;
    QStringList m_rawSent;
    QList<QJsonObject> m_delivered;
    int m_participantAnswers = 0;
    int m_filterPolls = 0;
    bool m_eventDelivered = false;
    int m_receiptAsks = 0;
};
