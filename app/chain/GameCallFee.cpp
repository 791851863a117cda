#include "chain/GameCallFee.h"

#include "chain/GameCallReceipt.h"
#include "chain/NetworkFee.h"
#include "eth/ChainClient.h"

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

QCoro::Task<eth::Uint256> askedGasPrice(QPointer<QObject> owner, eth::ChainClient *client,
                                        std::optional<eth::Uint256> shown, GasPriceVerdict &verdict)
{
    if (!client)
        throw std::runtime_error("no chain client");
    const eth::Uint256 asked = co_await client->gasPrice();
    if (!owner)
        throw OwnerGone{};
    verdict = judgeGasPrice(asked, shown);
    if (verdict == GasPriceVerdict::Refuse)
        fees::checkGasPrice(asked);   // throws the refusal with the player's message
    co_return asked;
}

} // namespace

QCoro::Task<eth::Uint256> checkedGasPrice(QPointer<QObject> owner, eth::ChainClient *client)
{
    GasPriceVerdict verdict = GasPriceVerdict::Sign;
    co_return co_await askedGasPrice(owner, client, std::nullopt, verdict);
}

QCoro::Task<std::optional<eth::Uint256>> agreedGasPrice(QPointer<QObject> owner, eth::ChainClient *client,
                                                        eth::Uint256 shown, AskRaisedGasPrice askAgain)
{
    GasPriceVerdict verdict = GasPriceVerdict::Sign;
    const eth::Uint256 asked = co_await askedGasPrice(owner, client, shown, verdict);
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
