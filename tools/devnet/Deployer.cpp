#include "Deployer.h"

#include "Artifacts.h"
#include "DevnetLog.h"
#include "FundingWatcher.h"

#include "eth/Hex.h"

namespace devnet {

using eth::AbiValue;

namespace {

constexpr const char* kDeployerKey = "0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80";

// The mock's fee model, paid from the subscription in native coin: a flat fee plus the
// answer's gas at a fixed price (the link price only matters for link payment).
constexpr quint64 kMockBaseFee = 100'000'000'000'000; // 0.0001 BNB
constexpr quint64 kMockGasPrice = 1'000'000'000;       // 1 gwei
constexpr quint64 kMockWeiPerUnitLink = 4'000'000'000'000'000;
// Enough for thousands of draws at the mock's fees.
constexpr int kSubscriptionFundingBnb = 1000;

QByteArray addressWord(const QString& address)
{
    return QByteArray(12, '\0') + eth::fromHex(address, 20);
}

QByteArray uintWord(quint64 value)
{
    QByteArray word(32, '\0');
    for (int i = 0; i < 8; ++i)
        word[31 - i] = char((value >> (8 * i)) & 0xff);
    return word;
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

QCoro::Task<Deployer::Result> Deployer::deploy(bool withRejecter)
{
    const eth::WalletKey key = deployerKey();
    const eth::Uint256 startNonce = co_await m_client->getTransactionCount(key.address(), QStringLiteral("latest"));
    if (startNonce != 0)
        throw std::runtime_error("the deployer has sent transactions already: the chain is not fresh");

    const QString coordinatorAddress = QString::fromLatin1(kCoordinatorAddress);
    const QString gameAddress = QString::fromLatin1(kGameAddress);
    const eth::ContractHandle coordinator = coordinatorContract(coordinatorAddress);
    // The subscription id is known only once it is created, after the game: the game starts
    // with id 0 and gets the real one through its draw settings.
    const QByteArray gameArgs = addressWord(coordinatorAddress) + eth::fromHex(QString::fromLatin1(kDrawKeyHash), 32) +
                                uintWord(0) + uintWord(kDrawConfirmations) + uintWord(kDrawCallbackGasLimit);
    struct Creation
    {
        const Artifact* artifact;
        QByteArray code;
        QString expected;
    };
    QList<Creation> creations{
        {&coordinatorArtifact(),
         coordinatorArtifact().bytecode + uintWord(kMockBaseFee) + uintWord(kMockGasPrice) + uintWord(kMockWeiPerUnitLink),
         coordinatorAddress},
        {&gameArtifact(), gameArtifact().bytecode + gameArgs, gameAddress},
    };
    if (withRejecter)
        creations.append({&rejecterArtifact(), rejecterArtifact().bytecode, QString::fromLatin1(kRejecterAddress)});

    // Transactions go out in two batches with consecutive nonces, so each batch shares a
    // block and the devnet is ready after two block times rather than one per step.
    const eth::Uint256 gasPrice = co_await m_client->gasPrice();
    quint64 nonce = 0;
    auto sendRaw = [&](const QString& to, const QByteArray& data, const eth::Uint256& value, quint64 gas) {
        eth::LegacyTransaction tx;
        tx.nonce = eth::Uint256(nonce++);
        tx.gasPrice = gasPrice * 2; // base fee may rise before the block
        tx.gasLimit = eth::Uint256(gas);
        tx.to = to;
        tx.value = value;
        tx.data = data;
        return m_client->sendTransaction(key, tx, kChainId);
    };
    QStringList hashes;
    for (const Creation& creation : creations)
        hashes << co_await sendRaw(QString(), creation.code, 0, 6'000'000);
    const QByteArray createCall = coordinator.encodeCall(QStringLiteral("createSubscription"), {});
    const QString createSubscription = co_await sendRaw(coordinatorAddress, createCall, 0, 500'000);

    GameTransactions waiter(m_client, gameContract(), m_timing);
    Result result;
    for (qsizetype i = 0; i < creations.size(); ++i) {
        const eth::TransactionReceipt receipt = co_await waiter.waitForReceipt(hashes[i]);
        const Creation& creation = creations[i];
        if (!receipt.succeeded())
            throw std::runtime_error("deploying " + creation.artifact->name.toStdString() + " reverted");
        if (receipt.contractAddress.toLower() != creation.expected)
            throw std::runtime_error(QStringLiteral("%1 landed at %2 instead of %3")
                                         .arg(creation.artifact->name, receipt.contractAddress, creation.expected)
                                         .toStdString());
        logEvent("deploy", QStringLiteral("%1 at %2 (block %3, %4 gas)")
                               .arg(creation.artifact->name, creation.expected)
                               .arg(receipt.blockNumber.value_or(0))
                               .arg(eth::toDecimal(receipt.gasUsed)));
    }
    const eth::TransactionReceipt created = co_await waiter.waitForReceipt(createSubscription);
    const QByteArray createdTopic = coordinator.event(QStringLiteral("SubscriptionCreated")).topic();
    for (const eth::EventLog& log : created.logs) {
        if (log.address == coordinatorAddress && log.topics.value(0) == createdTopic)
            result.subscriptionId = coordinator.decodeLog(QStringLiteral("SubscriptionCreated"), log).value(0).toUint();
    }
    if (!created.succeeded() || result.subscriptionId == 0)
        throw std::runtime_error("creating the coordinator subscription failed");

    const eth::ContractHandle game = gameContract(gameAddress);
    const AbiValue subscription = AbiValue::fromUint(result.subscriptionId);
    const QByteArray fund = coordinator.encodeCall(QStringLiteral("fundSubscriptionWithNative"), {subscription});
    const QByteArray addConsumer =
        coordinator.encodeCall(QStringLiteral("addConsumer"), {subscription, AbiValue::fromAddress(gameAddress)});
    const QByteArray configure = game.encodeCall(
        QStringLiteral("configurarSorteo"),
        {AbiValue::fromFixedBytes(eth::fromHex(QString::fromLatin1(kDrawKeyHash), 32)), subscription,
         AbiValue::fromUint(kDrawConfirmations), AbiValue::fromUint(kDrawCallbackGasLimit)});
    const eth::Uint256 funding = FundingWatcher::bnbToWei(kSubscriptionFundingBnb);
    QStringList wiring;
    wiring << co_await sendRaw(coordinatorAddress, fund, funding, 300'000);
    wiring << co_await sendRaw(coordinatorAddress, addConsumer, 0, 300'000);
    wiring << co_await sendRaw(gameAddress, configure, 0, 300'000);
    for (const QString& hash : wiring) {
        const eth::TransactionReceipt receipt = co_await waiter.waitForReceipt(hash);
        if (!receipt.succeeded())
            throw std::runtime_error("wiring the game to its coordinator subscription reverted");
    }
    logEvent("deploy", QStringLiteral("coordinator subscription %1 funded with %2 BNB, game added as its consumer")
                           .arg(eth::toDecimal(result.subscriptionId))
                           .arg(kSubscriptionFundingBnb));
    result.coordinator = coordinatorAddress;
    result.game = gameAddress;
    if (withRejecter)
        result.rejecter = creations[2].expected;
    co_return result;
}

} // namespace devnet
