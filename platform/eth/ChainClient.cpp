#include "eth/ChainClient.h"

#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/JsonRpcReply.h"
#include "eth/LogSubscription.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QSet>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <coroutine>
#include <exception>

namespace eth {

namespace {
Q_LOGGING_CATEGORY(lcChain, "yemaro.eth.chain")
}

namespace detail {

// One request's progress, shared by the network callbacks and the waiting coroutine so
// that neither needs the client to be alive when the other runs.
struct PendingCall
{
    QString method;
    QByteArray body;
    int httpStatus = 0;
    std::exception_ptr failure;
    bool done = false;
    std::coroutine_handle<> waiter;
    QPointer<QNetworkReply> reply;

    // Records the outcome once and resumes the waiter on the next turn of the event loop.
    void finish() { settle(nullptr); }
    void finish(const ChainError& error) { settle(std::make_exception_ptr(error)); }

    void settle(std::exception_ptr error)
    {
        if (done)
            return;
        done = true;
        failure = std::move(error);
        if (auto handle = std::exchange(waiter, {})) {
            if (auto* app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [handle] { handle.resume(); }, Qt::QueuedConnection);
            else
                handle.resume();
        }
    }
};

struct PendingAwaiter
{
    std::shared_ptr<PendingCall> call;
    bool await_ready() const noexcept { return call->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { call->waiter = handle; }
    void await_resume() const noexcept {}
};

} // namespace detail

namespace {

using detail::PendingCall;

ChainError closedError()
{
    return ChainError(ChainError::Kind::Closed, QStringLiteral("Chain client closed"));
}

QString secondsText(std::chrono::milliseconds timeout)
{
    if (timeout.count() % 1000 == 0)
        return QStringLiteral("%1 s").arg(timeout.count() / 1000);
    return QStringLiteral("%1 ms").arg(timeout.count());
}

ChainError droppedDuringReply()
{
    return ChainError(ChainError::Kind::Socket, QStringLiteral("Socket failure: Connection reset by peer"));
}

// Qt sometimes finishes a reply whose connection dropped in the middle of the body as if
// it had succeeded; the announced length tells. A compressed body is longer once
// inflated, so only an unencoded one is checked.
bool isTruncated(QNetworkReply* reply, qsizetype received)
{
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    return announced.isValid() && (encoding.isEmpty() || encoding == "identity") && received < announced.toLongLong();
}

// Qt's error texts quote the whole URL, API key and all.
QString withoutUrl(QString text, const QUrl& url)
{
    const QString shown = urlForLog(url);
    for (const QString& form : {url.toString(), url.toString(QUrl::FullyEncoded), url.toDisplayString()}) {
        if (!form.isEmpty())
            text.replace(form, shown);
    }
    return text;
}

// Qt reports transport failures by QNetworkReply error; only the ones before or instead
// of an HTTP reply are transport failures: with a status line the body decides.
std::optional<ChainError> transportFailure(QNetworkReply* reply, bool headersSeen)
{
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError)
        return std::nullopt;
    const bool httpLevel = error >= QNetworkReply::ContentAccessDenied;
    if (headersSeen && httpLevel)
        return std::nullopt;
    using K = ChainError::Kind;
    switch (error) {
    case QNetworkReply::RemoteHostClosedError:
        // Qt folds a reset into an orderly close, so the two are told apart by timing only:
        // before the headers the node never answered; during the body it dropped us.
        if (!headersSeen)
            return ChainError(K::ClosedBeforeHeaders, QStringLiteral("Connection closed before full header was received"));
        return droppedDuringReply();
    case QNetworkReply::ConnectionRefusedError:
        return ChainError(K::Socket, QStringLiteral("Socket failure: Connection refused (%1)")
                                         .arg(urlForLog(reply->url())));
    case QNetworkReply::HostNotFoundError:
        return ChainError(K::Socket, QStringLiteral("Socket failure: Host not found (%1)").arg(reply->url().host()));
    case QNetworkReply::TimeoutError:
        return ChainError(K::Timeout, QStringLiteral("Timed out: no reply from the node"));
    default:
        return ChainError(K::Socket, QStringLiteral("Socket failure: ") + withoutUrl(reply->errorString(), reply->url()));
    }
}

// Requests a node answers from its state without changing it: asking twice costs nothing.
bool isPlainRead(const QString& method)
{
    static const QSet<QString> reads{
        QStringLiteral("eth_chainId"),         QStringLiteral("eth_blockNumber"),
        QStringLiteral("eth_getBalance"),      QStringLiteral("eth_call"),
        QStringLiteral("eth_estimateGas"),     QStringLiteral("eth_gasPrice"),
        QStringLiteral("eth_getTransactionCount"), QStringLiteral("eth_getTransactionReceipt"),
        QStringLiteral("eth_getTransactionByHash"), QStringLiteral("eth_getLogs"),
        QStringLiteral("eth_getBlockByNumber"), QStringLiteral("eth_getCode"),
        QStringLiteral("net_version"),
    };
    return reads.contains(method);
}

// A filter's calls change the node's filter (its changes are handed out once): asked again
// only when the node surely never saw the request.
bool isFilterCall(const QString& method)
{
    return method == QLatin1String("eth_newFilter") || method == QLatin1String("eth_getFilterChanges")
        || method == QLatin1String("eth_uninstallFilter");
}

// The connection dropped before the whole reply came; a refused connection or an unknown
// host is an endpoint that is not there, which asking again does not mend.
bool lostOnTheWay(const ChainError& error)
{
    if (error.kind() == ChainError::Kind::ClosedBeforeHeaders)
        return true;
    if (error.kind() != ChainError::Kind::Socket)
        return false;
    const QString text = error.text();
    return text.contains(QLatin1String("reset"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("closed"), Qt::CaseInsensitive);
}

bool mayAskAgain(const QString& method, const ChainError& error)
{
    if (isPlainRead(method))
        return error.isRateLimiterPage() || lostOnTheWay(error);
    if (isFilterCall(method))
        return error.isRateLimiterPage();
    return false;
}

// A send that failed in one of these ways may have reached the node all the same: the reply
// was lost (reset, closed, timed out), or Qt re-sent the request after a stale keep-alive
// connection dropped and the second copy met the first ("already known", "nonce too low").
bool mayHaveReachedTheNode(const ChainError& error)
{
    using K = ChainError::Kind;
    switch (error.kind()) {
    case K::Socket:
    case K::ClosedBeforeHeaders:
    case K::Timeout:
        return true;
    case K::ErrorReply:
        return error.isDuplicateSendReply();
    case K::NotJson:
    case K::Closed:
        return false;
    }
    return false;
}

// Result fields that are not what the method promises count as a malformed reply.
template<typename F>
auto parseResult(const QString& method, const QJsonValue& result, F&& parse) -> decltype(parse(result))
{
    try {
        return parse(result);
    } catch (const std::invalid_argument& e) {
        const QByteArray shown = QJsonDocument(QJsonArray{result}).toJson(QJsonDocument::Compact);
        throw ChainError::notJson(shown.mid(1, shown.size() - 2), 0,
                                  QStringLiteral("unexpected result of %1 (%2)").arg(method, QString::fromUtf8(e.what())));
    }
}

Uint256 quantityOf(const QString& method, const QJsonValue& result)
{
    return parseResult(method, result, [](const QJsonValue& v) {
        if (!v.isString())
            throw std::invalid_argument("not a quantity");
        return fromQuantity(v.toString());
    });
}

quint64 quantity64Of(const QString& method, const QJsonValue& result)
{
    return parseResult(method, result, [](const QJsonValue& v) {
        if (!v.isString())
            throw std::invalid_argument("not a quantity");
        return fromQuantity64(v.toString());
    });
}

QList<EventLog> logsOf(const QString& method, const QJsonValue& result)
{
    return parseResult(method, result, [](const QJsonValue& v) {
        if (!v.isArray())
            throw std::invalid_argument("not a list of logs");
        QList<EventLog> logs;
        for (const QJsonValue& item : v.toArray()) {
            if (!item.isObject())
                throw std::invalid_argument("a log is not an object");
            logs << EventLog::fromJson(item.toObject());
        }
        return logs;
    });
}

} // namespace

QString urlForLog(const QUrl& url)
{
    return url.toString(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

ChainClient::ChainClient(const QUrl& url, QObject* parent)
    : QObject(parent), m_url(url), m_network(new QNetworkAccessManager(this))
{
}

ChainClient::~ChainClient()
{
    close();
}

void ChainClient::close()
{
    if (m_closed)
        return;
    m_closed = true;
    for (const QPointer<LogSubscription>& subscription : std::as_const(m_subscriptions))
        if (subscription)
            subscription->cancel();
    m_subscriptions.clear();
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (const std::weak_ptr<PendingCall>& weak : pending) {
        if (auto call = weak.lock()) {
            call->finish(closedError());
            if (call->reply)
                call->reply->abort();
        }
    }
}

std::shared_ptr<PendingCall> ChainClient::startCall(const QString& method, const QJsonArray& params)
{
    auto call = std::make_shared<PendingCall>();
    call->method = method;

    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QJsonObject body{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                           {QStringLiteral("method"), method},
                           {QStringLiteral("params"), params},
                           {QStringLiteral("id"), m_nextId++}};
    QNetworkReply* reply = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    call->reply = reply;

    std::erase_if(m_pending, [](const std::weak_ptr<PendingCall>& w) { return w.expired(); });
    m_pending.push_back(call);

    // The body is read as it comes, so that a reply past the cap is dropped when it passes
    // it: what a node sends costs at most the cap in memory, and the JSON parsed is no larger.
    const qint64 cap = m_maxReplyBytes;
    const auto overCap = [call, reply, cap] {
        if (call->body.size() <= cap)
            return false;
        call->httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        call->finish(ChainError::notJson(call->body, call->httpStatus,
                                         QStringLiteral("body larger than the %1-byte limit").arg(cap)));
        return true;
    };
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [call, reply, overCap] {
        if (call->done)
            return;
        call->body += reply->readAll();
        if (overCap())
            reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [call, reply, overCap] {
        reply->deleteLater();
        if (call->done)
            return;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        call->httpStatus = status.toInt();
        if (auto failure = transportFailure(reply, status.isValid())) {
            call->finish(*failure);
            return;
        }
        call->body += reply->readAll();
        if (overCap())
            return;
        if (isTruncated(reply, call->body.size())) {
            call->finish(droppedDuringReply());
            return;
        }
        call->finish();
    });

    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    const auto timeout = m_timeout;
    QObject::connect(timer, &QTimer::timeout, reply, [call, reply, timeout] {
        call->finish(ChainError(ChainError::Kind::Timeout,
                                QStringLiteral("Timed out: no reply from the node within %1").arg(secondsText(timeout))));
        reply->abort();
    });
    timer->start(m_timeout);
    return call;
}

QCoro::Task<QJsonValue> ChainClient::request(QString method, QJsonArray params)
{
    QPointer<ChainClient> self(this);
    const QList<std::chrono::milliseconds> pauses = m_readRetryPauses;
    for (qsizetype attempt = 0;; ++attempt) {
        if (!self || self->m_closed)
            throw closedError();
        try {
            co_return co_await self->requestOnce(method, params);
        } catch (const ChainError& error) {
            if (attempt >= pauses.size() || !mayAskAgain(method, error))
                throw;
        }
        co_await QCoro::sleepFor(pauses.at(attempt));
    }
}

QCoro::Task<QJsonValue> ChainClient::requestOnce(QString method, QJsonArray params)
{
    if (m_closed)
        throw closedError();
    const std::shared_ptr<PendingCall> call = startCall(method, params);
    // A named awaiter: GCC 12 destroys a temporary one twice, dropping a reference too many.
    detail::PendingAwaiter awaiter{call};
    co_await awaiter;
    // From here on only the call's own state is used: the client may be gone.
    if (call->failure)
        std::rethrow_exception(call->failure);
    co_return jsonRpcResult(call->body, call->httpStatus);
}

QCoro::Task<quint64> ChainClient::chainId()
{
    const QJsonValue result = co_await request(QStringLiteral("eth_chainId"));
    co_return quantity64Of(QStringLiteral("eth_chainId"), result);
}

QCoro::Task<quint64> ChainClient::knownChainId()
{
    if (!m_knownChainId) {
        QPointer self(this);
        const quint64 id = co_await chainId();
        if (self)
            m_knownChainId = id;
        co_return id;
    }
    co_return *m_knownChainId;
}

QCoro::Task<quint64> ChainClient::blockNumber()
{
    const QJsonValue result = co_await request(QStringLiteral("eth_blockNumber"));
    co_return quantity64Of(QStringLiteral("eth_blockNumber"), result);
}

QCoro::Task<Uint256> ChainClient::getBalance(QString address, QString block)
{
    const QJsonArray params{address, block};
    const QJsonValue result = co_await request(QStringLiteral("eth_getBalance"), params);
    co_return quantityOf(QStringLiteral("eth_getBalance"), result);
}

QCoro::Task<QByteArray> ChainClient::call(CallRequest request, QString block)
{
    const QJsonArray params{request.toJson(), block};
    const QJsonValue result = co_await this->request(QStringLiteral("eth_call"), params);
    co_return parseResult(QStringLiteral("eth_call"), result, [](const QJsonValue& v) {
        if (!v.isString())
            throw std::invalid_argument("not hexadecimal data");
        return fromHex(v.toString());
    });
}

QCoro::Task<Uint256> ChainClient::estimateGas(CallRequest request)
{
    const QJsonArray params{request.toJson()};
    const QJsonValue result = co_await this->request(QStringLiteral("eth_estimateGas"), params);
    co_return quantityOf(QStringLiteral("eth_estimateGas"), result);
}

QCoro::Task<Uint256> ChainClient::gasPrice()
{
    const QJsonValue result = co_await request(QStringLiteral("eth_gasPrice"));
    co_return quantityOf(QStringLiteral("eth_gasPrice"), result);
}

QCoro::Task<Uint256> ChainClient::getTransactionCount(QString address, QString block)
{
    const QJsonArray params{address, block};
    const QJsonValue result = co_await request(QStringLiteral("eth_getTransactionCount"), params);
    co_return quantityOf(QStringLiteral("eth_getTransactionCount"), result);
}

QCoro::Task<QString> ChainClient::sendRawTransaction(QByteArray signedTransaction)
{
    QPointer<ChainClient> self(this);
    const QJsonArray params{toHex(signedTransaction)};
    // The transaction's hash is known without the reply.
    const QString hash = toHex(keccak256(signedTransaction));
    const QList<std::chrono::milliseconds> pauses = m_readRetryPauses;
    for (qsizetype attempt = 0;; ++attempt) {
        std::optional<ChainError> failure;
        try {
            const QJsonValue result = co_await request(QStringLiteral("eth_sendRawTransaction"), params);
            co_return parseResult(QStringLiteral("eth_sendRawTransaction"), result, [](const QJsonValue& v) {
                if (!isHexOfSize(v.toString(), 32))
                    throw std::invalid_argument("not a transaction hash");
                return v.toString().toLower();
            });
        } catch (const ChainError& error) {
            failure = error;
        }
        if (failure->isRateLimiterPage() && attempt < pauses.size()) {
            // A rate limiter answered instead of the node. The same signed transaction can
            // only be taken once (its nonce sees to that), yet it is sent again only once the
            // node, asked after the pause, does not have it.
            co_await QCoro::sleepFor(pauses.at(attempt));
            if (!self || self->m_closed)
                throw *failure;
            if (co_await self->nodeKnowsTransaction(hash))
                co_return hash;
            if (!self || self->m_closed)
                throw *failure;
            continue;
        }
        if (!mayHaveReachedTheNode(*failure))
            throw *failure;
        // Calling such a send failed would make the player pay twice: ask the node whether
        // it has the transaction.
        if (self && !self->m_closed && co_await self->nodeKnowsTransaction(hash))
            co_return hash;
        throw *failure;
    }
}

QCoro::Task<bool> ChainClient::nodeKnowsTransaction(QString transactionHash)
{
    QPointer<ChainClient> self(this);
    try {
        const QJsonArray params{transactionHash};
        const QJsonValue transaction = co_await request(QStringLiteral("eth_getTransactionByHash"), params);
        if (transaction.isObject())
            co_return true;
        if (!self || self->m_closed)
            co_return false;
        co_return (co_await getTransactionReceipt(transactionHash)).has_value();
    } catch (const std::exception&) {
        co_return false;
    }
}

QCoro::Task<std::optional<TransactionReceipt>> ChainClient::getTransactionReceipt(QString transactionHash)
{
    const QJsonArray params{transactionHash};
    const QJsonValue result = co_await request(QStringLiteral("eth_getTransactionReceipt"), params);
    co_return parseResult(QStringLiteral("eth_getTransactionReceipt"), result,
                          [](const QJsonValue& v) -> std::optional<TransactionReceipt> {
                              if (v.isNull())
                                  return std::nullopt;
                              if (!v.isObject())
                                  throw std::invalid_argument("not a receipt");
                              return TransactionReceipt::fromJson(v.toObject());
                          });
}

QCoro::Task<QList<EventLog>> ChainClient::getLogsOfRange(LogFilter filter)
{
    const QJsonArray params{filter.toJson()};
    const QJsonValue result = co_await request(QStringLiteral("eth_getLogs"), params);
    co_return logsOf(QStringLiteral("eth_getLogs"), result);
}

bool ChainClient::isRangeTooLarge(const ChainError& error)
{
    if (error.kind() != ChainError::Kind::ErrorReply)
        return false;
    const QString message = error.nodeMessage().toLower();
    // A rate limit also "exceeds a limit"; a smaller range would not help it.
    if (message.contains(u"rate limit") || message.contains(u"too many requests"))
        return false;
    // The nodes' own words: "exceed maximum block range: 5000", "block range is too wide",
    // "query returned more than 10000 results", "Log response size exceeded",
    // "eth_getLogs is limited to a 10,000 range", "too many blocks".
    static const char16_t* const phrases[] = {u"range", u"too many blocks", u"requested blocks", u"more than",
                                              u"response size", u"too large", u"too wide"};
    for (const char16_t* phrase : phrases)
        if (message.contains(QStringView(phrase)))
            return true;
    return false;
}

QCoro::Task<QList<EventLog>> ChainClient::getLogs(LogFilter filter)
{
    if (!filter.fromBlock)
        co_return co_await getLogsOfRange(filter);
    // Each step may resume after the client was closed or destroyed: check before the next.
    QPointer<ChainClient> self(this);
    quint64 last = 0;
    if (filter.toBlock) {
        last = *filter.toBlock;
    } else {
        last = co_await blockNumber();
        if (!self || self->m_closed)
            throw closedError();
    }
    // Nothing to split (or a range the node must judge): one request as it was asked.
    if (*filter.fromBlock > last)
        co_return co_await getLogsOfRange(filter);

    QList<EventLog> logs;
    quint64 span = kMaxLogRange;
    quint64 from = *filter.fromBlock;
    while (true) {
        LogFilter range = filter;
        range.fromBlock = from;
        range.toBlock = last - from < span ? last : from + span - 1;
        std::optional<ChainError> refused;
        try {
            logs += co_await getLogsOfRange(range);
        } catch (const ChainError& error) {
            if (span <= 1 || !isRangeTooLarge(error))
                throw;
            refused = error;
        }
        if (!self || self->m_closed)
            throw closedError();
        if (refused) {
            span /= 2;
            continue;
        }
        if (*range.toBlock == last)
            break;
        from = *range.toBlock + 1;
    }
    co_return logs;
}

QCoro::Task<QString> ChainClient::newFilter(LogFilter filter)
{
    const QJsonArray params{filter.toJson()};
    const QJsonValue result = co_await request(QStringLiteral("eth_newFilter"), params);
    co_return parseResult(QStringLiteral("eth_newFilter"), result, [](const QJsonValue& v) {
        if (!v.isString() || v.toString().isEmpty())
            throw std::invalid_argument("not a filter id");
        return v.toString();
    });
}

QCoro::Task<QList<EventLog>> ChainClient::getFilterChanges(QString filterId)
{
    const QString method = QStringLiteral("eth_getFilterChanges");
    const QJsonArray params{filterId};
    const QJsonValue result = co_await request(method, params);
    // Counted before any is read: a reply of tens of thousands of logs costs its count only.
    if (const qsizetype count = result.toArray().size(); count > kMaxLogsPerPoll) {
        qCWarning(lcChain, "%s: %lld logs in one reply, more than the %lld a poll takes: refused",
                  qPrintable(method), qlonglong(count), qlonglong(kMaxLogsPerPoll));
        throw ChainError(ChainError::Kind::NotJson,
                         QStringLiteral("Reply refused: %1 logs from %2, more than the %3 a poll takes")
                             .arg(count)
                             .arg(method)
                             .arg(kMaxLogsPerPoll));
    }
    co_return logsOf(method, result);
}

QCoro::Task<bool> ChainClient::uninstallFilter(QString filterId)
{
    const QJsonArray params{filterId};
    const QJsonValue result = co_await request(QStringLiteral("eth_uninstallFilter"), params);
    co_return result.toBool();
}

QCoro::Task<QList<AbiValue>> ChainClient::callFunction(ContractHandle contract, QString function,
                                                       QList<AbiValue> arguments, QString from, QString block)
{
    const AbiFunction& f = contract.function(function);
    CallRequest request;
    request.from = from;
    request.to = contract.address();
    request.data = f.encodeCall(arguments);
    const QByteArray output = co_await call(request, block);
    co_return f.decodeOutputs(output);
}

QCoro::Task<QString> ChainClient::sendTransaction(WalletKey key, LegacyTransaction tx, quint64 chainId)
{
    // Each step may resume after the client was closed or destroyed: check before the next.
    QPointer<ChainClient> self(this);
    auto alive = [&self] {
        if (!self || self->m_closed)
            throw closedError();
    };
    if (!tx.nonce) {
        tx.nonce = co_await getTransactionCount(key.address(), QStringLiteral("pending"));
        alive();
    }
    if (!tx.gasPrice) {
        tx.gasPrice = co_await gasPrice();
        alive();
    }
    if (!tx.gasLimit) {
        CallRequest estimate;
        estimate.from = key.address();
        estimate.to = tx.to;
        estimate.data = tx.data;
        estimate.value = tx.value;
        tx.gasLimit = co_await estimateGas(estimate);
        alive();
    }
    co_return co_await sendRawTransaction(key.signTransaction(tx, chainId));
}

std::unique_ptr<LogSubscription> ChainClient::subscribe(LogFilter filter)
{
    std::unique_ptr<LogSubscription> subscription(new LogSubscription(this, std::move(filter), m_pollInterval));
    m_subscriptions.removeAll(nullptr);
    m_subscriptions << subscription.get();
    subscription->start();
    return subscription;
}

} // namespace eth
