#pragma once

#include "ScriptedGameNode.h"
#include "TestEndpoints.h"

#include "chain/ReadQuorum.h"
#include "chain/RpcEndpoints.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <array>
#include <chrono>
#include <memory>

// Read quorums for tests: one over a lone node (a test's anvil or scripted node, one
// operator, so one node's word), and one over three scripted nodes that stand for the
// build's first three operators, which a test can make lie one at a time.
namespace test {

// The hash a node gives of block n; every honest node gives the same.
inline QString quorumBlockHash(quint64 n)
{
    return QStringLiteral("0x%1b").arg(QString::number(n, 16).rightJustified(63, QLatin1Char('0')));
}

// The node answers any block, by the finalized tag (block `finalized`) or by number, with
// the same hash as every other node scripted so: a pin is agreed on.
inline void answerBlocks(ScriptedGameNode &node, quint64 finalized = 100)
{
    node.respond(QStringLiteral("eth_getBlockByNumber"), [finalized](const QJsonObject &request) {
        const QString block = request.value("params").toArray().at(0).toString();
        const quint64 n = block.startsWith(QLatin1String("0x")) ? eth::fromQuantity64(block) : finalized;
        return ScriptedGameNode::reply(ScriptedGameNode::resultBody(
            QJsonObject{{"number", eth::toQuantity(n)}, {"hash", quorumBlockHash(n)},
                        {"timestamp", eth::toQuantity(ScriptedGameNode::kBlockTime)}}));
    });
}

// A quorum over the node at url alone, which answers the build's chain.
inline std::unique_ptr<yemaro::ReadQuorum> oneNodeQuorum(const QUrl &url)
{
    auto quorum = std::make_unique<yemaro::ReadQuorum>([](const QUrl &endpoint) {
        auto client = std::make_unique<eth::ChainClient>(testRoute(endpoint));
        client->setReadRetryPauses({});
        return client;
    });
    const yemaro::rpc::RpcEndpoint endpoint{url.toString(), QString::number(yemaro::build::chainId)};
    quorum->setEndpoints({endpoint}, endpoint);
    return quorum;
}

// Three scripted game nodes of three operators (the build's first three loopback ones), the
// first selected. Each answers any block, by the finalized tag or by number, with the same
// hash, so that a pin is agreed; what each says of the game is scripted on its node.
class ThreeOperators
{
public:
    ThreeOperators()
    {
        QStringList seen;
        for (const auto &endpoint : yemaro::rpc::builtInRpcList()) {
            if (m_list.size() < 3 && !seen.contains(yemaro::rpc::operatorOf(endpoint))) {
                seen << yemaro::rpc::operatorOf(endpoint);
                m_list << endpoint;
            }
        }
        for (auto &made : m_nodes) {
            made = std::make_unique<ScriptedGameNode>();
            answerBlocks(*made);
        }
    }

    bool complete() const { return m_list.size() == 3; }
    ScriptedGameNode &node(int i) { return *m_nodes.at(std::size_t(i)); }
    // Every node, for scripting them alike.
    template<typename F>
    void each(F f)
    {
        for (auto &made : m_nodes)
            f(*made);
    }
    // A node that no longer answers: its endpoint goes to a closed port.
    void drop(int i) { m_reachable.at(std::size_t(i)) = false; }

    // The quorum over the three, the first selected, check on.
    std::unique_ptr<yemaro::ReadQuorum> quorum()
    {
        auto made = std::make_unique<yemaro::ReadQuorum>([this](const QUrl &url) { return client(url); });
        made->setEndpoints(m_list, m_list.first());
        return made;
    }
    // A client of the endpoint's node, as the quorum's are: asking once, not waiting long.
    std::unique_ptr<eth::ChainClient> client(const QUrl &url)
    {
        QUrl route = closedEndpoint;
        for (int i = 0; i < m_list.size(); ++i) {
            if (QUrl(m_list.at(i).url).host() == url.host() && m_reachable.at(std::size_t(i)))
                route = node(i).url();
        }
        auto made = std::make_unique<eth::ChainClient>(route);
        made->setReadRetryPauses({});
        made->setRequestTimeout(std::chrono::seconds(5));
        return made;
    }
    const QList<yemaro::rpc::RpcEndpoint> &endpoints() const { return m_list; }

private:
    QList<yemaro::rpc::RpcEndpoint> m_list;
    std::array<std::unique_ptr<ScriptedGameNode>, 3> m_nodes;
    std::array<bool, 3> m_reachable{true, true, true};
};

} // namespace test
