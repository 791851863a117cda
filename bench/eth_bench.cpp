// Wallet generation, EIP-155 signing and the ABI coding of entrarCanasta, with the floor
// of wallet generation (one PBKDF2-HMAC-SHA512 of 2048 rounds) measured alongside.

#include "eth/AbiFunction.h"
#include "eth/Bip39.h"
#include "eth/HdKey.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/WalletKey.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QUuid>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

namespace {

const QString kDevKey = QStringLiteral("0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80");

// The signature is parsed on the first call and the result reused, so repeated calls time the
// coding rather than the parsing.
const eth::AbiFunction& entrarCanasta()
{
    static const eth::AbiFunction f =
        eth::AbiFunction::fromSignature(u"entrarCanasta(string,bytes,bytes32,uint256,uint256)");
    return f;
}

// Order and types must follow the signature above. By the ABI's rules the call takes 356 bytes: 4
// for the selector, 160 for five head words, 64 for the 20-character string with its length, and
// 128 for the 65 bytes, padded to 96, with theirs.
QList<eth::AbiValue> entrarCanastaArguments()
{
    return {eth::AbiValue::fromString(QStringLiteral("0123456789abk2x9q7m1")),
            eth::AbiValue::fromBytes(QByteArray(65, '\x11')), eth::AbiValue::fromFixedBytes(QByteArray(32, '\x22')),
            eth::AbiValue::fromUint(2), eth::AbiValue::fromUint(7)};
}

void pbkdf2Floor(benchmark::State& state)
{
    const QByteArray password("legal winner thank year wave sausage worth useful legal winner thank yellow");
    unsigned char out[64];
    for (auto _ : state) {
        // The 8 is the length of the salt "mnemonic" without its terminating zero, and 64 the size
        // of the output buffer.
        PKCS5_PBKDF2_HMAC(password.constData(), int(password.size()), reinterpret_cast<const unsigned char*>("mnemonic"),
                          8, 2048, EVP_sha512(), 64, out);
        benchmark::DoNotOptimize(out);
    }
}

// Everything is made anew in each pass, so the time covers the phrase, the key derivation, the
// user id and the signature together.
void walletGeneration(benchmark::State& state)
{
    for (auto _ : state) {
        const QString mnemonic = eth::Bip39::generateMnemonic();
        const eth::WalletKey key =
            eth::HdKey::fromSeed(eth::Bip39::mnemonicToSeed(mnemonic)).derive(u"m/44'/60'/0'/0/0").walletKey();
        // Gives 20 characters: the first 12 of the UUID's 32 hex digits, then the last 8 base-36
        // digits of the clock in milliseconds.
        const QString userId = QUuid::createUuid().toString(QUuid::Id128).left(12)
            + QString::number(QDateTime::currentMSecsSinceEpoch(), 36).right(8);
        const QString signature = eth::toHex(key.personalSign(eth::keccak256(userId.toUtf8())));
        benchmark::DoNotOptimize(key.address());
        benchmark::DoNotOptimize(signature);
    }
}

void signLegacyTransaction(benchmark::State& state)
{
    // Key, transaction and call data are prepared before the loop, which leaves only the signing
    // to be timed.
    const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(kDevKey);
    eth::LegacyTransaction tx;
    tx.nonce = 7;
    tx.gasPrice = eth::Uint256(1000000000ull);
    tx.gasLimit = 450000;
    tx.to = QStringLiteral("0xe7f1725e7734ce288f8367e1bb143e90bb3f0512");
    tx.data = entrarCanasta().encodeCall(entrarCanastaArguments());
    // 56 is the chain id, which EIP-155 puts into the signed hash and into v: 56 × 2 + 35 or 36,
    // so 147 or 148.
    for (auto _ : state)
        benchmark::DoNotOptimize(key.signTransaction(tx, 56));
}

void abiEncodeEntrarCanasta(benchmark::State& state)
{
    // Built once, so that making the argument values is not counted as encoding.
    const QList<eth::AbiValue> arguments = entrarCanastaArguments();
    for (auto _ : state)
        benchmark::DoNotOptimize(entrarCanasta().encodeCall(arguments));
}

void abiDecodeEntrarCanasta(benchmark::State& state)
{
    // Encoded once outside the loop, so only decoding is timed.
    const QByteArray callData = entrarCanasta().encodeCall(entrarCanastaArguments());
    for (auto _ : state)
        benchmark::DoNotOptimize(entrarCanasta().decodeCall(callData));
}

} // namespace

BENCHMARK(pbkdf2Floor)->Unit(benchmark::kMicrosecond);
BENCHMARK(walletGeneration)->Unit(benchmark::kMicrosecond);
BENCHMARK(signLegacyTransaction)->Unit(benchmark::kMicrosecond);
BENCHMARK(abiEncodeEntrarCanasta)->Unit(benchmark::kMicrosecond);
BENCHMARK(abiDecodeEntrarCanasta)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the word list is a Qt resource
    // Takes the library's own flags out of argc and argv; the benchmarks registered above run in
    // the next call.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
