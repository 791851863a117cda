#pragma once

#include "store/SecureStore.h"

namespace platform {

class PluginRegistrar;

// SecureStore over QtKeychain: macOS Keychain, Secret Service on Linux, Windows Credential
// Store. Entries live under one service name so that other tools (the devnet runner) can
// find the player's public address.
class KeychainSecureStore final : public SecureStore
{
    Q_OBJECT
public:
    static constexpr auto defaultService = "Yemaro_2_5";

    explicit KeychainSecureStore(QString service = QString::fromLatin1(defaultService),
                                 QObject *parent = nullptr);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    static void registerWith(PluginRegistrar &registrar);

private:
    QString m_service;
};

} // namespace platform
