#include "chain/GameCallFee.h"

#include "chain/GameCallReceipt.h"
#include "chain/NetworkFee.h"
#include "chain/ReadQuorum.h"
#include "eth/ChainClient.h"

#include <limits>
#include <stdexcept>

namespace yemaro::chains {

GasPriceVerdict judgeGasPrice(const eth::Uint256 &asked, const std::optional<eth::Uint256> &shown)
{
    if (asked > fees::gasPriceCeiling())
        return GasPriceVerdict::Refuse;
    if (shown && asked > *shown)
        return GasPriceVerdict::AskAgain;
    return GasPriceVerdict::Sign;
}

namespace {

QCoro::Task<eth::Uint256> askedGasPrice(QPointer<QObject> owner, QPointer<eth::ChainClient> client,
                                        QPointer<ReadQuorum> quorum, std::optional<eth::Uint256> shown,
                                        GasPriceVerdict &verdict)
{
    if (!quorum)
        throw std::runtime_error("no read quorum");
    // Not capped by the quorum: a median above the ceiling is refused with the price asked,
    // never signed at the ceiling instead.
    const eth::Uint256 uncapped = std::numeric_limits<eth::Uint256>::max();
    std::optional<eth::Uint256> median;
    try {
        median = co_await quorum->gasPrice(uncapped);
    } catch (const NodesOverBudget &) {
        throw;
    } catch (const NodesDisagree &) {
        // No node answered: the node in use's own failure is the one to tell.
    }
    if (!owner)
        throw OwnerGone{};
    if (!median) {
        if (!client)
            throw std::runtime_error("no chain client");
        median = co_await client->gasPrice();
        if (!owner)
            throw OwnerGone{};
    }
    const eth::Uint256 asked = *median;
    verdict = judgeGasPrice(asked, shown);
    if (verdict == GasPriceVerdict::Refuse)
        fees::checkGasPrice(asked);   // throws the refusal with the player's message
    co_return asked;
}

} // namespace

QCoro::Task<eth::Uint256> checkedGasPrice(QPointer<QObject> owner, QPointer<eth::ChainClient> client,
                                          QPointer<ReadQuorum> quorum)
{
    GasPriceVerdict verdict = GasPriceVerdict::Sign;
    co_return co_await askedGasPrice(owner, client, quorum, std::nullopt, verdict);
}

QCoro::Task<std::optional<eth::Uint256>> agreedGasPrice(QPointer<QObject> owner, QPointer<eth::ChainClient> client,
                                                        QPointer<ReadQuorum> quorum, eth::Uint256 shown,
                                                        AskRaisedGasPrice askAgain)
{
    GasPriceVerdict verdict = GasPriceVerdict::Sign;
    const eth::Uint256 asked = co_await askedGasPrice(owner, client, quorum, shown, verdict);
    if (verdict != GasPriceVerdict::AskAgain)
        co_return asked;
    bool again = false;
    if (askAgain) {
        // Named: g++ 12 may destroy a temporary of a co_await expression twice.
        auto asking = askAgain(asked);
        again = co_await std::move(asking);
    }
    if (!owner)
        throw OwnerGone{};
    if (!again)
        co_return std::nullopt;
    co_return asked;
}

} // namespace yemaro::chains
