#pragma once

#include "eth/EthExport.h"

#include <stdexcept>

namespace eth {

// Malformed ABI text, a value that does not fit its type, or data that cannot be decoded.
class ETH_EXPORT AbiError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace eth
