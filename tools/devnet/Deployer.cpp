#include "Deployer.h"

#include "Artifacts.h"
#include "DevnetLog.h"

#include "eth/Hex.h"

namespace devnet {

namespace {

constexpr const char* kDeployerKey = "0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80";

QByteArray addressWord(const QString& address)
{
    return QByteArray(12, '\0') + eth::fromHex(address, 20);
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

    struct Creation
    {
        const Artifact* artifact;
        QByteArray code;
        QString expected;
    };
    QList<Creation> creations{
        {&oracleArtifact(), oracleArtifact().bytecode, QString::fromLatin1(kOracleAddress)},
        {&gameArtifact(), gameArtifact().bytecode + addressWord(QString::fromLatin1(kOracleAddress)),
         QString::fromLatin1(kGameAddress)},
    };
    if (withRejecter)
        creations.append({&rejecterArtifact(), rejecterArtifact().bytecode, QString::fromLatin1(kRejecterAddress)});

    // All creations go out at once with consecutive nonces, so they share a block and the
    // devnet is ready after one block time rather than one per contract.
    const eth::Uint256 gasPrice = co_await m_client->gasPrice();
    QStringList hashes;
    for (qsizetype i = 0; i < creations.size(); ++i) {
        eth::LegacyTransaction tx;
        tx.nonce = eth::Uint256(i);
        tx.gasPrice = gasPrice * 2; // base fee may rise before the block
        tx.gasLimit = eth::Uint256(6'000'000);
        tx.data = creations[i].code;
        hashes << co_await m_client->sendTransaction(key, tx, kChainId);
    }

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
    result.oracle = creations[0].expected;
    result.game = creations[1].expected;
    if (withRejecter)
        result.rejecter = creations[2].expected;
    co_return result;
}

} // namespace devnet
