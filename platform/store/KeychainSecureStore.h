#pragma once

#include "PlatformExport.h"

#include "store/SecureStore.h"

namespace platform {

class PluginRegistrar;

// SecureStore over QtKeychain: macOS Keychain, Secret Service on Linux, Windows Credential
// Store. Entries live under one service name so that other tools (the devnet runner) can
// find the player's public address; the program's is its build's (StoreNames).
class PLATFORM_EXPORT KeychainSecureStore final : public SecureStore
{
    Q_OBJECT
public:
    explicit KeychainSecureStore(QString service, QObject *parent = nullptr);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    static void registerWith(PluginRegistrar &registrar);

private:
    QString m_service;
};

} // namespace platform
