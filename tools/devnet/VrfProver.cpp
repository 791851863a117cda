#include "VrfProver.h"

#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/Secp256k1Context.h"

#include <boost/multiprecision/cpp_int.hpp>
#include <boost/multiprecision/integer.hpp>

#include <openssl/crypto.h>
#include <secp256k1.h>

#include <stdexcept>
#include <tuple>
#include <utility>

namespace devnet {

using eth::Uint256;

namespace {

using Int = boost::multiprecision::cpp_int;

// secp256k1's field prime (2^256 - 2^32 - 977) and group order: VRF.sol's FIELD_SIZE and GROUP_ORDER.
const Int kFieldSize = (Int(1) << 256) - (Int(1) << 32) - 977;
const Int kGroupOrder("0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141");

// VRF.sol's domain prefixes, the first word of each hash's input.
constexpr unsigned kHashToCurvePrefix = 1;
constexpr unsigned kScalarFromCurvePointsPrefix = 2;
constexpr unsigned kRandomOutputPrefix = 3;

// RFC 6979 nonces under an algorithm tag of their own: the same key signing ECDSA over a
// digest equal to some seed must never get the same nonce, or the key would leak.
constexpr unsigned char kNonceTag[16] = {'E', 'C', 'V', 'R', 'F', ' ', 's', 'e',
                                         'c', 'p', '2', '5', '6', 'k', '1', ' '};

// 32 bytes of secret material, wiped when they go out of scope.
struct SecretBytes
{
    unsigned char bytes[32] = {};
    ~SecretBytes() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

const unsigned char* u8(QByteArrayView bytes)
{
    return reinterpret_cast<const unsigned char*>(bytes.data());
}

QByteArray word(const Uint256& value)
{
    return eth::toWord(value);
}

QByteArray word(const Int& value)
{
    return eth::toWord(Uint256(value));
}

Uint256 keccakWord(QByteArrayView bytes)
{
    return eth::fromBigEndian(eth::keccak256(bytes));
}

Int modulo(const Int& value, const Int& modulus)
{
    Int rest = value % modulus;
    return rest < 0 ? rest + modulus : rest;
}

Int modP(const Int& value)
{
    return modulo(value, kFieldSize);
}

Int ySquared(const Int& x)
{
    return modP(x * x * x + 7);
}

bool isOnCurve(const CurvePoint& point)
{
    const Int x(point[0]), y(point[1]);
    return x < kFieldSize && y < kFieldSize && ySquared(x) == modP(y * y);
}

// ---- libsecp256k1 for the group operations -------------------------------------------

secp256k1_pubkey toPubkey(const CurvePoint& point)
{
    const QByteArray serialized = QByteArray(1, '\x04') + word(point[0]) + word(point[1]);
    secp256k1_pubkey pubkey;
    if (!secp256k1_ec_pubkey_parse(eth::detail::secp256k1Context(), &pubkey, u8(serialized), serialized.size()))
        throw std::logic_error("not a point of secp256k1");
    return pubkey;
}

CurvePoint toPoint(const secp256k1_pubkey& pubkey)
{
    unsigned char serialized[65];
    size_t length = sizeof serialized;
    secp256k1_ec_pubkey_serialize(eth::detail::secp256k1Context(), serialized, &length, &pubkey,
                                  SECP256K1_EC_UNCOMPRESSED);
    const QByteArrayView bytes(serialized, length);
    return {eth::fromBigEndian(bytes.sliced(1, 32)), eth::fromBigEndian(bytes.sliced(33, 32))};
}

// scalar·G; the scalar in 1 .. n-1.
CurvePoint generatorTimes(const unsigned char* scalar32)
{
    secp256k1_pubkey product;
    if (!secp256k1_ec_pubkey_create(eth::detail::secp256k1Context(), &product, scalar32))
        throw std::logic_error("scalar outside 1 .. n-1");
    return toPoint(product);
}

// scalar·point; the scalar in 1 .. n-1.
CurvePoint times(const CurvePoint& point, const unsigned char* scalar32)
{
    secp256k1_pubkey product = toPubkey(point);
    if (!secp256k1_ec_pubkey_tweak_mul(eth::detail::secp256k1Context(), &product, scalar32))
        throw std::logic_error("scalar outside 1 .. n-1");
    return toPoint(product);
}

CurvePoint times(const CurvePoint& point, const Int& scalar)
{
    const QByteArray scalar32 = word(scalar);
    return times(point, u8(scalar32));
}

// ---- VRF.sol's hashes -------------------------------------------------------------------

// _fieldHash: keccak256, rehashed until it is below the field prime.
Int fieldHash(QByteArrayView bytes)
{
    Int x(keccakWord(bytes));
    while (x >= kFieldSize)
        x = Int(keccakWord(word(x)));
    return x;
}

// _newCandidateSecp256k1Point: the even root of x³ + 7, which is on the curve only when
// x³ + 7 is a square (p ≡ 3 mod 4, so the (p+1)/4-th power is the root when there is one).
CurvePoint candidatePoint(QByteArrayView bytes)
{
    const Int x = fieldHash(bytes);
    Int y = boost::multiprecision::powm(ySquared(x), (kFieldSize + 1) / 4, kFieldSize);
    if (y % 2 == 1)
        y = kFieldSize - y;
    return {Uint256(x), Uint256(y)};
}

// _hashToCurve: try and increment, each new try hashing the last candidate's x.
CurvePoint hashToCurve(const CurvePoint& pk, const Uint256& seed)
{
    CurvePoint point = candidatePoint(word(Uint256(kHashToCurvePrefix)) + word(pk[0]) + word(pk[1]) + word(seed));
    while (!isOnCurve(point))
        point = candidatePoint(word(point[0]));
    return point;
}

// What ecrecover gives for a point: the low 20 bytes of keccak256(x ‖ y).
QByteArray addressOf(const CurvePoint& point)
{
    return eth::keccak256(word(point[0]) + word(point[1])).right(20);
}

// _scalarFromCurvePoints: the challenge c, the whole 256-bit hash (the verifier compares it
// unreduced and reduces it mod n only where it multiplies with it).
Uint256 challenge(const CurvePoint& hash, const CurvePoint& pk, const CurvePoint& gamma, const QByteArray& uWitness,
                  const CurvePoint& v)
{
    QByteArray input = word(Uint256(kScalarFromCurvePointsPrefix));
    for (const CurvePoint* point : {&hash, &pk, &gamma, &v})
        input += word((*point)[0]) + word((*point)[1]);
    return keccakWord(input + uWitness);
}

// _projectiveECAdd as VRF.sol computes it. _affineECAdd demands the inverse of exactly this z,
// not of the z of any other representation of the same sum.
struct ProjectivePoint
{
    Int x, y, z;
};

ProjectivePoint projectiveSum(const CurvePoint& p, const CurvePoint& q)
{
    const Int px(p[0]), py(p[1]), qx(q[0]), qy(q[1]);
    // Fractions as (numerator, denominator), as _projectiveSub and _projectiveMul take them.
    const auto sub = [](const Int& x1, const Int& z1, const Int& x2, const Int& z2) {
        return std::pair{modP(z2 * x1 - x2 * z1), modP(z1 * z2)};
    };
    const auto mul = [](const Int& x1, const Int& z1, const Int& x2, const Int& z2) {
        return std::pair{modP(x1 * x2), modP(z1 * z2)};
    };
    const Int lx = modP(qy - py); // the slope is lx / lz
    const Int lz = modP(qx - px);
    auto [sx, dx] = mul(lx, lz, lx, lz);
    std::tie(sx, dx) = sub(sx, dx, px, 1);
    std::tie(sx, dx) = sub(sx, dx, qx, 1);
    auto [sy, dy] = sub(px, 1, sx, dx);
    std::tie(sy, dy) = mul(sy, dy, lx, lz);
    std::tie(sy, dy) = sub(sy, dy, py, 1);
    if (dx != dy)
        return {modP(sx * dy), modP(sy * dx), modP(dx * dy)};
    return {sx, sy, dx};
}

} // namespace

struct VrfProver::Secret
{
    SecretBytes key;
};

eth::AbiValue VrfProof::toAbi() const
{
    const auto point = [](const CurvePoint& p) {
        return eth::AbiValue::fromArray({eth::AbiValue::fromUint(p[0]), eth::AbiValue::fromUint(p[1])});
    };
    return eth::AbiValue::fromTuple({point(pk), point(gamma), eth::AbiValue::fromUint(c), eth::AbiValue::fromUint(s),
                                     eth::AbiValue::fromUint(seed), eth::AbiValue::fromAddress(uWitness),
                                     point(cGammaWitness), point(sHashWitness), eth::AbiValue::fromUint(zInv)});
}

VrfProver::VrfProver(QByteArrayView secretKey)
{
    if (secretKey.size() != 32 || !secp256k1_ec_seckey_verify(eth::detail::secp256k1Context(), u8(secretKey)))
        throw std::invalid_argument("a VRF secret key is 32 bytes holding a number in 1 .. n-1");
    auto secret = std::make_shared<Secret>();
    std::copy_n(u8(secretKey), 32, secret->key.bytes);
    m_publicKey = generatorTimes(secret->key.bytes);
    m_secret = std::move(secret);
}

QByteArray VrfProver::keyHash() const
{
    return eth::keccak256(word(m_publicKey[0]) + word(m_publicKey[1]));
}

VrfProof VrfProver::prove(const Uint256& seed) const
{
    const unsigned char* x = m_secret->key.bytes;
    const CurvePoint hash = hashToCurve(m_publicKey, seed);
    const CurvePoint gamma = times(hash, x);

    SecretBytes k;
    const QByteArray seedWord = word(seed);
    for (unsigned attempt = 0;; ++attempt) {
        if (!secp256k1_nonce_function_rfc6979(k.bytes, u8(seedWord), x, kNonceTag, nullptr, attempt))
            throw std::runtime_error("no VRF nonce");
        if (secp256k1_ec_seckey_verify(eth::detail::secp256k1Context(), k.bytes))
            break;
    }
    const CurvePoint u = generatorTimes(k.bytes);
    const CurvePoint v = times(hash, k.bytes);
    const QByteArray uWitness = addressOf(u);
    const Uint256 c = challenge(hash, m_publicKey, gamma, uWitness, v);

    // s = k - c·x, so that c·pk + s·G = k·G = u and c·gamma + s·hash = k·hash = v.
    const Int cModN = modulo(Int(c), kGroupOrder);
    const Int s = modulo(Int(eth::fromBigEndian(QByteArrayView(k.bytes, 32)))
                             - cModN * Int(eth::fromBigEndian(QByteArrayView(x, 32))),
                         kGroupOrder);
    // The verifier refuses a zero scalar; with a 256-bit hash either is a 2^-256 chance.
    if (cModN == 0 || s == 0)
        throw std::runtime_error("degenerate VRF proof");

    VrfProof proof;
    proof.pk = m_publicKey;
    proof.gamma = gamma;
    proof.c = c;
    proof.s = Uint256(s);
    proof.seed = seed;
    proof.uWitness = eth::toHex(uWitness);
    proof.cGammaWitness = times(gamma, cModN);
    proof.sHashWitness = times(hash, s);
    if (proof.cGammaWitness[0] == proof.sHashWitness[0])
        throw std::runtime_error("degenerate VRF proof"); // _linearCombination wants distinct points

    const ProjectivePoint sum = projectiveSum(proof.cGammaWitness, proof.sHashWitness);
    const Int zInv = boost::multiprecision::powm(sum.z, kFieldSize - 2, kFieldSize);
    // The verifier hashes this sum where the prover hashed v: they must be the same point.
    if (modP(sum.x * zInv) != Int(v[0]) || modP(sum.y * zInv) != Int(v[1]))
        throw std::logic_error("c·gamma + s·hash is not k·hash");
    proof.zInv = Uint256(zInv);
    return proof;
}

VrfProof VrfProver::prove(const Uint256& preSeed, QByteArrayView blockHash) const
{
    VrfProof proof = prove(actualSeed(preSeed, blockHash));
    proof.seed = preSeed;
    return proof;
}

Uint256 VrfProver::actualSeed(const Uint256& preSeed, QByteArrayView blockHash)
{
    if (blockHash.size() != 32)
        throw std::invalid_argument("a block hash is 32 bytes");
    return keccakWord(word(preSeed) + blockHash.toByteArray());
}

Uint256 VrfProver::randomness(const VrfProof& proof)
{
    return keccakWord(word(Uint256(kRandomOutputPrefix)) + word(proof.gamma[0]) + word(proof.gamma[1]));
}

Uint256 VrfProver::randomWord(const Uint256& randomness, quint32 index)
{
    return keccakWord(word(randomness) + word(Uint256(index)));
}

} // namespace devnet
