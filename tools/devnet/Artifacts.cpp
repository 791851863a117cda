/*
 * Reads compiled contracts from the JSON embedded in the program and hands them out as shared
 * artefacts or as handles bound to an address. Each accessor loads its contract on first use and
 * returns the same object from then on, and the handle functions go through those accessors. A
 * load that fails throws, so a caller does not receive a half-filled artefact.
 */
#include "Artifacts.h"

#include "eth/Hex.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

namespace devnet {

Artifact Artifact::load(const QString& name)
{
    QFile file(QStringLiteral(":/devnet/%1.json").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("no compiled artefact for " + name.toStdString());
    const QByteArray text = file.readAll();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    // Catches text that does not parse, which leaves the document null, as well as valid JSON
    // whose top level is an array.
    if (!document.isObject())
        throw std::runtime_error("artefact of " + name.toStdString() + " is not JSON: "
                                 + error.errorString().toStdString());
    const QString bytecode = document.object().value(QLatin1String("bytecode")).toString();
    // "0x60" is the shortest text that passes, a prefix and one byte; a bare "0x" or a missing
    // field, read as an empty string, is refused.
    if (bytecode.size() < 4)
        throw std::runtime_error("artefact of " + name.toStdString() + " has no bytecode");
    return Artifact{name, QString::fromUtf8(text), eth::fromHex(bytecode)};
}

const Artifact& gameArtifact()
{
    // Initialised once, even with several threads calling; if the load throws, the next call tries
    // again.
    static const Artifact artifact = Artifact::load(QStringLiteral("YemaroGame"));
    return artifact;
}

const Artifact& coordinatorArtifact()
{
    static const Artifact artifact = Artifact::load(QStringLiteral("VRFCoordinatorV2_5"));
    return artifact;
}

const Artifact& blockhashStoreArtifact()
{
    static const Artifact artifact = Artifact::load(QStringLiteral("BlockhashStore"));
    return artifact;
}

const Artifact& wordCoordinatorArtifact()
{
    static const Artifact artifact = Artifact::load(QStringLiteral("CoordinadorConPalabra"));
    return artifact;
}

const Artifact& rejecterArtifact()
{
    static const Artifact artifact = Artifact::load(QStringLiteral("RechazaPagos"));
    return artifact;
}

eth::ContractHandle gameContract(const QString& address)
{
    return gameArtifact().at(address);
}

eth::ContractHandle coordinatorContract(const QString& address)
{
    return coordinatorArtifact().at(address);
}

eth::ContractHandle blockhashStoreContract(const QString& address)
{
    return blockhashStoreArtifact().at(address);
}

eth::ContractHandle wordCoordinatorContract(const QString& address)
{
    return wordCoordinatorArtifact().at(address);
}

} // namespace devnet
