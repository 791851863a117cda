#pragma once

#include "eth/EthExport.h"

#include "eth/AbiType.h"
#include "eth/AbiValue.h"

#include <QString>

// The text notation of ABI values used on command lines and in test tables: numbers in
// decimal (0x hexadecimal is read too), addresses and bytes as 0x hexadecimal, bool as
// true/false, strings as given, arrays as [a,b,c] and tuples as (a,b).
namespace eth::abi {

// Throws AbiError when the text does not read as a value of the type.
ETH_EXPORT AbiValue parseValue(const AbiType& type, QStringView text);
// Addresses and bytes are written in lower case.
ETH_EXPORT QString formatValue(const AbiValue& value);

} // namespace eth::abi
