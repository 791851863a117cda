/*
 * Deploys and wires a devnet's contracts with raw signed transactions from three accounts, each
 * with its own nonce count. deploy runs the stages in a fixed order: the coordinator and its key,
 * the subscription, then the game, which is bound to both. Contract addresses are constants that
 * follow from sender and nonce, so the code uses them before the receipts arrive and lets expectAt
 * confirm them afterwards. The stages send through sendRaw and wait through mined; sendRaw relies
 * on the gas price and the nonce table that deploy sets up first.
 */
#include "Deployer.h"

#include "Artifacts.h"
#include "DevnetLog.h"
#include "FundingWatcher.h"

#include "eth/Amount.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"

namespace devnet {

using eth::AbiValue;

namespace {

constexpr const char* kDeployerKey = "0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80";

// Enough for thousands of draws, whatever the devnet's gas price.
constexpr int kSubscriptionFundingBnb = 1000;

// An address as a constructor argument: 12 zero bytes and the 20 address bytes make one 32-byte
// ABI word. The result is appended straight to creation bytecode, so another length would shift
// the arguments that follow.
QByteArray addressWord(const QString& address)
{
    return QByteArray(12, '\0') + eth::fromHex(address, 20);
}

QByteArray uintWord(quint64 value)
{
    return eth::toWord(eth::Uint256(value));
}

void check(const eth::TransactionReceipt& receipt, const QString& what)
{
    if (!receipt.succeeded())
        throw std::runtime_error((what + QStringLiteral(" reverted")).toStdString());
}

// The receipt's address is lowered before the comparison, so the expected constants have to be
// written in lower case. A sender that had already spent a nonce puts its contract elsewhere, and
// the exception reports both addresses.
void expectAt(const eth::TransactionReceipt& receipt, const QString& what, const char* expected)
{
    if (receipt.contractAddress.toLower() != QLatin1String(expected))
        throw std::runtime_error(QStringLiteral("%1 landed at %2 instead of %3: the chain is not fresh")
                                     .arg(what, receipt.contractAddress, QLatin1String(expected))
                                     .toStdString());
    logEvent("deploy", QStringLiteral("%1 at %2 (block %3, %4 gas)")
                           .arg(what, QLatin1String(expected))
                           .arg(receipt.blockNumber.value_or(0))
                           .arg(eth::toDecimal(receipt.gasUsed)));
}

// Out of the coroutines: g++ 12 cannot keep a std::array in a coroutine frame.
AbiValue publicKeyValue()
{
    const CurvePoint pk = Deployer::provingKey().publicKey();
    return AbiValue::fromArray({AbiValue::fromUint(pk[0]), AbiValue::fromUint(pk[1])});
}

} // namespace

Deployer::Deployer(eth::ChainClient* client, GameTransactions::Timing timing)
    : m_client(client), m_timing(timing)
{
}

eth::WalletKey Deployer::deployerKey()
{
    return eth::WalletKey::fromPrivateKeyHex(QString::fromLatin1(kDeployerKey));
}

eth::WalletKey Deployer::subscriptionOwnerKey()
{
    return eth::WalletKey::fromPrivateKey(eth::keccak256(QByteArrayLiteral("devnet coordinator subscription owner")));
}

eth::WalletKey Deployer::coordinatorOwnerKey()
{
    return eth::WalletKey::fromPrivateKey(eth::keccak256(QByteArrayLiteral("devnet VRF coordinator operator")));
}

// The key is the hash of a fixed label, so the key hash is the same on every run. The prover is
// built on first use and lives until the program ends, which keeps the returned reference valid.
const VrfProver& Deployer::provingKey()
{
    static const VrfProver prover(eth::keccak256(QByteArrayLiteral("devnet VRF proving key")));
    return prover;
}

QByteArray Deployer::drawKeyHash()
{
    return provingKey().keyHash();
}

// The coordinator reads these by position, so the order must not change. The fallback price is the
// one signed value, and only the gas limit varies between callers.
QList<AbiValue> Deployer::coordinatorConfig(quint32 maxGasLimit)
{
    return {AbiValue::fromUint(kCoordinatorMinConfirmations),
            AbiValue::fromUint(maxGasLimit),
            AbiValue::fromUint(kStalenessSeconds),
            AbiValue::fromUint(kGasAfterPaymentCalculation),
            AbiValue::fromInt(eth::Int256(kFallbackWeiPerUnitLink)),
            AbiValue::fromUint(kFulfillmentFlatFeeNativePPM),
            AbiValue::fromUint(kFulfillmentFlatFeeLinkDiscountPPM),
            AbiValue::fromUint(kNativePremiumPercentage),
            AbiValue::fromUint(kLinkPremiumPercentage)};
}

// Transactions go out in batches with consecutive nonces, so each batch shares a block.
QCoro::Task<QString> Deployer::sendRaw(const eth::WalletKey& from, QString to, QByteArray data, eth::Uint256 value,
                                       quint64 gas)
{
    eth::LegacyTransaction tx;
    // An account not yet in the table starts at 0, and the count moves on before the send, so two
    // calls in a row sign nonces 0 and 1 without waiting for a receipt. This is right only while
    // deploy has cleared the table and the account has sent nothing else on this chain.
    tx.nonce = eth::Uint256(m_nonces[from.address()]++);
    tx.gasPrice = m_gasPrice * 2; // base fee may rise before the block
    tx.gasLimit = eth::Uint256(gas);
    // An empty recipient makes the transaction a contract creation, with the bytecode and its
    // constructor arguments as data.
    tx.to = to;
    tx.value = value;
    tx.data = data;
    co_return co_await m_client->sendTransaction(from, tx, kChainId);
}

// Turns a hash from sendRaw into a receipt. A reverted transaction throws with the given
// description in the message, so a caller that gets a receipt back can take success for granted.
QCoro::Task<eth::TransactionReceipt> Deployer::mined(QString hash, QString what)
{
    GameTransactions waiter(m_client, gameContract(), m_timing);
    const eth::TransactionReceipt receipt = co_await waiter.waitForReceipt(hash);
    check(receipt, what);
    co_return receipt;
}

QCoro::Task<Deployer::Result> Deployer::deploy(bool withRejecter, DrawSource source)
{
    const eth::WalletKey key = deployerKey();
    // The fixed addresses need the deployer's nonces 0, 1 and 2, so a single earlier transaction
    // already rules this chain out.
    const eth::Uint256 startNonce = co_await m_client->getTransactionCount(key.address(), QStringLiteral("latest"));
    if (startNonce != 0)
        throw std::runtime_error("the deployer has sent transactions already: the chain is not fresh");
    // Read once and used for the whole run: at a price of 1 gwei, sendRaw signs for 2 gwei.
    m_gasPrice = co_await m_client->gasPrice();
    m_nonces.clear();

    // This has to come before deployGame: the store takes the deployer's nonce 0 here, and the
    // game needs nonce 1.
    co_await deployCoordinator(source);
    Result result;
    result.source = source;
    result.coordinator = QString::fromLatin1(kCoordinatorAddress);
    result.blockhashStore = QString::fromLatin1(kBlockhashStoreAddress);
    result.game = QString::fromLatin1(kGameAddress);
    // The game takes its subscription at creation and never another, so the subscription
    // comes first.
    result.subscriptionId = co_await createSubscription();
    co_await deployGame(result, withRejecter);
    if (withRejecter)
        result.rejecter = QString::fromLatin1(kRejecterAddress);
    co_return result;
}

// Chainlink's side: the store of old block hashes (an answer later than 256 blocks is
// proven against it), the coordinator, its configuration and the oracle's proving key;
// or the mock with the same key hash and bounds, for a chosen word.
QCoro::Task<> Deployer::deployCoordinator(DrawSource source)
{
    const eth::WalletKey owner = coordinatorOwnerKey();
    // The owner's key comes from a label and has no money on a fresh chain, so it gets some for
    // gas before its first transaction.
    co_await FundingWatcher::addBalance(m_client, owner.address(), FundingWatcher::bnbToWei(10));
    const QString store = co_await sendRaw(deployerKey(), QString(), blockhashStoreArtifact().bytecode, 0, 1'000'000);
    const bool chainlink = source == DrawSource::Chainlink;
    // Constructor arguments follow the bytecode as 32-byte words. The real coordinator is given
    // the store's address before the store is known to be mined; the check further down throws if
    // the store landed elsewhere.
    const QByteArray creation =
        chainlink ? coordinatorArtifact().bytecode + addressWord(QString::fromLatin1(kBlockhashStoreAddress))
                  : wordCoordinatorArtifact().bytecode + uintWord(kMockBaseFee) + uintWord(kMockGasPrice) +
                        eth::toWord(eth::Uint256(kFallbackWeiPerUnitLink));
    const QString created = co_await sendRaw(owner, QString(), creation, 0, 8'000'000);
    // Both creations are already sent, so waiting for them one after the other does not keep them
    // from sharing a block.
    expectAt(co_await mined(store, QStringLiteral("deploying the BlockhashStore")), QStringLiteral("BlockhashStore"),
             kBlockhashStoreAddress);
    const QString name = chainlink ? QStringLiteral("VRFCoordinatorV2_5") : QStringLiteral("CoordinadorConPalabra");
    expectAt(co_await mined(created, QStringLiteral("deploying the coordinator")), name, kCoordinatorAddress);

    const QString at = QString::fromLatin1(kCoordinatorAddress);
    const AbiValue laneMaxGas = AbiValue::fromUint(eth::Uint256(kLaneMaxGasPrice));
    QByteArray configure, registerKey;
    // The two coordinators take the same two steps through different calls. The real one gets the
    // public key as a curve point of two coordinates, while the mock gets the finished key hash,
    // since it has no proof to verify.
    if (chainlink) {
        const eth::ContractHandle coordinator = coordinatorContract(at);
        configure = coordinator.encodeCall(QStringLiteral("setConfig"), coordinatorConfig());
        registerKey = coordinator.encodeCall(QStringLiteral("registerProvingKey"), {publicKeyValue(), laneMaxGas});
    } else {
        const eth::ContractHandle coordinator = wordCoordinatorContract(at);
        configure = coordinator.encodeCall(
            QStringLiteral("fijarLimites"),
            {AbiValue::fromUint(kCoordinatorMinConfirmations), AbiValue::fromUint(kCoordinatorMaxGasLimit)});
        registerKey = coordinator.encodeCall(QStringLiteral("registrarClave"),
                                             {AbiValue::fromFixedBytes(drawKeyHash()), laneMaxGas});
    }
    // The owner's nonce 0 created the coordinator, so these two go out as 1 and 2, after its
    // receipt has confirmed the address they are sent to.
    const QString configured = co_await sendRaw(owner, at, configure, 0, 300'000);
    const QString registered = co_await sendRaw(owner, at, registerKey, 0, 300'000);
    co_await mined(configured, QStringLiteral("configuring the coordinator"));
    co_await mined(registered, QStringLiteral("registering the devnet's proving key"));
    // The lane's price is held in wei, and dividing by 1'000'000'000 shows it in gwei:
    // 5'000'000'000 would read as 5.
    logEvent("deploy", QStringLiteral("%1: key hash %2 on a %3 gwei lane, at most %4 callback gas")
                           .arg(chainlink ? QStringLiteral("Chainlink's coordinator with the devnet's proving key")
                                          : QStringLiteral("the coordinator mock (the draw's word is chosen)"),
                                eth::toHex(drawKeyHash()))
                           .arg(kLaneMaxGasPrice / 1'000'000'000)
                           .arg(kCoordinatorMaxGasLimit));
}

// Its owner is an account of its own: the deployer's nonces stay those that put the game
// and the delegate at their fixed addresses.
QCoro::Task<eth::Uint256> Deployer::createSubscription()
{
    const eth::WalletKey subscriber = subscriptionOwnerKey();
    const eth::Uint256 funding = FundingWatcher::bnbToWei(kSubscriptionFundingBnb);
    // The subscriber receives 1001 BNB: 1000 to pass on to the subscription in deployGame and 1
    // for the gas of its three transactions.
    co_await FundingWatcher::addBalance(m_client, subscriber.address(), funding + FundingWatcher::bnbToWei(1));
    // This handle serves both draw sources, so the mock has to offer the subscription calls and
    // the SubscriptionCreated event in the same form as the real coordinator.
    const eth::ContractHandle coordinator = coordinatorContract(QString::fromLatin1(kCoordinatorAddress));
    const QByteArray create = coordinator.encodeCall(QStringLiteral("createSubscription"), {});
    const QString hash = co_await sendRaw(subscriber, coordinator.address(), create, 0, 500'000);
    const eth::TransactionReceipt created = co_await mined(hash, QStringLiteral("creating the coordinator subscription"));
    const QByteArray createdTopic = coordinator.event(QStringLiteral("SubscriptionCreated")).topic();
    for (const eth::EventLog& log : created.logs) {
        // A receipt can carry logs of other contracts and other events, so both the address and
        // the first topic must match before decoding. A log without topics yields an empty value
        // here and is passed over.
        if (log.address == coordinator.address() && log.topics.value(0) == createdTopic)
            co_return coordinator.decodeLog(QStringLiteral("SubscriptionCreated"), log).value(0).toUint();
    }
    throw std::runtime_error("creating the coordinator subscription gave no id");
}

QCoro::Task<> Deployer::deployGame(const Result& result, bool withRejecter)
{
    const eth::WalletKey key = deployerKey();
    const eth::WalletKey subscriber = subscriptionOwnerKey();
    const eth::ContractHandle coordinator = coordinatorContract(result.coordinator);
    // Five 32-byte words in the order of the game's constructor: coordinator, key hash,
    // subscription id, confirmations and callback gas limit. The key hash is already a full word
    // and needs no padding.
    const QByteArray gameArgs = addressWord(result.coordinator) + drawKeyHash() + eth::toWord(result.subscriptionId) +
                                uintWord(kDrawConfirmations) + uintWord(kDrawCallbackGasLimit);
    // This is the deployer's nonce 1 and the rejecter below is nonce 2. Sending them the other way
    // round would swap their addresses, and expectAt would throw.
    const QString game = co_await sendRaw(key, QString(), gameArtifact().bytecode + gameArgs, 0, 6'000'000);
    QString rejecter;
    if (withRejecter)
        rejecter = co_await sendRaw(key, QString(), rejecterArtifact().bytecode, 0, 1'000'000);
    const AbiValue subscription = AbiValue::fromUint(result.subscriptionId);
    const eth::Uint256 funding = FundingWatcher::bnbToWei(kSubscriptionFundingBnb);
    const QByteArray fundCall = coordinator.encodeCall(QStringLiteral("fundSubscriptionWithNative"), {subscription});
    const QByteArray consumerCall =
        coordinator.encodeCall(QStringLiteral("addConsumer"), {subscription, AbiValue::fromAddress(result.game)});
    // The 1000 BNB travel as the transaction's value; the call itself names only the subscription.
    const QString fund = co_await sendRaw(subscriber, result.coordinator, fundCall, funding, 300'000);
    // The consumer is named by the game's constant address, so this need not wait for the game's
    // receipt. The check that follows makes sure the game really is there.
    const QString consumer = co_await sendRaw(subscriber, result.coordinator, consumerCall, 0, 300'000);

    expectAt(co_await mined(game, QStringLiteral("deploying YemaroGame")), QStringLiteral("YemaroGame"), kGameAddress);
    // The hash is empty when no rejecter was asked for, so waiting for it has to depend on the
    // same flag as sending it.
    if (withRejecter)
        expectAt(co_await mined(rejecter, QStringLiteral("deploying RechazaPagos")), QStringLiteral("RechazaPagos"),
                 kRejecterAddress);
    co_await mined(fund, QStringLiteral("funding the coordinator subscription"));
    co_await mined(consumer, QStringLiteral("adding the game as the subscription's consumer"));
    logEvent("deploy", QStringLiteral("coordinator subscription %1 funded with %2 BNB, game added as its consumer")
                           .arg(eth::toDecimal(result.subscriptionId))
                           .arg(kSubscriptionFundingBnb));
}

} // namespace devnet
