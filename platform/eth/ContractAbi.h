#pragma once

#include "eth/EthExport.h"

#include "eth/AbiEvent.h"
#include "eth/AbiFunction.h"

#include <QList>
#include <QStringView>

#include <memory>

namespace eth {

// A contract's ABI once parsed: its functions and events, immutable, shared by every handle
// made from the same text. The game's ABI is 27 KB of JSON, and a handle is made per call
// and per log decoded: parsing it each time would cost more than what is decoded with it.
class ETH_EXPORT ContractAbi
{
public:
    // abiJson: the ABI array, or an artefact object holding it under "abi". Entries of other
    // kinds (constructor, error, fallback) are ignored. The same text gives the same parsed
    // ABI, parsed once per process while it is among the last kKeptTexts asked for. Throws
    // AbiError on malformed JSON or an unsupported type.
    static std::shared_ptr<const ContractAbi> of(QStringView abiJson);

    // How many ABI texts this process has parsed so far: a text found among the kept ones
    // costs none.
    static quint64 parseCount();

    // A program talks to one or two contracts; more texts than this (tools, tests reading
    // many) are parsed again after they were dropped, never kept without bound.
    static constexpr qsizetype kKeptTexts = 8;

    const QList<AbiFunction>& functions() const { return m_functions; }
    const QList<AbiEvent>& events() const { return m_events; }

private:
    ContractAbi() = default;
    static std::shared_ptr<const ContractAbi> parse(QStringView abiJson);

    QList<AbiFunction> m_functions;
    QList<AbiEvent> m_events;
};

} // namespace eth
