/*
 * Rebuilds from chain data the fulfilment that answers one randomness request. prepare finds the
 * request's log in its block, fetches that block's hash and hands both to build, which proves the
 * pre-seed against the hash and encodes the coordinator call. The commitment and the gas figures
 * come from the same decoded log, so they agree with what was requested.
 */
#include "ChainlinkAnswer.h"

#include "Artifacts.h"
#include "Deployer.h"

#include "eth/Hex.h"
#include "eth/LogFilter.h"

#include <QJsonArray>
#include <QJsonObject>

#include <optional>
#include <stdexcept>

namespace devnet {

using eth::AbiValue;

namespace {

// The coordinator's gas around the callback: the proof's verification, the billing and the
// exact-gas check's margin.
constexpr quint64 kCoordinatorOverheadGas = 400'000;

// Out of the coroutine: g++ 12 cannot keep the proof's std::arrays in a coroutine frame.
ChainlinkAnswer build(const eth::ContractHandle& coordinator, const QList<AbiValue>& request, quint64 requestBlock,
                      const QByteArray& blockHash)
{
    // Field 2 of the log is the pre-seed. The block hash goes into the proof as well, so the word
    // depends on the block that holds the request.
    const VrfProof proof = Deployer::provingKey().prove(request[2].toUint(), blockHash);
    ChainlinkAnswer answer;
    answer.word = VrfProver::randomWord(VrfProver::randomness(proof), 0);
    // RequestCommitmentV2Plus: block, subscription, callback gas, words, consumer, extra args.
    const AbiValue commitment = AbiValue::fromTuple(
        {AbiValue::fromUint(eth::Uint256(requestBlock)), request[3], request[5], request[6], request[8], request[7]});
    answer.data = coordinator.encodeCall(QStringLiteral("fulfillRandomWords"),
                                         {proof.toAbi(), commitment, AbiValue::fromBool(false)});
    answer.callbackGasLimit = request[5].toUInt64();
    // A request for 200'000 callback gas gives a limit of 600'000.
    answer.gasLimit = eth::Uint256(answer.callbackGasLimit + kCoordinatorOverheadGas);
    return answer;
}

} // namespace

QCoro::Task<ChainlinkAnswer> ChainlinkAnswer::prepare(eth::ChainClient* client, eth::ContractHandle coordinator,
                                                     eth::Uint256 requestId, quint64 requestBlock)
{
    const QString requested = QStringLiteral("RandomWordsRequested");
    eth::LogFilter filter = eth::LogFilter::forEvent(coordinator.address(), coordinator.event(requested).topic());
    // Both bounds are the request's own block, so a wrong requestBlock ends in the exception
    // below, not in a wider search.
    filter.fromBlock = requestBlock;
    filter.toBlock = requestBlock;
    const QList<eth::EventLog> logs = co_await client->getLogs(filter);
    std::optional<QList<AbiValue>> request;
    for (const eth::EventLog& log : logs) {
        const QList<AbiValue> values = coordinator.decodeLog(requested, log);
        // Field 1 is the request id. Other requests may share the block, and this comparison drops
        // them.
        if (values.value(1).toUint() == requestId)
            request = values;
    }
    if (!request)
        throw std::runtime_error("the coordinator logged no request " + eth::toDecimal(requestId).toStdString());
    // The false asks for transaction hashes instead of whole transactions, since only the block's
    // hash is read.
    const QJsonArray params{eth::toQuantity(eth::Uint256(requestBlock)), false};
    const QJsonValue block = co_await client->request(QStringLiteral("eth_getBlockByNumber"), params);
    const QByteArray blockHash = eth::fromHex(block.toObject().value(QLatin1String("hash")).toString(), 32);
    co_return build(coordinator, *request, requestBlock, blockHash);
}

} // namespace devnet
