#pragma once

#include "TaskWait.h"
#include "eth/ChainClient.h"
#include "eth/ContractHandle.h"
#include "eth/Hex.h"
#include "eth/LegacyTransaction.h"
#include "eth/TransactionReceipt.h"
#include "eth/WalletKey.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <stdexcept>

namespace test {

// The probe contract of the test data (it emits the events a test asks for), deployed by
// `key` on a development node of chain 56: its handle and its creation receipt.
struct ProbeDeployment
{
    eth::ContractHandle contract;
    eth::TransactionReceipt receipt;
};

inline ProbeDeployment deployProbeContract(eth::ChainClient &client, const eth::WalletKey &key)
{
    QFile file(QStringLiteral(YEMARO_TEST_DATA_DIR "/probe-contract.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("the probe contract's artefact cannot be read");
    const QByteArray artefact = file.readAll();
    eth::LegacyTransaction deploy;
    deploy.data = eth::fromHex(QJsonDocument::fromJson(artefact).object().value("bytecode").toString());
    const QString hash = test::waitFor(client.sendTransaction(key, deploy, 56));
    std::optional<eth::TransactionReceipt> receipt;
    if (!QTest::qWaitFor([&] { return (receipt = test::waitFor(client.getTransactionReceipt(hash))).has_value(); }, 5000))
        throw std::runtime_error("the probe contract's deployment has no receipt");
    return {eth::ContractHandle(receipt->contractAddress, QString::fromUtf8(artefact)), *receipt};
}

} // namespace test
