/*
 * Compares the chain id reported by the node with the one in the build settings; awaiting
 * requireExpectedChain() before signing stops the flow by exception when they differ.
 */
#include "chain/ExpectedChain.h"

#include "BuildSettings.h"
#include "eth/ChainClient.h"

#include <QCoreApplication>

namespace yemaro::chains {

quint64 signingChainId()
{
    return quint64(build::chainId);
}

QString wrongChainMessage(quint64 nodeChainId)
{
    return QCoreApplication::translate("ExpectedChain",
                                       "El nodo RPC en uso está en otra red (chain id %1, se esperaba %2). No se "
                                       "firmó nada. Cambia de RPC e intenta de nuevo.")
        .arg(nodeChainId)
        .arg(signingChainId());
}

QCoro::Task<> requireExpectedChain(eth::ChainClient *client)
{
    // Not a WrongChain, so a handler for that type alone does not catch a missing client.
    if (!client)
        throw std::runtime_error("no hay un nodo RPC en uso");
    const quint64 id = co_await client->knownChainId();
    if (id != signingChainId())
        throw WrongChain(wrongChainMessage(id).toStdString());
}

} // namespace yemaro::chains
