#pragma once

#include "AppExport.h"

#include <QtGlobal>
#include <QCoro/QCoroTask>

#include <stdexcept>

namespace eth {
class ChainClient;
}

// Every transaction is signed for the build's chain, and none goes to a node of another
// chain: the node is asked its chain id once per client, before its first transaction.
namespace yemaro::chains {

// A node of another chain; its text is the message for the player.
class WrongChain : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The chain id every transaction is signed with (the build's).
APP_EXPORT quint64 signingChainId();

// Ends when the client's node serves the build's chain; throws WrongChain when it serves
// another, and the client's ChainError when it cannot tell.
APP_EXPORT QCoro::Task<> requireExpectedChain(eth::ChainClient *client);

// The message for a node on chain `nodeChainId`.
APP_EXPORT QString wrongChainMessage(quint64 nodeChainId);

} // namespace yemaro::chains
