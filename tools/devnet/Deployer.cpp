/*
 * Deploys the contracts and wires them together in an order set by their dependencies. The
 * coordinator must exist before a subscription can be created on it, and the subscription id must
 * be known before the game's constructor arguments can be built, so those steps wait for their
 * receipts one by one. The remaining transactions are sent together and checked afterwards. Two
 * accounts send them, each with its own locally counted nonces, and a revert or an unexpected
 * address ends the deployment with an exception.
 */
#include "Deployer.h"

#include "Artifacts.h"
#include "DevnetLog.h"
#include "FundingWatcher.h"

#include "eth/Amount.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"

#include <QHash>

namespace devnet {

using eth::AbiValue;

namespace {

constexpr const char* kDeployerKey = "0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80";

constexpr quint64 kMockWeiPerUnitLink = 4'000'000'000'000'000;
// Enough for thousands of draws at the mock's fees.
constexpr int kSubscriptionFundingBnb = 1000;

// An ABI address argument is a 32-byte word with the 20 address bytes at its right end, hence
// twelve zero bytes in front.
QByteArray addressWord(const QString& address)
{
    return QByteArray(12, '\0') + eth::fromHex(address, 20);
}

// Big-endian, as the ABI wants it: 1'500'000 is 0x16E360, so byte 31 is 0x60, byte 30 is 0xE3,
// byte 29 is 0x16 and the rest stay zero.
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

eth::WalletKey Deployer::subscriptionOwnerKey()
{
    return eth::WalletKey::fromPrivateKey(eth::keccak256(QByteArrayLiteral("devnet coordinator subscription owner")));
}

QCoro::Task<Deployer::Result> Deployer::deploy(bool withRejecter)
{
    const eth::WalletKey key = deployerKey();
    const eth::WalletKey subscriber = subscriptionOwnerKey();
    // A contract's address is derived from its creator and the creator's nonce, so a single
    // earlier transaction would shift the addresses that follow.
    const eth::Uint256 startNonce = co_await m_client->getTransactionCount(key.address(), QStringLiteral("latest"));
    if (startNonce != 0)
        throw std::runtime_error("the deployer has sent transactions already: the chain is not fresh");

    const QString coordinatorAddress = QString::fromLatin1(kCoordinatorAddress);
    const QString gameAddress = QString::fromLatin1(kGameAddress);
    const eth::ContractHandle coordinator = coordinatorContract(coordinatorAddress);
    // Used here only to wait for receipts, so it can be built before the game is on the chain.
    GameTransactions waiter(m_client, gameContract(), m_timing);

    // Transactions go out in batches with consecutive nonces, so each batch shares a block.
    const eth::Uint256 gasPrice = co_await m_client->gasPrice();
    // A missing entry starts at zero, which fits both accounts only on a fresh chain. Counting
    // here instead of asking the node lets a transaction go out before the previous one is mined.
    QHash<QString, quint64> nonces;
    auto sendRaw = [&](const eth::WalletKey& from, const QString& to, const QByteArray& data, const eth::Uint256& value,
                       quint64 gas) {
        eth::LegacyTransaction tx;
        tx.nonce = eth::Uint256(nonces[from.address()]++);
        tx.gasPrice = gasPrice * 2; // base fee may rise before the block
        tx.gasLimit = eth::Uint256(gas);
        tx.to = to;
        tx.value = value;
        tx.data = data;
        return m_client->sendTransaction(from, tx, kChainId);
    };
    // A reverted transaction is mined and has a receipt too, so getting one proves nothing until
    // its status is looked at.
    auto check = [](const eth::TransactionReceipt& receipt, const QString& what) {
        if (!receipt.succeeded())
            throw std::runtime_error((what + QStringLiteral(" reverted")).toStdString());
    };

    // The game takes its subscription at creation and never another, so the subscription
    // comes first. Its owner is an account of its own: the deployer's nonces stay those
    // that put the game and the delegate at their fixed addresses.
    const eth::Uint256 funding = FundingWatcher::bnbToWei(kSubscriptionFundingBnb);
    // The whole funding leaves this account as the value of a later call, so one more BNB is added
    // to pay for the gas of its transactions. The balance has to be there before the first of them
    // is sent.
    co_await FundingWatcher::addBalance(m_client, subscriber.address(), funding + FundingWatcher::bnbToWei(1));
    // An empty recipient makes this a contract creation. Constructor arguments follow the creation
    // code directly, one word each, in the order the constructor declares them.
    const QString coordinatorCreation = co_await sendRaw(
        key, QString(),
        coordinatorArtifact().bytecode + uintWord(kMockBaseFee) + uintWord(kMockGasPrice) + uintWord(kMockWeiPerUnitLink),
        0, 6'000'000);
    const eth::TransactionReceipt coordinatorReceipt = co_await waiter.waitForReceipt(coordinatorCreation);
    check(coordinatorReceipt, QStringLiteral("deploying the coordinator"));
    if (coordinatorReceipt.contractAddress.toLower() != coordinatorAddress)
        throw std::runtime_error("the coordinator did not land at its fixed address: the chain is not fresh");
    const QByteArray createCall = coordinator.encodeCall(QStringLiteral("createSubscription"), {});
    const QString creation = co_await sendRaw(subscriber, coordinatorAddress, createCall, 0, 500'000);
    const eth::TransactionReceipt created = co_await waiter.waitForReceipt(creation);
    check(created, QStringLiteral("creating the coordinator subscription"));
    Result result;
    const QByteArray createdTopic = coordinator.event(QStringLiteral("SubscriptionCreated")).topic();
    // A receipt does not carry a call's return value, so the id is read from the event. Address
    // and topic are both compared, to pass over logs of other contracts or other events.
    for (const eth::EventLog& log : created.logs) {
        if (log.address == coordinatorAddress && log.topics.value(0) == createdTopic)
            result.subscriptionId = coordinator.decodeLog(QStringLiteral("SubscriptionCreated"), log).value(0).toUint();
    }
    // Zero is what the result holds when no log matched.
    if (result.subscriptionId == 0)
        throw std::runtime_error("creating the coordinator subscription gave no id");

    // Five words, 160 bytes, in constructor order. The narrower integers still take a full word
    // each.
    const QByteArray gameArgs = addressWord(coordinatorAddress) + eth::fromHex(QString::fromLatin1(kDrawKeyHash), 32) +
                                eth::toWord(result.subscriptionId) + uintWord(kDrawConfirmations) +
                                uintWord(kDrawCallbackGasLimit);
    struct Creation
    {
        const Artifact* artifact;
        QByteArray code;
        QString expected;
    };
    // The order of this list decides the nonces: the coordinator used 0, so the game gets 1 and
    // the rejecter 2. Swapping the entries or sending something else from this key in between
    // would move them away from their expected addresses.
    QList<Creation> creations{{&gameArtifact(), gameArtifact().bytecode + gameArgs, gameAddress}};
    if (withRejecter)
        creations.append({&rejecterArtifact(), rejecterArtifact().bytecode, QString::fromLatin1(kRejecterAddress)});
    QStringList hashes;
    for (const Creation& creation : creations)
        hashes << co_await sendRaw(key, QString(), creation.code, 0, 6'000'000);
    const AbiValue subscription = AbiValue::fromUint(result.subscriptionId);
    const QByteArray fund = coordinator.encodeCall(QStringLiteral("fundSubscriptionWithNative"), {subscription});
    // The game's address is known in advance, so it can be named here before its creation is
    // confirmed.
    const QByteArray addConsumer =
        coordinator.encodeCall(QStringLiteral("addConsumer"), {subscription, AbiValue::fromAddress(gameAddress)});
    QStringList wiring;
    wiring << co_await sendRaw(subscriber, coordinatorAddress, fund, funding, 300'000);
    wiring << co_await sendRaw(subscriber, coordinatorAddress, addConsumer, 0, 300'000);

    // hashes and creations run in parallel, so index i names the same contract in both.
    for (qsizetype i = 0; i < creations.size(); ++i) {
        const Creation& creation = creations[i];
        const eth::TransactionReceipt receipt = co_await waiter.waitForReceipt(hashes[i]);
        check(receipt, QStringLiteral("deploying ") + creation.artifact->name);
        if (receipt.contractAddress.toLower() != creation.expected)
            throw std::runtime_error(QStringLiteral("%1 landed at %2 instead of %3")
                                         .arg(creation.artifact->name, receipt.contractAddress, creation.expected)
                                         .toStdString());
        logEvent("deploy", QStringLiteral("%1 at %2 (block %3, %4 gas)")
                               .arg(creation.artifact->name, creation.expected)
                               .arg(receipt.blockNumber.value_or(0))
                               .arg(eth::toDecimal(receipt.gasUsed)));
    }
    // Waiting here means a returned result stands for a funded subscription that accepts the game,
    // not just for transactions sent.
    for (const QString& hash : wiring) {
        const eth::TransactionReceipt receipt = co_await waiter.waitForReceipt(hash);
        check(receipt, QStringLiteral("wiring the game to its coordinator subscription"));
    }
    logEvent("deploy", QStringLiteral("coordinator subscription %1 funded with %2 BNB, game added as its consumer")
                           .arg(eth::toDecimal(result.subscriptionId))
                           .arg(kSubscriptionFundingBnb));
    result.coordinator = coordinatorAddress;
    result.game = gameAddress;
    // The second entry exists only when the rejecter was asked for.
    if (withRejecter)
        result.rejecter = creations[1].expected;
    co_return result;
}

} // namespace devnet
