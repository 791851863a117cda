#pragma once

#include "eth/ContractHandle.h"

#include <QByteArray>
#include <QString>

namespace devnet {

// Where the devnet's contracts land. They follow from the deployers' addresses and nonces
// (CREATE addresses), so a fresh chain always puts them here, and the devnet build of the
// program is configured with the game's address. The coordinator is Chainlink's, put up
// by an account that plays Chainlink's part, so the game's deployer keeps the nonces that
// put the game where the program looks for it.
inline constexpr const char* kDeployerAddress = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";
inline constexpr const char* kBlockhashStoreAddress = "0x5fbdb2315678afecb367f032d93f642f64180aa3"; // nonce 0
inline constexpr const char* kGameAddress = "0xe7f1725e7734ce288f8367e1bb143e90bb3f0512";           // nonce 1
inline constexpr const char* kRejecterAddress = "0x9fe46736679d2d9a65f0992f2272de9f3c7fa6e0";       // nonce 2
// The coordinator owner's nonce 0 (Deployer::coordinatorOwnerKey).
inline constexpr const char* kCoordinatorAddress = "0x3f54de1b21465dadafbb625e3ad61e3a30f83d87";

inline constexpr quint64 kChainId = 56;

// The draw settings the devnet deploys the game with: the coordinator's least
// confirmations, and a callback gas limit that covers the costliest answer (ten players, a
// refusing winner and nine refunds) with a margin; see the gas table in README.md. The key
// hash is the devnet oracle's own proving key (Deployer::drawKeyHash).
inline constexpr quint16 kDrawConfirmations = 3;
inline constexpr quint32 kDrawCallbackGasLimit = 1'500'000;

// Chainlink's coordinator as the devnet configures it: BNB Smart Chain's published bounds
// (3 confirmations at least, 2 500 000 callback gas at most) and a 200 gwei gas lane, the
// main chain's cheapest; the premium is paid in BNB on top of the answer's gas.
inline constexpr quint16 kCoordinatorMinConfirmations = 3;
inline constexpr quint32 kCoordinatorMaxGasLimit = 2'500'000;
inline constexpr quint64 kLaneMaxGasPrice = 200'000'000'000; // 200 gwei
inline constexpr quint32 kGasAfterPaymentCalculation = 33'285;
inline constexpr quint8 kNativePremiumPercentage = 60;
// Never billed: the game pays in BNB.
inline constexpr quint8 kLinkPremiumPercentage = 60;
inline constexpr quint32 kStalenessSeconds = 86'400;
inline constexpr qint64 kFallbackWeiPerUnitLink = 4'000'000'000'000'000;
// No flat fee on top, nor a discount for LINK: an answer costs its gas and the premium.
inline constexpr quint32 kFulfillmentFlatFeeNativePPM = 0;
inline constexpr quint32 kFulfillmentFlatFeeLinkDiscountPPM = 0;

// Gas for an answer: the callback's exact limit and the coordinator's own work (the
// proof's verification, the billing). An estimate would not do: the coordinator checks
// the callback's gas itself and fails an answer sent with too little.
inline constexpr quint64 kFulfilmentGas = kDrawCallbackGasLimit + 400'000;

// The fee model of the coordinator mock that the tests choosing a draw's word run on, paid
// from the subscription in native coin: a flat fee plus the answer's gas at a fixed price.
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
const Artifact& coordinatorArtifact();     // Chainlink's VRFCoordinatorV2_5
const Artifact& blockhashStoreArtifact();  // Chainlink's BlockhashStore
const Artifact& wordCoordinatorArtifact(); // CoordinadorConPalabra: the mock, for a chosen word
const Artifact& rejecterArtifact();

eth::ContractHandle gameContract(const QString& address = QString::fromLatin1(kGameAddress));
eth::ContractHandle coordinatorContract(const QString& address = QString::fromLatin1(kCoordinatorAddress));
eth::ContractHandle blockhashStoreContract(const QString& address = QString::fromLatin1(kBlockhashStoreAddress));
eth::ContractHandle wordCoordinatorContract(const QString& address = QString::fromLatin1(kCoordinatorAddress));

} // namespace devnet
