#pragma once

#include "eth/EthExport.h"

#include "eth/AbiEvent.h"
#include "eth/AbiFunction.h"
#include "eth/ContractAbi.h"

#include <QString>

#include <memory>

namespace eth {

// A deployed contract: its address and its parsed ABI. Cheap to copy (the parsed ABI is
// shared and immutable), so coroutines can take it by value.
class ETH_EXPORT ContractHandle
{
public:
    // abiJson: the ABI array, or an artefact object holding it under "abi". Entries of other
    // kinds (constructor, error, fallback) are ignored. Throws AbiError on malformed JSON,
    // an unsupported type or an address that is not "0x" + 40 hex digits.
    // The ABI is parsed once per text (see ContractAbi::of).
    ContractHandle(QStringView address, QStringView abiJson);
    // An ABI parsed before; throws AbiError on a bad address or a null ABI.
    ContractHandle(QStringView address, std::shared_ptr<const ContractAbi> abi);

    // "0x" + 40 lower-case hex digits.
    QString address() const;

    // By name, or by full signature ("f(uint256)") when the name is overloaded. Throws
    // AbiError when there is none or the name is ambiguous.
    const AbiFunction& function(QStringView nameOrSignature) const;
    const AbiEvent& event(QStringView nameOrSignature) const;
    bool hasFunction(QStringView nameOrSignature) const;
    const QList<AbiFunction>& functions() const;
    const QList<AbiEvent>& events() const;

    QByteArray encodeCall(QStringView function, const QList<AbiValue>& arguments) const;
    QList<AbiValue> decodeOutputs(QStringView function, QByteArrayView data) const;
    QList<AbiValue> decodeLog(QStringView event, const EventLog& log) const;

private:
    struct Data;
    std::shared_ptr<const Data> d;
};

} // namespace eth
