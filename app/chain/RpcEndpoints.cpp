/*
 * Converts endpoint entries between typed, stored and in-memory form, and decides which may be
 * listed, switched to or counted as separate operators. Stored texts pass through fromStoredList
 * and then eliminarRpcDuplicados, while toStoredList makes the texts to save. Duplicates and
 * operators are judged on the result of normalizarRpcUrl, so a trailing slash never makes a second
 * endpoint. The functions do no network or disk access, and what a node really serves has to be
 * asked separately. Their only lasting state is two constants built on first use.
 */
#include "chain/RpcEndpoints.h"

#include "BuildSettings.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <cmath>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

using namespace std::chrono_literals;

namespace yemaro::rpc {

namespace {

// Any JSON value as compact text: a one-element array gives the escaped form without
// hand-written escaping.
QString compactJson(const QJsonValue &value)
{
    // For the text a"b the array prints as ["a\"b"], and cutting one character from each end
    // leaves "a\"b" with its quotes and escapes.
    return QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// The text form of a JSON member, as a loosely typed reader would print it.
QString textOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // Below 1e15 a whole double converts to qint64 exactly, so 56.0 prints as "56", the form
        // that isBuildChainId can read. Fractions and larger numbers take the 17-digit form
        // instead.
        if (number == std::floor(number) && std::abs(number) < 1e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QStringLiteral("null");
    default:
        return compactJson(value);
    }
}

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// A host as one machine names it: letter case and the loopback's two names set aside.
QString canonicalHost(const QString &url)
{
    const QString host = QUrl(normalizarRpcUrl(url)).host().toLower();
    return host == QLatin1String("localhost") ? QStringLiteral("127.0.0.1") : host;
}

// The site a host belongs to: its last two labels (bsc-dataseed2.bnbchain.org and
// bsc-dataseed.bnbchain.org are one provider's), an address as it stands.
QString siteOf(const QString &host)
{
    if (!QHostAddress(host).isNull())
        return host;
    const QStringList labels = host.split(QLatin1Char('.'));
    return labels.size() <= 2 ? host : labels.mid(labels.size() - 2).join(QLatin1Char('.'));
}

} // namespace

QList<OperatedUrl> builtInOperators()
{
    QList<OperatedUrl> table;
    // URL and operator are paired by position, so the two build tables must keep the same order
    // and the operator table must not be shorter.
    for (std::size_t i = 0; i < build::builtInRpcUrls.size(); ++i)
        table.append({build::text(build::builtInRpcUrls[i]), build::text(build::builtInRpcOperators[i])});
    return table;
}

QString operatorOf(const QString &url, const QList<OperatedUrl> &builtIns)
{
    const QString host = canonicalHost(url);
    const QString site = siteOf(host);
    for (const OperatedUrl &builtIn : builtIns) {
        // Both sides are reduced to their site, and the first match in table order wins. With no
        // match the full host is returned, not its site.
        if (siteOf(canonicalHost(builtIn.url)) == site)
            return builtIn.operatorName;
    }
    return host;
}

QString operatorOf(const QString &url)
{
    static const QList<OperatedUrl> table = builtInOperators();
    return operatorOf(url, table);
}

QList<RpcEndpoint> builtInRpcList()
{
    QList<RpcEndpoint> list;
    for (const auto url : build::builtInRpcUrls)
        list.append({build::text(url), QString::number(build::chainId)});
    return list;
}

QString normalizarRpcUrl(const QString &url)
{
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    QString result = url.trimmed();
    result.remove(trailingSlashes);
    return result;
}

QList<RpcEndpoint> eliminarRpcDuplicados(const QList<RpcEndpoint> &list)
{
    QList<RpcEndpoint> result;
    QSet<QString> seen;
    for (const auto &entry : list) {
        const QString url = normalizarRpcUrl(entry.url);
        const QString chainId = entry.chainId.trimmed();
        // An entry without a chain id is skipped before its URL is marked as seen, so a later
        // complete entry with the same URL is still kept.
        if (url.isEmpty() || chainId.isEmpty() || seen.contains(url))
            continue;
        seen.insert(url);
        result.append({url, chainId});
    }
    return result;
}

QString toStoredText(const RpcEndpoint &endpoint)
{
    // Written by hand because QJsonObject sorts its keys and would put chainId first. Both values
    // go into one arg() call, which does not look for placeholders inside them, so a URL
    // containing %20 or %2 comes through unchanged.
    return QStringLiteral("{\"url\":%1,\"chainId\":%2}").arg(compactJson(endpoint.url), compactJson(endpoint.chainId));
}

QStringList toStoredList(const QList<RpcEndpoint> &list)
{
    QStringList texts;
    for (const auto &entry : list)
        texts.append(toStoredText(entry));
    return texts;
}

QList<RpcEndpoint> fromStoredList(const QStringList &texts)
{
    QList<RpcEndpoint> list;
    for (const auto &text : texts) {
        const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
        if (!document.isObject())
            continue;
        const QJsonObject object = document.object();
        // A missing url gives the text "null", which has no host and so fails isUsableRpcUrl. A
        // missing chainId gives "null" too, which isBuildChainId refuses.
        list.append({textOf(object.value(QStringLiteral("url"))), textOf(object.value(QStringLiteral("chainId")))});
    }
    return list;
}

bool isUsableRpcUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return false;
    const QString scheme = parsed.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return build::allowLoopbackHttp && scheme == QLatin1String("http") && isLoopback(parsed.host());
}

qint64 chainIdOrDefault(const QString &chainId)
{
    bool ok = false;
    const qint64 value = chainId.trimmed().toLongLong(&ok, 10);
    // Text such as "0x38", an empty string or a number too big for 64 bits fails the conversion
    // and gives the build's id.
    return ok ? value : build::chainId;
}

bool isBuildChainId(const QString &chainId)
{
    bool ok = false;
    // The conversion on the left sets ok before && reads it. Base 10 is explicit, so "056" is 56
    // and not octal.
    return chainId.toLongLong(&ok, 10) == build::chainId && ok;
}

std::optional<Rejection> checkNewRpc(const QString &url, const QString &chainId,
                                     const QList<RpcEndpoint> &list)
{
    if (!isBuildChainId(chainId))
        return Rejection{QCoreApplication::translate("RpcEndpoints", "❌ Solo se permiten RPC de BNB Chain Mainnet (Chain ID 56)."),
                         3s};
    if (url.isEmpty() || chainId.isEmpty())
        return Rejection{QCoreApplication::translate("RpcEndpoints", "❌ Debes completar ambos campos."), 2s};
    // Stricter than isUsableRpcUrl: the prefix is compared with letter case, and plain http is
    // refused even for a loopback host.
    if (!url.startsWith(QLatin1String("https://")))
        return Rejection{QCoreApplication::translate("RpcEndpoints", "❌ La URL del RPC debe comenzar con \"https://\"."), 3s};
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return Rejection{QCoreApplication::translate("RpcEndpoints", "❌ URL inválida. Debe incluir un dominio o dirección válida."),
                         3s};
    const QString normalised = normalizarRpcUrl(url);
    for (const auto &entry : list) {
        if (normalizarRpcUrl(entry.url) == normalised)
            return Rejection{QCoreApplication::translate("RpcEndpoints", "⚠️ Este RPC ya está agregado."), 3s};
    }
    return std::nullopt;
}

} // namespace yemaro::rpc
