#pragma once

// The game contract as the program parses it, plus a contract of our own whose types the
// game does not use (dynamic arrays of tuples, strings, signed and narrow numbers, an
// anonymous event with indexed dynamic values), so the decoders meet every branch.

#include "eth/ContractHandle.h"

#include <QFile>

namespace fuzz {

inline const eth::ContractHandle& gameContract()
{
    static const eth::ContractHandle contract = [] {
        QFile file(QStringLiteral(YEMARO_SOURCE_DIR "/assets/contract_abi.json"));
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        return eth::ContractHandle(u"0x0000000000000000000000000000000000000001", QString::fromUtf8(file.readAll()));
    }();
    return contract;
}

inline const eth::ContractHandle& variedContract()
{
    static const eth::ContractHandle contract(u"0x0000000000000000000000000000000000000002", uR"([
  {"type":"function","name":"mezcla","stateMutability":"view","inputs":[],"outputs":[
    {"type":"string"},{"type":"bytes[]"},{"type":"int8"},{"type":"uint64[3]"},
    {"type":"tuple[]","components":[{"type":"bool"},{"type":"address"},{"type":"bytes7"},
      {"type":"tuple","components":[{"type":"string"},{"type":"int256[]"}]}]}]},
  {"type":"function","name":"anidada","stateMutability":"view","inputs":[],"outputs":[
    {"type":"string[2][]"},{"type":"bytes"},{"type":"int40"},{"type":"uint8[][2]"}]},
  {"type":"event","name":"Variado","anonymous":true,"inputs":[
    {"name":"a","type":"string","indexed":true},{"name":"b","type":"int16","indexed":true},
    {"name":"c","type":"tuple[]","indexed":false,"components":[{"type":"uint256"},{"type":"string"}]},
    {"name":"d","type":"bytes","indexed":false},{"name":"e","type":"bool","indexed":true}]},
  {"type":"event","name":"Lista","anonymous":false,"inputs":[
    {"name":"a","type":"uint256[]","indexed":true},{"name":"b","type":"address[]","indexed":false}]}
])");
    return contract;
}

} // namespace fuzz
