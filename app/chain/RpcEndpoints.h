#pragma once

#include "AppExport.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace yemaro::rpc {

// One JSON-RPC endpoint the player can choose: its URL and its chain id as decimal text.
struct RpcEndpoint
{
    QString url;
    QString chainId;
    friend bool operator==(const RpcEndpoint &, const RpcEndpoint &) = default;
};

// Positions 0 to 8 of the list are the built-in endpoints; they cannot be deleted.
inline constexpr int builtInCount = 9;

// BNB Smart Chain's built-in endpoints allow 10 000 requests per 5 minutes; the program asks
// any one endpoint at most a tenth of that in any 5 minutes, whatever its readers want, so
// that a player behind a shared address and the program's own bursts stay far from it.
inline constexpr int requestBudget = 1'000;
inline constexpr std::chrono::minutes requestBudgetWindow{5};

// The nine built-in endpoints of this build, in order.
APP_EXPORT QList<RpcEndpoint> builtInRpcList();

// Who runs an endpoint: the build's operator of a built-in endpoint, or of any URL on a
// built-in endpoint's site (another host or path of the same provider is the same witness); any
// other endpoint is its own operator, named by its host (two URLs of one host are one
// operator; localhost is 127.0.0.1). Two endpoints of one operator never make a quorum.
APP_EXPORT QString operatorOf(const QString &url);
inline QString operatorOf(const RpcEndpoint &endpoint) { return operatorOf(endpoint.url); }

// A built-in endpoint's URL and who runs it.
struct OperatedUrl
{
    QString url;
    QString operatorName;
};
// The built-in endpoints of this build with their operators, in order.
APP_EXPORT QList<OperatedUrl> builtInOperators();
// The same rule over another build's table.
APP_EXPORT QString operatorOf(const QString &url, const QList<OperatedUrl> &builtIns);

// Trims, then removes every trailing slash. Letter case is kept.
APP_EXPORT QString normalizarRpcUrl(const QString &url);

// A cleaned copy: URLs normalised, entries with an empty URL or chain id dropped, the first
// of several entries with the same URL kept (exact, case-sensitive comparison).
APP_EXPORT QList<RpcEndpoint> eliminarRpcDuplicados(const QList<RpcEndpoint> &list);

// Stored form: one JSON object text per entry, {"url":…,"chainId":…} in that order, no
// white space.
APP_EXPORT QString toStoredText(const RpcEndpoint &endpoint);
APP_EXPORT QStringList toStoredList(const QList<RpcEndpoint> &list);
// Texts that are not JSON objects are skipped; members are taken in their text form (a
// number 56 becomes "56", a missing member the text null).
APP_EXPORT QList<RpcEndpoint> fromStoredList(const QStringList &texts);

// Whether an endpoint may be switched to: a URI with a host, over https. Builds for the
// local devnet also take plain http to a loopback host, where the local node listens.
APP_EXPORT bool isUsableRpcUrl(const QString &url);

// The chain id as an integer, the build's chain id (56) when the text is not a decimal integer.
APP_EXPORT qint64 chainIdOrDefault(const QString &chainId);

// Whether a chain id text reads as the build's chain id (56, or 056 and the like).
APP_EXPORT bool isBuildChainId(const QString &chainId);

struct Rejection
{
    QString message;
    std::chrono::milliseconds duration;
};

// The add dialog's checks, in order, on the trimmed field texts; nothing when the new
// endpoint may be added.
APP_EXPORT std::optional<Rejection> checkNewRpc(const QString &url, const QString &chainId,
                                                 const QList<RpcEndpoint> &list);

} // namespace yemaro::rpc
