#include "store/StoreNames.h"

#include "BuildSettings.h"

#include <QStandardPaths>

#include <array>
#include <stdexcept>
#include <string>

namespace platform {

namespace {

// The release's key-chain service and preferences file: its players' wallets are stored
// under them, so they never change.
constexpr std::string_view kName = "Yemaro_2_5";
constexpr std::string_view kOrganization = "Yemaro";

struct Network
{
    std::string_view name;
    std::string_view suffix;   // appended to every name; none for the release
};

constexpr std::array<Network, 3> kNetworks{{
    {"bsc", ""},
    {"bsc-testnet", "-testnet"},
    {"devnet", "-devnet"},
}};

constexpr const Network *find(std::string_view name)
{
    for (const Network &network : kNetworks) {
        if (network.name == name)
            return &network;
    }
    return nullptr;
}

// Configuring refuses an unknown network too; this keeps the list above in step with it.
static_assert(find(yemaro::build::network) != nullptr, "the build's network has no names here");

} // namespace

StoreNames::StoreNames(std::string_view network)
{
    const Network *known = find(network);
    if (!known)
        throw std::invalid_argument("no stored names for the network \"" + std::string(network) + '"');
    m_suffix = yemaro::build::text(known->suffix);
}

const StoreNames &StoreNames::thisBuild()
{
    static const StoreNames names(yemaro::build::network);
    return names;
}

QString StoreNames::keychainService() const
{
    return yemaro::build::text(kName) + m_suffix;
}

QString StoreNames::preferencesOrganization() const
{
    return yemaro::build::text(kOrganization);
}

QString StoreNames::preferencesApplication() const
{
    return yemaro::build::text(kName) + m_suffix;
}

QString StoreNames::dataFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + m_suffix;
}

} // namespace platform
