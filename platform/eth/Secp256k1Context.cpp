#include "eth/Secp256k1Context.h"

#include <QRandomGenerator>

#include <array>

#include <openssl/crypto.h>

namespace eth::detail {

const secp256k1_context* secp256k1Context()
{
    static const secp256k1_context* context = [] {
        secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
        std::array<quint32, 8> seed;
        QRandomGenerator::system()->fillRange(seed.data(), seed.size());
        // Blinding only hardens against side channels; a failure leaves a working context.
        if (!secp256k1_context_randomize(ctx, reinterpret_cast<const unsigned char*>(seed.data()))) {
        }
        OPENSSL_cleanse(seed.data(), sizeof(seed));
        return ctx;
    }();
    return context;
}

} // namespace eth::detail
