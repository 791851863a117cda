// Checking a recovery phrase: the word list, the word count and the checksum.

#include "FuzzTarget.h"

#include "eth/Bip39.h"

#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString phrase = fuzz::text(data, size);
    if (!eth::Bip39::isValidMnemonic(phrase))
        return 0;
    const QByteArray entropy = eth::Bip39::mnemonicToEntropy(phrase);
    FUZZ_CHECK(entropy.size() >= 16 && entropy.size() <= 32 && entropy.size() % 4 == 0);
    // A valid phrase is the one its entropy gives, up to spacing.
    const QString words = phrase.normalized(QString::NormalizationForm_KD).split(u' ', Qt::SkipEmptyParts).join(u' ');
    FUZZ_CHECK(eth::Bip39::entropyToMnemonic(entropy) == words);
    return 0;
}
