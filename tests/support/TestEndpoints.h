#pragma once

#include "BuildSettings.h"
#include "eth/ChainClient.h"

#include <QList>
#include <QUrl>

#include <functional>
#include <memory>

// Chain clients for tests. The built-in endpoints of this build are the devnet's own node
// on 127.0.0.1:8545: a test that used them would talk to whatever devnet happens to run on
// the machine. Such URLs are sent to a closed port; any other URL (a test's own node or
// scripted server) is used as given.
namespace test {

// Nothing listens on port 1 of the loopback: a request there is refused at once.
inline const QUrl closedEndpoint{QStringLiteral("http://127.0.0.1:1")};

// One of this build's built-in endpoints (host and port alike).
inline bool isBuiltInEndpoint(const QUrl &url)
{
    for (const auto builtIn : yemaro::build::builtInRpcUrls) {
        const QUrl configured(yemaro::build::text(builtIn));
        if (url.host() == configured.host() && url.port() == configured.port())
            return true;
    }
    return false;
}

inline QUrl testRoute(const QUrl &url)
{
    return isBuiltInEndpoint(url) ? closedEndpoint : url;
}

// A chain client factory for AppServices that routes as above and, when given a list,
// records the URL each client was asked for.
inline std::function<std::unique_ptr<eth::ChainClient>(const QUrl &)> routedChainClients(QList<QUrl> *asked = nullptr)
{
    return [asked](const QUrl &url) {
        if (asked)
            asked->append(url);
        return std::make_unique<eth::ChainClient>(testRoute(url));
    };
}

} // namespace test
