/*
 * Answers JSON-RPC requests as a node holding the game's contract would, from fields a test sets
 * on the object. Each request is recorded under its method and, for an eth_call, under the
 * function its selector names; a scripted answer then wins, and otherwise play() makes up the
 * result. The transaction that was sent steers what follows: its calldata decides which event the
 * receipt carries and whether a payment hash reads as listed or spent. Some questions advance
 * counters or use up lists, so the same question can be answered differently later.
 */
#include "ScriptedGameNode.h"

#include "chain/GameContract.h"
#include "eth/AbiCodec.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"

#include <QJsonDocument>

#include <algorithm>
#include <variant>

namespace {

// The value as one 32-byte word in hex, the form of topics, log data and single-value call
// results: 1 becomes 0x, 63 zeros and a 1.
QString word(const eth::Uint256 &value)
{
    return eth::toHex(eth::toWord(value));
}

// Pads an address to a topic's 32 bytes: 24 zeros and the 40 digits after 0x. The prefix must be
// there, since two characters are dropped without a look.
QString addressTopic(const QString &address)
{
    return QStringLiteral("0x") + QString(24, QLatin1Char('0')) + address.mid(2).toLower();
}

// Depends on the number alone, so a receipt and the logs in it name the same block hash; block 100
// gives the word of 107.
QString blockHashOf(quint64 block)
{
    return eth::toHex(eth::toWord(eth::Uint256(block) + 7));
}

// The outputs of a contract function, ABI-encoded as an eth_call result.
QString outputs(QStringView function, const QList<eth::AbiValue> &values)
{
    // The types are read from the contract's ABI, so the values have to follow the function's
    // declared outputs in order.
    QList<eth::AbiType> types;
    for (const eth::AbiParam &param : ScriptedGameNode::contract().function(function).outputs())
        types << param.type;
    return eth::toHex(eth::abi::encode(types, values));
}

} // namespace

const eth::ContractHandle &ScriptedGameNode::contract()
{
    // Loaded on first use and then shared by every node, so the returned reference stays good
    // while tests run.
    static const eth::ContractHandle handle = yemaro::game::loadContract();
    return handle;
}

ScriptedGameNode::ScriptedGameNode()
{
    // The responder and entryLogs both capture this, so the node must not move while they can be
    // called.
    server.setResponder([this](const ScriptedHttpServer::Request &request) { return answer(request); });
    if (!server.listen())
        qFatal("the scripted game node cannot listen");
    // By default an entry's receipt holds one EntradaRegistrada that echoes the nido, canasta and
    // player of the sent call, with the fixed number and round.
    entryLogs = [this](const Entry &entry) {
        return QJsonArray{entradaLog(game.address(), entry.nido, entry.canasta, entry.jugador, kNumero, kRonda)};
    };
}

// ---- Answers instead of the play ----------------------------------------------------------

QByteArray ScriptedGameNode::resultBody(const QJsonValue &value)
{
    // The id is 1 whatever the request's was; only results made by play() get the request's own
    // id, in answer().
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1}, {"result", value}}).toJson(QJsonDocument::Compact);
}

QByteArray ScriptedGameNode::errorBody(int code, const QString &message)
{
    return QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", 1},
                                     {"error", QJsonObject{{"code", code}, {"message", message}}}})
        .toJson(QJsonDocument::Compact);
}

// JSON-RPC errors go out with status 200 as well, because the body is what tells them from
// results.
ScriptedGameNode::Response ScriptedGameNode::reply(const QByteArray &body)
{
    return {ScriptedHttpServer::Action::Reply, 200, "application/json", body};
}

void ScriptedGameNode::respond(const QString &name, Response response)
{
    respond(name, [response](const QJsonObject &) { return response; });
}

void ScriptedGameNode::call(const QString &function, const QList<eth::AbiValue> &values)
{
    result(function, outputs(function, values));
}

void ScriptedGameNode::oneRoundOfPlayer(quint64 ronda, quint64 numero)
{
    // These scripted answers take the place of callResult() for the four functions, so changes to
    // the payment fields no longer show through them.
    call(QStringLiteral("hashesDeJugador"), {eth::AbiValue::fromArray({}), eth::AbiValue::fromArray({}),
                                             eth::AbiValue::fromArray({}), eth::AbiValue::fromArray({})});
    respond(QStringLiteral("rondasDeJugador"), [ronda, numero](const QJsonObject &request) {
        // Calldata is a 4-byte selector and then 32-byte arguments, so bytes 36 to 67 are the
        // second one, where the page starts. Only a page from 0 holds the round; a later one is
        // empty, which ends a caller's paging.
        const QByteArray data = eth::fromHex(request.value("params").toArray().at(0).toObject().value("data").toString());
        const bool primera = eth::fromBigEndian(data.mid(36, 32)) == 0;
        QList<eth::AbiValue> rondas, numeros;
        if (primera) {
            rondas << eth::AbiValue::fromUint(ronda);
            numeros << eth::AbiValue::fromUint(numero);
        }
        return reply(resultBody(outputs(QStringLiteral("rondasDeJugador"),
                                        {eth::AbiValue::fromArray(rondas), eth::AbiValue::fromArray(numeros)})));
    });
    call(QStringLiteral("totalRondasDeJugador"), {eth::AbiValue::fromUint(1)});
    call(QStringLiteral("totalHashesDeJugador"), {eth::AbiValue::fromUint(0)});
    // The entry was one of the wallet's transactions.
    accountNonce = std::max(accountNonce, eth::Uint256(1));
}

// ---- Logs ---------------------------------------------------------------------------------

QJsonObject ScriptedGameNode::hashGeneradoLog(const QString &payer, int nido, const QString &hash,
                                              const QString &transaction)
{
    // The log index is worked out from hash, payer and nido and stays below 1000: the same log
    // built twice keeps its index, and two different ones in this block seldom share one.
    return QJsonObject{
        {"address", contract().address()},
        {"topics", QJsonArray{eth::toHex(contract().event(u"HashGenerado").topic()), addressTopic(payer),
                              word(eth::Uint256(nido))}},
        {"data", hash},
        {"blockNumber", eth::toQuantity(kBlock)},
        {"blockHash", blockHashOf(kBlock)},
        {"transactionHash", transaction},
        {"logIndex", QStringLiteral("0x%1").arg(qHash(hash + payer + QString::number(nido)) % 1000, 0, 16)},
        {"removed", false},
    };
}

QJsonObject ScriptedGameNode::retiradoLog(const QString &titular, const eth::Uint256 &monto, const QString &transaction)
{
    // The same address fills both indexed topics, so this log cannot show a withdrawal in which
    // the two differ.
    return QJsonObject{
        {"address", contract().address()},
        {"topics", QJsonArray{eth::toHex(contract().event(u"Retirado").topic()), addressTopic(titular), addressTopic(titular)}},
        {"data", word(monto)},
        {"blockNumber", eth::toQuantity(kBlock)},
        {"blockHash", blockHashOf(kBlock)},
        {"transactionHash", transaction},
        {"logIndex", QStringLiteral("0x0")},
        {"removed", false},
    };
}

QJsonObject ScriptedGameNode::hashReembolsadoLog(const QString &jugador, int nido, const QString &hash,
                                                 const eth::Uint256 &monto, const QString &transaction)
{
    // The data is two words joined as text: the hash keeps its 0x and the amount loses its own,
    // which leaves one prefix and 128 digits.
    return QJsonObject{
        {"address", contract().address()},
        {"topics", QJsonArray{eth::toHex(contract().event(u"HashReembolsado").topic()), addressTopic(jugador),
                              word(eth::Uint256(nido))}},
        {"data", hash + word(monto).mid(2)},
        {"blockNumber", eth::toQuantity(kBlock)},
        {"blockHash", blockHashOf(kBlock)},
        {"transactionHash", transaction},
        {"logIndex", "0x0"},
        {"removed", false},
    };
}

QJsonObject ScriptedGameNode::entradaLog(const QString &address, quint64 nido, quint64 canasta, const QString &jugador,
                                         quint64 numero, quint64 ronda, bool removed) const
{
    // The log takes its transaction hash from the send that took effect, so it has to be built
    // after that send. The three indexed values are topics; number and round follow each other in
    // the data, 64 bytes in all.
    const eth::AbiEvent &event = game.event(u"EntradaRegistrada");
    return QJsonObject{{"address", address},
                       {"topics", QJsonArray{eth::toHex(event.topic()), word(eth::Uint256(nido)),
                                             word(eth::Uint256(canasta)), addressTopic(jugador)}},
                       {"data", eth::toHex(eth::toWord(numero) + eth::toWord(ronda))},
                       {"blockNumber", eth::toQuantity(kBlock)},
                       {"transactionHash", sentTransaction},
                       {"logIndex", QStringLiteral("0x0")},
                       {"removed", removed}};
}

QByteArray ScriptedGameNode::topicOf(const char *event)
{
    return contract().event(QString::fromLatin1(event)).topic();
}

QJsonObject ScriptedGameNode::log(const char *event, quint64 nido, quint64 canasta, const QString &address,
                                  const eth::Uint256 &value, std::optional<quint64> block, int index, quint64 ronda)
{
    // The transaction hash is made of block and index: block 12 and index 3 give 12004. Hashes
    // stay distinct as long as indexes are below 1000; a log without a block counts as block 0
    // here.
    QJsonObject object{
        {"address", QString::fromLatin1(kGame)},
        {"topics", QJsonArray{eth::toHex(topicOf(event)), word(eth::Uint256(nido)), word(eth::Uint256(canasta)),
                              addressTopic(address)}},
        {"data", eth::toHex(eth::toWord(value) + eth::toWord(ronda))},
        {"transactionHash", word(eth::Uint256(block.value_or(0)) * 1000 + index + 1)},
        {"logIndex", eth::toQuantity(index)},
    };
    // A log without a block carries neither block field, and logsFound() then treats it as lying
    // in the head.
    if (block) {
        object.insert("blockNumber", eth::toQuantity(*block));
        object.insert("blockHash", blockHashOf(*block));
    }
    return object;
}

// ---- What was sent ------------------------------------------------------------------------

QList<SignedTransaction> ScriptedGameNode::sent() const
{
    // Includes sends that a script answered and kept off the chain, whereas sentRaw holds only one
    // that took effect.
    QList<SignedTransaction> decoded;
    for (const QString &raw : m_rawSent)
        decoded.append(SignedTransaction::decode(raw));
    return decoded;
}

std::optional<ScriptedGameNode::Entry> ScriptedGameNode::sentEntry() const
{
    if (sentRaw.isEmpty())
        return std::nullopt;
    // The selector tells which function was called, and it is checked before decoding since the
    // same field may hold a payment or a refund.
    const SignedTransaction tx = SignedTransaction::decode(eth::toHex(sentRaw));
    const eth::AbiFunction &entrar = game.function(u"entrarCanasta");
    if (!tx.data.startsWith(entrar.selector()))
        return std::nullopt;
    const QList<eth::AbiValue> arguments = entrar.decodeCall(tx.data);
    // Counted from 0, arguments 3 and 4 are nido and canasta. The player is not an argument but
    // the transaction's sender.
    return Entry{tx.from, arguments.at(3).toUInt64(), arguments.at(4).toUInt64()};
}

std::optional<ScriptedGameNode::Refund> ScriptedGameNode::sentRefund() const
{
    if (sentRaw.isEmpty())
        return std::nullopt;
    const SignedTransaction tx = SignedTransaction::decode(eth::toHex(sentRaw));
    const eth::AbiFunction &reembolsar = game.function(u"reembolsarHash");
    if (!tx.data.startsWith(reembolsar.selector()))
        return std::nullopt;
    // The hash is turned back into hex text because callResult() compares it with text made the
    // same way from its own argument.
    return Refund{tx.from, eth::toHex(reembolsar.decodeCall(tx.data).at(0).toBytes())};
}

// ---- What was asked -----------------------------------------------------------------------

int ScriptedGameNode::count(const QString &name) const
{
    // answer() appends to m_requests and m_calls together, so one index means the same request in
    // both. An eth_call counts under its method and under its function's name, but a request whose
    // two names are equal counts once.
    int found = 0;
    for (qsizetype i = 0; i < m_requests.size(); ++i)
        found += (m_requests.at(i).method == name || m_calls.at(i) == name) ? 1 : 0;
    return found;
}

void ScriptedGameNode::forgetRequests()
{
    // The first two must be cleared together, or count() would pair the wrong entries. Sent
    // transactions, scripted answers and the poll counters are kept.
    m_requests.clear();
    m_calls.clear();
    m_last.clear();
}

QList<QJsonObject> ScriptedGameNode::getLogsFilters(const char *event) const
{
    const QString topic = eth::toHex(topicOf(event));
    QList<QJsonObject> filters;
    for (const Request &request : m_requests) {
        // Taken before the method is checked: a request without parameters gives Undefined here,
        // which becomes an empty object and matches no topic.
        const QJsonObject filter = request.params.at(0).toObject();
        if (request.method == QLatin1String("eth_getLogs") && filter.value("topics").toArray().at(0).toString() == topic)
            filters << filter;
    }
    return filters;
}

QString ScriptedGameNode::nameOf(const QString &method, const QJsonArray &params) const
{
    if (method != QLatin1String("eth_call"))
        return method;
    // Ten characters are 0x and the eight digits of the selector. A selector the contract does not
    // have leaves the name at eth_call, which callResult() answers with a zero word.
    const QByteArray selector = eth::fromHex(params.at(0).toObject().value("data").toString().left(10));
    for (const eth::AbiFunction &function : game.functions()) {
        if (function.selector() == selector)
            return function.name();
    }
    return method;
}

// ---- Answering ----------------------------------------------------------------------------

ScriptedGameNode::Response ScriptedGameNode::answer(const ScriptedHttpServer::Request &request)
{
    const QJsonObject body = QJsonDocument::fromJson(request.body).object();
    const QString method = body.value("method").toString();
    const QJsonArray params = body.value("params").toArray();
    const QString name = nameOf(method, params);
    // Recorded before an answer is chosen, so requests that end in an error are counted too.
    m_requests << Request{method, params};
    m_calls << name;
    m_last.insert(name, body);
    // Runs before the script is looked up, so a test can still change the answer to this very
    // request.
    if (onRequest)
        onRequest(method);

    // The function's name comes before the method: a script for precioNido wins over one for
    // eth_call, which serves the remaining calls.
    auto scripted = m_answers.constFind(name);
    if (scripted == m_answers.cend())
        scripted = m_answers.constFind(method);
    const bool answeredByScript = scripted != m_answers.cend();
    // Once sentTransaction is set, a further send is only listed in m_rawSent; the receipt and the
    // calls go on describing the earlier one.
    if (method == QLatin1String("eth_sendRawTransaction")) {
        const QString raw = params.at(0).toString();
        m_rawSent << raw;
        // A send answered by the script reaches the chain only when the script says so.
        if (sentTransaction.isEmpty() && (!answeredByScript || sendTakesEffect)) {
            // A transaction's hash is the Keccak-256 of its signed bytes, the same value play()
            // returns for the send.
            sentRaw = eth::fromHex(raw);
            sentTransaction = eth::toHex(eth::keccak256(sentRaw));
        }
    }
    if (answeredByScript)
        return (*scripted)(body);

    // A byte array is a finished error body and goes out as it is; a JSON value still needs its
    // envelope and the request's id.
    const std::variant<QJsonValue, QByteArray> played = play(method, params);
    if (const QByteArray *error = std::get_if<QByteArray>(&played))
        return reply(*error);
    return reply(QJsonDocument(QJsonObject{{"jsonrpc", "2.0"}, {"id", body.value("id")},
                                           {"result", std::get<QJsonValue>(played)}})
                     .toJson(QJsonDocument::Compact));
}

std::variant<QJsonValue, QByteArray> ScriptedGameNode::play(const QString &method, const QJsonArray &params)
{
    const auto fail = [](int code, const QString &message) { return errorBody(code, message); };
    if (method == QLatin1String("eth_chainId"))
        return eth::toQuantity(chainId);
    if (method == QLatin1String("eth_blockNumber"))
        return eth::toQuantity(head);
    // Every block is final at once here: a tag or a number, the head answers (its hash made
    // of its number, so that nodes scripted alike agree on a pin).
    if (method == QLatin1String("eth_getBlockByNumber"))
        return QJsonObject{{"number", eth::toQuantity(head)},
                           {"hash", QStringLiteral("0x") + QString::number(head, 16).rightJustified(64, u'0')},
                           {"timestamp", eth::toQuantity(kBlockTime)}};
    // Each ask uses up one price until a single one is left, which then stays: 3 and 5 give 3, 5,
    // 5. value(0) also copes with an empty list.
    if (method == QLatin1String("eth_gasPrice"))
        return eth::toQuantity(gasPrices.size() > 1 ? gasPrices.takeFirst() : gasPrices.value(0));
    if (method == QLatin1String("eth_estimateGas"))
        return eth::toQuantity(gasEstimate);
    if (method == QLatin1String("eth_getBalance"))
        return eth::toQuantity(balance);
    if (method == QLatin1String("eth_getTransactionCount"))
        return eth::toQuantity(accountNonce);
    if (method == QLatin1String("eth_sendRawTransaction"))
        return eth::toHex(eth::keccak256(eth::fromHex(params.at(0).toString())));
    if (method == QLatin1String("eth_getTransactionReceipt"))
        return receipt();
    // Not known by hash: whether the node has it is read from its receipt.
    if (method == QLatin1String("eth_getTransactionByHash"))
        return QJsonValue::Null;
    if (method == QLatin1String("eth_call")) {
        const QString data = params.at(0).toObject().value("data").toString();
        const std::optional<QJsonValue> answered = callResult(nameOf(method, params), eth::fromHex(data));
        // Only an empty entry in jugadoresEnCanasta leads here, and it makes that one read fail as
        // on a node that lacks the block.
        if (!answered)
            return fail(-32000, QStringLiteral("header not found"));
        return *answered;
    }
    // There is one filter id and the criteria are not kept, so filterChanges() delivers the same
    // logs whatever was asked for.
    if (method == QLatin1String("eth_newFilter"))
        return QStringLiteral("0x1");
    if (method == QLatin1String("eth_getFilterChanges"))
        return filterChanges();
    if (method == QLatin1String("eth_uninstallFilter"))
        return true;
    if (method == QLatin1String("eth_getLogs")) {
        const std::optional<QJsonArray> found = logsFound(params.at(0).toObject());
        if (!found)
            return fail(-32000, QStringLiteral("internal error"));
        return *found;
    }
    // -32601 is JSON-RPC's code for an unknown method, so a request that is not modelled reaches
    // the client as an error that names it.
    return fail(-32601, QStringLiteral("method not found: ") + method);
}

std::optional<QJsonValue> ScriptedGameNode::callResult(const QString &function, const QByteArray &data)
{
    if (function == QLatin1String("jugadoresEnCanasta")) {
        // Asks walk along the list and stay on its last entry: 3, empty, 4 gives 3, then a failed
        // call, then 4 from there on. An empty list answers 0.
        const auto answer = jugadoresEnCanasta.isEmpty()
                                ? std::optional<int>(0)
                                : jugadoresEnCanasta.at(std::min<qsizetype>(m_participantAnswers, jugadoresEnCanasta.size() - 1));
        // Counted before the check, so a failed ask moves on as well and a retry gets the next
        // entry.
        ++m_participantAnswers;
        if (!answer)
            return std::nullopt;
        return word(eth::Uint256(*answer));
    }
    if (function == QLatin1String("obtenerJugadores"))
        return outputs(function, {eth::AbiValue::fromArray({})});
    if (function == QLatin1String("numeroDeJugador"))
        return outputs(function, {eth::AbiValue::fromUint(kNumero)});
    if (function == QLatin1String("precioNido"))
        return word(price);
    if (function == QLatin1String("hashesUsados")) {
        // A hash is spent when the test lists it or when a refund of it was sent and succeeded. An
        // entry paid with it does not mark it here.
        const QString hash = eth::toHex(data.mid(4, 32));
        const std::optional<Refund> refund = receiptStatus == 1 ? sentRefund() : std::nullopt;
        return word(spentHashes.contains(hash) || (refund && refund->hash == hash) ? 1 : 0);
    }

    if (function == QLatin1String("totalHashesDeJugador") || function == QLatin1String("hashesDeJugador")) {
        // The payment is listed only after a successful send that is neither an entry nor a
        // refund; with paymentIndexed off the list stays empty although the receipt exists.
        const bool listed = paymentIndexed && receiptStatus == 1 && !sentTransaction.isEmpty() && !sentEntry()
                            && !sentRefund();
        if (function == QLatin1String("totalHashesDeJugador"))
            return word(listed ? 1 : 0);
        // The second argument is where the page starts and the third how many it takes. The one
        // payment is at position 0, so a start of 1 or a count of 0 gets four empty lists.
        const bool fromStart = eth::fromBigEndian(data.mid(36, 32)) == 0;
        const bool shown = listed && fromStart && eth::fromBigEndian(data.mid(68, 32)) > 0;
        QList<eth::AbiValue> hashes, nidos, montos, estados;
        if (shown) {
            hashes << eth::AbiValue::fromFixedBytes(eth::fromHex(paymentHash, 32));
            nidos << eth::AbiValue::fromUint(nido);
            montos << eth::AbiValue::fromUint(price);
            // The lookup is in lower case, so spentHashes has to hold its hashes that way.
            estados << eth::AbiValue::fromUint(spentHashes.contains(paymentHash.toLower()) ? 1 : 0);
        }
        return outputs(function, {eth::AbiValue::fromArray(hashes), eth::AbiValue::fromArray(nidos),
                                  eth::AbiValue::fromArray(montos), eth::AbiValue::fromArray(estados)});
    }
    const bool porRonda = function == QLatin1String("estadoRonda") || function == QLatin1String("ganadorDeRonda")
        || function == QLatin1String("jugadoresDeRonda");
    // Functions not modelled return one zero word, which decodes as 0, false or the zero address
    // but only fits a single plain output.
    if (!porRonda)
        return word(0);
    const Ronda ronda = rondaSegunLogs(eth::fromBigEndian(data.mid(4, 32)).convert_to<quint64>());
    if (function == QLatin1String("estadoRonda")) {
        // A state set by the test wins. Otherwise a drawn round is 2, one with ten or more players
        // is 1, and one with nine is 0.
        const int estado = ronda.estado.value_or(ronda.sorteada ? 2 : ronda.jugadores.size() >= 10 ? 1 : 0);
        return outputs(function, {eth::AbiValue::fromUint(ronda.nido), eth::AbiValue::fromUint(ronda.canasta),
                                  eth::AbiValue::fromUint(ronda.jugadores.size()), eth::AbiValue::fromBool(ronda.sorteada),
                                  eth::AbiValue::fromUint(ronda.sorteada ? 1 : 0), eth::AbiValue::fromUint(0),
                                  eth::AbiValue::fromUint(estado), eth::AbiValue::fromUint(ronda.precio)});
    }
    if (function == QLatin1String("ganadorDeRonda")) {
        // Without a winner the answer is the zero address, Solidity's default for an address.
        const QString ganador = ronda.ganador.isEmpty() ? QStringLiteral("0x") + QString(40, u'0') : ronda.ganador;
        return outputs(function, {eth::AbiValue::fromAddress(ganador), eth::AbiValue::fromUint(ronda.numero)});
    }
    // Only jugadoresDeRonda is left at this point; the other two round functions have returned
    // above.
    QList<eth::AbiValue> list;
    for (const QString &jugador : ronda.jugadores)
        list << eth::AbiValue::fromAddress(jugador);
    return outputs(function, {eth::AbiValue::fromArray(list)});
}

QJsonValue ScriptedGameNode::receipt()
{
    // Every ask counts, even one made before the send. With a receiptDelay of 2, the third ask is
    // the first that can get a receipt.
    ++m_receiptAsks;
    if (receiptNever || sentTransaction.isEmpty() || m_receiptAsks <= receiptDelay)
        return QJsonValue::Null;
    QJsonArray receiptLogs;
    // A transaction that failed leaves no logs, since a revert drops them.
    if (receiptStatus == 1) {
        // Entry and refund are told by the calldata and come first, so they win over a withdrawal
        // the test has set. A payment is what remains when none of these applies.
        if (const std::optional<Entry> entry = sentEntry()) {
            receiptLogs = entryLogs(*entry);
        } else if (const std::optional<Refund> refund = sentRefund()) {
            if (receiptCarriesEvent)
                receiptLogs.append(hashReembolsadoLog(refund->jugador, nido, refund->hash, price, sentTransaction));
        } else if (withdrawn) {
            receiptLogs.append(retiradoLog(withdrawer, *withdrawn, sentTransaction));
        } else if (receiptCarriesEvent) {
            receiptLogs.append(hashGeneradoLog(payer, nido, paymentHash, sentTransaction));
        }
    }
    QJsonObject object{{"transactionHash", receiptTransactionHash.value_or(sentTransaction)},
                       {"status", QStringLiteral("0x%1").arg(receiptStatus)},
                       {"gasUsed", QStringLiteral("0x5208")},
                       {"logs", receiptLogs}};
    // Number and hash come or go together, so a receipt names its block fully or not at all.
    if (receiptWithBlock) {
        object.insert("blockNumber", eth::toQuantity(kBlock));
        object.insert("blockHash", blockHashOf(kBlock));
    }
    return object;
}

QJsonArray ScriptedGameNode::filterChanges()
{
    QJsonArray delivered;
    for (const QJsonObject &log : std::as_const(live))
        delivered.append(log);
    // Each live log is delivered once, but a copy is kept so that rondaSegunLogs() can still find
    // the round it declares.
    m_delivered << live;
    live.clear();
    if (sentTransaction.isEmpty())
        return delivered;
    // Only polls after the send count. With otherLogPolls at 2, the first two bring otherLogs, the
    // third the payment's own event if eventByFilter is on, and later ones neither.
    ++m_filterPolls;
    if (m_filterPolls <= otherLogPolls) {
        for (QJsonObject log : std::as_const(otherLogs)) {
            // A scripted log writes "sent" for the transaction hash, which is not known until the
            // transaction has been signed and sent.
            if (log.value("transactionHash").toString() == QLatin1String("sent"))
                log.insert("transactionHash", sentTransaction);
            delivered.append(log);
        }
    } else if (eventByFilter && !m_eventDelivered) {
        m_eventDelivered = true;
        delivered.append(hashGeneradoLog(payer, nido, paymentHash, sentTransaction));
    }
    return delivered;
}

std::optional<QJsonArray> ScriptedGameNode::logsFound(const QJsonObject &filter)
{
    const QString topic = filter.value("topics").toArray().at(0).toString();
    QString event;
    // Logs and failures are filed by event name, so the filter's topic has to be traced back to
    // one of these three.
    for (const char *name : {kGanador, kPagoFallido, kReembolsado})
        if (eth::toHex(topicOf(name)) == topic)
            event = QString::fromLatin1(name);
    // Each failure is used up by one ask: a count of 2 fails the first two asks for this event and
    // lets the third through.
    if (failures.value(event) > 0) {
        --failures[event];
        return std::nullopt;
    }
    // A missing bound means the head, so a filter with neither searches that block alone. Both
    // ends belong to the range.
    const quint64 from = filter.contains("fromBlock") ? eth::fromQuantity64(filter.value("fromBlock").toString()) : head;
    const quint64 to = filter.contains("toBlock") ? eth::fromQuantity64(filter.value("toBlock").toString()) : head;
    QJsonArray found;
    for (const QJsonObject &log : logs.value(event)) {
        const QJsonValue block = log.value("blockNumber");
        const quint64 number = block.isString() ? eth::fromQuantity64(block.toString()) : head;
        if (from <= number && number <= to)
            found.append(log);
    }
    return found;
}

ScriptedGameNode::Ronda ScriptedGameNode::rondaSegunLogs(quint64 ronda) const
{
    // A round the test has set wins over anything the logs say.
    if (rondas.contains(ronda))
        return rondas.value(ronda);
    Ronda found;
    const QString topic = eth::toHex(topicOf(kGanador));
    // The search does not stop at a match: of two logs for one round the later in this order wins,
    // and those delivered by filter come last.
    for (const QJsonObject &log : logs.value(QString::fromLatin1(kGanador)) + m_delivered) {
        const QJsonArray topics = log.value("topics").toArray();
        // The number is in the first 32 bytes and the round in the next, the order in which log()
        // writes them; shorter data is passed over before either is read.
        const QByteArray data = eth::fromHex(log.value("data").toString());
        // A log of number 0 or a removed one declares nobody.
        if (topics.size() < 4 || topics.at(0).toString() != topic || data.size() < 64
            || eth::fromBigEndian(data.mid(32, 32)) != ronda || eth::fromBigEndian(data.left(32)) == 0
            || log.value("removed").toBool())
            continue;
        found.nido = eth::fromBigEndian(eth::fromHex(topics.at(1).toString())).convert_to<quint64>();
        found.canasta = eth::fromBigEndian(eth::fromHex(topics.at(2).toString())).convert_to<quint64>();
        found.sorteada = true;
        // Takes the last 40 digits, the address without the padding that addressTopic() put before
        // it.
        found.ganador = QStringLiteral("0x") + topics.at(3).toString().right(40);
        found.numero = eth::fromBigEndian(data.left(32)).convert_to<quint64>();
        // The log names only its winner, so the players come from the test's own list, the same
        // for every round rebuilt here.
        found.jugadores = jugadores;
    }
    return found;
}
