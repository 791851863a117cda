#pragma once

#include "PlatformExport.h"

#include <QString>

#include <string_view>

namespace platform {

// The names one build keeps the player's data under: the key-chain service of its wallet and
// pending records, the preferences' organization and application, its data folder. The devnet
// poses as BNB Smart Chain (chain 56) on the same machine and key chain as a release, and a
// transaction it signs with the release's wallet is valid on the real chain: so every build
// but the release has names of its own, and never reads, signs with or overwrites a
// release's wallet, nor a release its. The release keeps the names its players' data already
// lives under.
class PLATFORM_EXPORT StoreNames
{
public:
    // For the network a build is for: "bsc", "bsc-testnet" or "devnet". Any other name
    // throws std::invalid_argument rather than fall back on another network's names.
    explicit StoreNames(std::string_view network);
    // This build's (its YEMARO_NETWORK).
    static const StoreNames &thisBuild();

    QString keychainService() const;
    QString preferencesOrganization() const;
    QString preferencesApplication() const;
    // Beside the application's own data folder of the platform (on Linux
    // ~/.local/share/Yemaro/Yemaro 2.5), which is the release's.
    QString dataFolder() const;

private:
    QString m_suffix;
};

} // namespace platform
