#pragma once

#include "eth/AbiValue.h"
#include "eth/Amount.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>

namespace devnet {

// A point of secp256k1 in affine coordinates, as the verifier takes it: uint256[2] {x, y}.
using CurvePoint = std::array<eth::Uint256, 2>;

// Chainlink's VRF proof (VRFTypes.Proof, the first argument of the coordinator's
// fulfillRandomWords), its members in the struct's order.
struct VrfProof
{
    CurvePoint pk;
    CurvePoint gamma;
    eth::Uint256 c;
    eth::Uint256 s;
    // What the proof carries as its seed: for the coordinator the request's pre-seed, not
    // the seed the VRF was computed over (see VrfProver::prove).
    eth::Uint256 seed;
    QString uWitness; // an address: "0x" + 40 lower-case hexadecimal digits
    CurvePoint cGammaWitness;
    CurvePoint sHashWitness;
    eth::Uint256 zInv;

    // The proof as one ABI tuple value, ready to be an argument of a contract call.
    eth::AbiValue toAbi() const;
};

// The oracle's side of Chainlink's VRF (VRF.sol, the verifier VRFCoordinatorV2_5 inherits):
// proofs the real coordinator accepts. Only the devnet's oracle key goes in here; copies
// share the key, which is wiped when the last copy goes.
class VrfProver
{
public:
    // 32 big-endian bytes, a number in 1 .. n-1; throws std::invalid_argument otherwise
    // (the message never quotes the key).
    explicit VrfProver(QByteArrayView secretKey);

    CurvePoint publicKey() const { return m_publicKey; }
    // The coordinator's hashOfKey(publicKey): keccak256(abi.encode(pk)), 32 bytes. The key
    // is registered and requested under it.
    QByteArray keyHash() const;

    // A proof over the seed the VRF itself sees; the proof's seed member is that seed too.
    VrfProof prove(const eth::Uint256& seed) const;
    // A proof as the coordinator checks it: over actualSeed(preSeed, blockHash), with preSeed
    // (the request's seed, from RandomWordsRequested) in the proof's seed member.
    VrfProof prove(const eth::Uint256& preSeed, QByteArrayView blockHash) const;

    // The coordinator's mix of the request's pre-seed with the hash of its block (32 bytes).
    static eth::Uint256 actualSeed(const eth::Uint256& preSeed, QByteArrayView blockHash);
    // The VRF's output, what VRF._randomValueFromVRFProof returns for a valid proof.
    static eth::Uint256 randomness(const VrfProof& proof);
    // Word `index` of the answer, as the coordinator hands the words to the consumer.
    static eth::Uint256 randomWord(const eth::Uint256& randomness, quint32 index);

private:
    struct Secret;
    std::shared_ptr<const Secret> m_secret;
    CurvePoint m_publicKey;
};

} // namespace devnet
