#pragma once

#include "eth/EthExport.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace eth {

// BIP-39 mnemonics over the English word list (shipped as the resource
// ":/eth/bip39-english.txt"). Failures throw std::invalid_argument.
class ETH_EXPORT Bip39
{
public:
    static const QStringList& englishWords();

    // 128 bits from the system CSPRNG → 12 words; 160..256 bits for 15..24 words.
    static QString generateMnemonic(int wordCount = 12);
    // 16, 20, 24, 28 or 32 bytes of entropy → words joined by single spaces.
    static QString entropyToMnemonic(QByteArrayView entropy);
    // Words of the list with a matching checksum → the entropy.
    static QByteArray mnemonicToEntropy(QStringView mnemonic);
    static bool isValidMnemonic(QStringView mnemonic);
    // PBKDF2-HMAC-SHA512, 2048 rounds, salt "mnemonic" + passphrase, both NFKD: 64 bytes.
    // The words are not checked, as BIP-39 prescribes for seed derivation.
    static QByteArray mnemonicToSeed(QStringView mnemonic, QStringView passphrase = {});
};

} // namespace eth
