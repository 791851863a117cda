#pragma once

#include "eth/ContractHandle.h"

#include <QByteArray>
#include <QString>

namespace devnet {

// Where the devnet's contracts land. They follow from the deployer's address and nonces
// (CREATE addresses), so a fresh chain always puts them here, and the devnet build of the
// program is configured with the game's address.
inline constexpr const char* kDeployerAddress = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";
inline constexpr const char* kCoordinatorAddress = "0x5fbdb2315678afecb367f032d93f642f64180aa3"; // nonce 0
inline constexpr const char* kGameAddress = "0xe7f1725e7734ce288f8367e1bb143e90bb3f0512";     // nonce 1
inline constexpr const char* kRejecterAddress = "0x9fe46736679d2d9a65f0992f2272de9f3c7fa6e0"; // nonce 2

inline constexpr quint64 kChainId = 56;

// The draw settings the devnet deploys the game with. The coordinator mock does not check
// the key hash nor wait for the confirmations (the coordinator's least, which the game
// demands; the runner's responder waits --oracle-blocks of its own). The callback
// gas limit covers the costliest answer (ten players, a refusing winner and nine refunds)
// with a margin; see the gas table in README.md.
inline constexpr const char* kDrawKeyHash = "0x9fe0eebf5e446e3c998ec9bb19951541aee00bb90ea201ae456421a2ded86805";
inline constexpr quint16 kDrawConfirmations = 3;
inline constexpr quint32 kDrawCallbackGasLimit = 1'500'000;
// Gas for an answer through the mock: the callback's limit and the mock's own work. An
// estimate would not do: a callback cut short by too little gas is caught by the mock and
// the estimate settles on such a failed answer.
inline constexpr quint64 kFulfilmentGas = kDrawCallbackGasLimit + 300'000;

// The mock's fee model, paid from the subscription in native coin: a flat fee plus the
// answer's gas at a fixed price (the link price only matters for link payment). A test
// reads an answer's gas back from the fee charged.
inline constexpr quint64 kMockBaseFee = 100'000'000'000'000; // 0.0001 BNB
inline constexpr quint64 kMockGasPrice = 1'000'000'000;       // 1 gwei

// One compiled contract as devnet/compile.mjs writes it, read from the resources the
// build embeds (":/devnet/<name>.json").
struct Artifact
{
    QString name;
    QString json;       // the whole artefact; ContractHandle takes it as it is
    QByteArray bytecode; // creation code

    // Throws std::runtime_error when the artefact is missing or malformed.
    static Artifact load(const QString& name);

    eth::ContractHandle at(const QString& address) const { return eth::ContractHandle(address, json); }
};

// The contracts by name, loaded once.
const Artifact& gameArtifact();
const Artifact& coordinatorArtifact(); // VRFCoordinatorV2_5Mock
const Artifact& rejecterArtifact();

eth::ContractHandle gameContract(const QString& address = QString::fromLatin1(kGameAddress));
eth::ContractHandle coordinatorContract(const QString& address = QString::fromLatin1(kCoordinatorAddress));

} // namespace devnet
