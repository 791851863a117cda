#pragma once

#include "eth/ContractHandle.h"

#include <QByteArray>
#include <QString>

namespace devnet {

// Where the devnet's contracts land. They follow from the deployer's address and nonces
// (CREATE addresses), so a fresh chain always puts them here, and the devnet build of the
// program is configured with the game's address.
inline constexpr const char* kDeployerAddress = "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266";
inline constexpr const char* kOracleAddress = "0x5fbdb2315678afecb367f032d93f642f64180aa3";   // nonce 0
inline constexpr const char* kGameAddress = "0xe7f1725e7734ce288f8367e1bb143e90bb3f0512";     // nonce 1
inline constexpr const char* kRejecterAddress = "0x9fe46736679d2d9a65f0992f2272de9f3c7fa6e0"; // nonce 2

inline constexpr quint64 kChainId = 56;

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
const Artifact& oracleArtifact();
const Artifact& rejecterArtifact();

eth::ContractHandle gameContract(const QString& address = QString::fromLatin1(kGameAddress));
eth::ContractHandle oracleContract(const QString& address = QString::fromLatin1(kOracleAddress));

} // namespace devnet
