#pragma once

#include "eth/EthExport.h"

#include <QByteArrayView>
#include <QJsonValue>

namespace eth {

// The "result" member of a JSON-RPC 2.0 reply body (null included). Only the body counts,
// whatever the HTTP status; httpStatus only goes into the failure's text. Throws ChainError:
// ErrorReply for an "error" member, NotJson for a body that is not a JSON object or has no
// result.
ETH_EXPORT QJsonValue jsonRpcResult(QByteArrayView body, int httpStatus);

} // namespace eth
