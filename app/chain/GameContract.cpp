/*
 * Joins the build's contract address with the shipped ABI asset into a handle; an empty asset text
 * counts as unreadable and throws before any parsing.
 */
#include "chain/GameContract.h"

#include "BuildSettings.h"
#include "eth/ContractHandle.h"
#include "shell/ShellTexts.h"

#include <stdexcept>

namespace yemaro::game {

QString contractAddress()
{
    return build::text(build::gameContractAddress);
}

eth::ContractHandle loadContract()
{
    const QString abi = ShellTexts::asset(QStringLiteral("contract_abi.json"));
    if (abi.isEmpty())
        throw std::runtime_error("no se pudo leer el ABI del contrato");
    return eth::ContractHandle(contractAddress(), abi);
}

} // namespace yemaro::game
