#pragma once

#include "AppExport.h"
#include "eth/WalletKey.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

namespace yemaro::wallet {

// The key-chain entries of the wallet, in the order they are written.
inline const QStringList walletKeys = {QStringLiteral("mnemonic"), QStringLiteral("privateKey"),
                                       QStringLiteral("publicAddress"), QStringLiteral("userId"),
                                       QStringLiteral("userIdSignature")};
inline const QString paymentHashesKey = QStringLiteral("paymentHashes");

struct WalletRecord
{
    QString mnemonic;
    QString privateKey;
    QString publicAddress;
    QString userId;
    QString userIdSignature;

    QStringList values() const { return {mnemonic, privateKey, publicAddress, userId, userIdSignature}; }
};

// Unspent payment hashes per nest, in the order the nests first received one.
using PaymentHashes = QList<QPair<int, QStringList>>;

// 12 words from 128 bits of the system's secure random source, the key at m/44'/60'/0'/0/0,
// its address, a user identifier and its signature. Throws std::runtime_error.
APP_EXPORT WalletRecord createWallet();

// The key at m/44'/60'/0'/0/0 of the words, with the empty passphrase.
APP_EXPORT eth::WalletKey walletKeyOfMnemonic(const QString &mnemonic);

// Empty when the five texts are one wallet: the words derive the stored key, the key's
// address is the stored address and the signature is that key's over the user identifier.
// Otherwise what is wrong, in words that never quote a secret.
APP_EXPORT QString walletRecordFault(const WalletRecord &record);

// 12 random hex digits of a UUID v4, then the last 8 base-36 digits of the time in ms.
APP_EXPORT QString generateUserId(const QUuid &uuid = QUuid::createUuid(),
                                  qint64 msSinceEpoch = QDateTime::currentMSecsSinceEpoch());

// EIP-191 signature (v 27/28) of keccak256(utf8(userId)) as "0x" + 130 hex digits. Throws
// std::runtime_error("Error al firmar el ID de usuario: " + cause).
APP_EXPORT QString signUserId(const QString &userId, const QString &privateKey);

// Nothing when the text is not a JSON object of decimal keys holding arrays of texts.
APP_EXPORT std::optional<PaymentHashes> parsePaymentHashes(const QString &text);
// Keys in the map's order (JSON objects of Qt would sort them).
APP_EXPORT QString serializePaymentHashes(const PaymentHashes &hashes);

// Key under which generation keeps a previous wallet entry before writing a new wallet.
APP_EXPORT QString backupKey(const QString &key, const QDateTime &when);

} // namespace yemaro::wallet
