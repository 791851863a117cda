// The devnet oracle's VRF proofs against the verifier Chainlink's VRF v2.5 coordinator
// inherits, VRF.sol, run by a real node: the harness VerificadorVrf exposes its proof check
// and nothing else. A proof counts only when the node accepts it; a forged one must revert,
// and at the check meant to catch it.

#include "Artifacts.h"
#include "Deployer.h"
#include "VrfProver.h"

#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/WalletKey.h"

#include "AnvilNode.h"
#include "TaskWait.h"

#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

using namespace std::chrono_literals;
using devnet::VrfProof;
using devnet::VrfProver;
using eth::AbiValue;
using eth::Uint256;

namespace {

// The order n of secp256k1's group. A secret key is a scalar from 1 to n-1, so n-1 is the largest
// key tried and n itself serves as a secret that must be refused.
const Uint256 kGroupOrder = eth::parseUint256(u"0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141");
// The prime p over which the curve's coordinates are taken. The forgeries negate a point by
// replacing y with p - y.
const Uint256 kFieldSize = eth::parseUint256(u"0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEFFFFFC2F");

// Eight 32-bit words fill the 32 bytes exactly, which is why the buffer can start uninitialized.
// The length and the word count must change together.
QByteArray randomBytes()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), 8);
    return bytes;
}

// Covers the whole 256-bit range, so a value may lie at or above n or p. It differs from run to
// run, hence the tests that print the seed when they fail.
Uint256 randomWord()
{
    return eth::fromBigEndian(randomBytes());
}

// The keys the prover is tried with: anvil's published first key, the smallest and the
// largest scalar, and one from a fixed label.
QByteArray keyNamed(const QByteArray& name)
{
    if (name == "anvil")
        return eth::fromHex(QString::fromLatin1(AnvilNode::kFirstPrivateKey));
    if (name == "one")
        return eth::toWord(1);
    if (name == "n-1")
        return eth::toWord(kGroupOrder - 1);
    // Any name not matched above ends here, "label" among them. The digest is 32 bytes long, the
    // length a secret must have.
    return eth::keccak256("devnet VRF prover test key");
}

// Padded to the full 32 bytes, so a small seed prints with its leading zeros.
QString hex(const Uint256& value)
{
    return eth::toHex(eth::toWord(value));
}

// One value for one change made to an otherwise valid proof, or to the seed or block hash it is
// checked against. Changing a single thing is what lets the test name the check that must catch
// it.
enum class Forgery {
    GammaBitFlipped,
    GammaNegated,
    COneMore,
    SOneMore,
    ZInvOneMore,
    OtherSeed,
    UWitnessBitFlipped,
    OtherKey,
    SHashWitnessNegated,
    OtherPreSeed,
    OtherBlockHash,
};

} // namespace

// One node and one deployed harness serve the whole run. After initTestCase no test sends a
// transaction, they only call and estimate, so the tests do not depend on each other's order.
class TestVrfProver : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void publicKeyAndKeyHash_data();
    void publicKeyAndKeyHash();
    void theVerifierAcceptsTheProof_data();
    void theVerifierAcceptsTheProof();
    void theCoordinatorsSeedIsMixedWithTheBlockHash_data();
    void theCoordinatorsSeedIsMixedWithTheBlockHash();
    void wordsAreTheCoordinators();
    void proofsAreDeterministic();
    void forgedProofsAreRefused_data();
    void forgedProofsAreRefused();
    void aBadSecretIsRefused_data();
    void aBadSecretIsRefused();

private:
    // The harness's output for the proof, or the node's refusal as a ChainError.
    Uint256 verify(const VrfProof& proof, const Uint256& seed);
    // Takes no seed: the harness has to mix it from the pre-seed inside the proof and this block
    // hash.
    Uint256 verifyWithBlock(const VrfProof& proof, const QByteArray& blockHash);
    Uint256 callUint(const QString& function, const QList<AbiValue>& arguments);

    // Declared before the client, so that if cleanup never runs the client is still destroyed
    // first, members being destroyed in reverse order.
    std::unique_ptr<AnvilNode> m_node;
    std::unique_ptr<eth::ChainClient> m_client;
    // Empty until the deployment's receipt gives the contract an address.
    std::optional<eth::ContractHandle> m_verifier;
};

// Qt Test runs this before any data function or test, so both may use the client and the harness.
// A failed check here keeps the tests from running.
void TestVrfProver::initTestCase()
{
    m_node = std::make_unique<AnvilNode>();
    QVERIFY2(m_node->start(), qPrintable(m_node->errorString()));
    m_client = std::make_unique<eth::ChainClient>(m_node->url());
    m_client->setRequestTimeout(20s);

    const devnet::Artifact artifact = devnet::Artifact::load(QStringLiteral("VerificadorVrf"));
    eth::LegacyTransaction tx;
    // A fixed limit, with no estimate asked for first; a harness that needs more than this to
    // deploy fails the receipt check below.
    tx.gasLimit = Uint256(5'000'000);
    tx.data = artifact.bytecode;
    const QString hash = test::waitFor(m_client->sendTransaction(devnet::Deployer::deployerKey(), tx, devnet::kChainId));
    std::optional<eth::TransactionReceipt> receipt;
    // The receipt is absent until the transaction is mined. Up to 200 tries with 10 ms between
    // them give it about two seconds besides the time of the requests, and qWait keeps the event
    // loop running meanwhile.
    for (int i = 0; i < 200 && !receipt; ++i) {
        receipt = test::waitFor(m_client->getTransactionReceipt(hash));
        if (!receipt)
            QTest::qWait(10);
    }
    // A deployment that reverts is mined too and has a receipt, so its presence alone proves
    // nothing.
    QVERIFY2(receipt && receipt->succeeded(), "deploying the harness failed");
    m_verifier = artifact.at(receipt->contractAddress.toLower());
}

void TestVrfProver::cleanupTestCase()
{
    // The client goes before the node it talks to.
    m_client.reset();
    m_node.reset();
}

// Runs a call on the harness and reads its single output as a number. A bytes32 and a uint256 both
// come back as a Uint256, so hashes and words can be compared alike. A revert surfaces as the
// exception waitFor lets through.
Uint256 TestVrfProver::callUint(const QString& function, const QList<AbiValue>& arguments)
{
    const QList<AbiValue> outputs = test::waitFor(m_client->callFunction(*m_verifier, function, arguments));
    if (outputs.size() != 1)
        throw std::runtime_error("one output expected");
    return outputs[0].kind() == AbiValue::Kind::FixedBytes ? eth::fromBigEndian(outputs[0].toBytes())
                                                            : outputs[0].toUint();
}

// The seed is an argument of its own, apart from proof.seed: a coordinator's proof carries the
// pre-seed there while the VRF is checked against the mixed one.
Uint256 TestVrfProver::verify(const VrfProof& proof, const Uint256& seed)
{
    return callUint(QStringLiteral("verificar"), {proof.toAbi(), AbiValue::fromUint(seed)});
}

Uint256 TestVrfProver::verifyWithBlock(const VrfProof& proof, const QByteArray& blockHash)
{
    return callUint(QStringLiteral("verificarConBloque"), {proof.toAbi(), AbiValue::fromFixedBytes(blockHash)});
}

void TestVrfProver::publicKeyAndKeyHash_data()
{
    QTest::addColumn<QByteArray>("key");
    for (const char* key : {"anvil", "one", "n-1", "label"})
        QTest::newRow(key) << QByteArray(key);
}

// Checks the public key against a second derivation, then the key hash against the contract's, for
// ordinary and extreme scalars.
void TestVrfProver::publicKeyAndKeyHash()
{
    QFETCH(QByteArray, key);
    const QByteArray secret = keyNamed(key);
    const VrfProver prover(secret);
    const devnet::CurvePoint pk = prover.publicKey();
    // libsecp256k1's own derivation, through the wallet code that signs transactions.
    QCOMPARE(eth::toWord(pk[0]) + eth::toWord(pk[1]), eth::WalletKey::fromPrivateKey(secret).publicKey());
    // The contract takes the key as one array of two words, x then y, not as two arguments.
    const AbiValue pkValue = AbiValue::fromArray({AbiValue::fromUint(pk[0]), AbiValue::fromUint(pk[1])});
    QCOMPARE(eth::toWord(callUint(QStringLiteral("hashDeClave"), {pkValue})), prover.keyHash());
}

void TestVrfProver::theVerifierAcceptsTheProof_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<Uint256>("seed");
    // A seed is any 256-bit word, not a scalar. Besides both ends of the range the rows try n and
    // p, the values that would turn into 0 if the prover reduced the seed where the verifier does
    // not.
    QTest::newRow("seed 0") << QByteArray("anvil") << Uint256(0);
    QTest::newRow("seed 1") << QByteArray("anvil") << Uint256(1);
    QTest::newRow("seed 2^256-1") << QByteArray("anvil") << Uint256(~Uint256(0));
    QTest::newRow("seed n") << QByteArray("anvil") << kGroupOrder;
    QTest::newRow("seed p") << QByteArray("anvil") << kFieldSize;
    QTest::newRow("random seed") << QByteArray("anvil") << randomWord();
    QTest::newRow("key 1") << QByteArray("one") << randomWord();
    // The largest key together with the largest seed.
    QTest::newRow("key n-1") << QByteArray("n-1") << Uint256(~Uint256(0));
    QTest::newRow("labelled key") << QByteArray("label") << randomWord();
}

// Exceptions are turned into failures that carry the seed, since a random seed could not be tried
// again otherwise.
void TestVrfProver::theVerifierAcceptsTheProof()
{
    QFETCH(QByteArray, key);
    QFETCH(Uint256, seed);
    try {
        const VrfProof proof = VrfProver(keyNamed(key)).prove(seed);
        QCOMPARE(proof.seed, seed);
        // The node must accept the proof and also return the same randomness the prover computes
        // locally from it.
        QVERIFY2(verify(proof, seed) == VrfProver::randomness(proof), qPrintable(hex(seed)));
        // Prints the cost of one verification for information; nothing is asserted about it, so
        // one row is enough.
        if (QByteArray(QTest::currentDataTag()) == "random seed") {
            eth::CallRequest request;
            request.to = m_verifier->address();
            request.data = m_verifier->encodeCall(QStringLiteral("verificar"), {proof.toAbi(), AbiValue::fromUint(seed)});
            qInfo("one verification: %s gas", qPrintable(eth::toDecimal(test::waitFor(m_client->estimateGas(request)))));
        }
    } catch (const std::exception& error) { // the prover's refusal or the node's
        QFAIL(qPrintable(QStringLiteral("seed %1: %2").arg(hex(seed), QString::fromUtf8(error.what()))));
    }
}

void TestVrfProver::theCoordinatorsSeedIsMixedWithTheBlockHash_data()
{
    QTest::addColumn<Uint256>("preSeed");
    QTest::addColumn<QByteArray>("blockHash");
    // The false asks for the block without its full transactions; just its hash is used.
    const QJsonValue latest = test::waitFor(m_client->request(QStringLiteral("eth_getBlockByNumber"),
                                                              {QStringLiteral("latest"), false}));
    QTest::newRow("the node's block") << randomWord()
                                      << eth::fromHex(latest.toObject().value(u"hash").toString(), 32);
    QTest::newRow("random block") << randomWord() << randomBytes();
    QTest::newRow("pre-seed 0") << Uint256(0) << randomBytes();
}

// The same proof is checked along two paths, once with the harness mixing the seed and once with
// the seed mixed here.
void TestVrfProver::theCoordinatorsSeedIsMixedWithTheBlockHash()
{
    QFETCH(Uint256, preSeed);
    QFETCH(QByteArray, blockHash);
    try {
        const VrfProof proof = VrfProver(keyNamed("anvil")).prove(preSeed, blockHash);
        // What the coordinator derives the request id from; the VRF sees the mixed seed.
        QCOMPARE(proof.seed, preSeed);
        QVERIFY2(verifyWithBlock(proof, blockHash) == VrfProver::randomness(proof), qPrintable(hex(preSeed)));
        // Ties actualSeed to the contract's own mixing: were the two to differ, the check above
        // could pass and this one would revert.
        QVERIFY(verify(proof, VrfProver::actualSeed(preSeed, blockHash)) == VrfProver::randomness(proof));
    } catch (const std::exception& error) {
        QFAIL(qPrintable(QStringLiteral("pre-seed %1: %2").arg(hex(preSeed), QString::fromUtf8(error.what()))));
    }
}

void TestVrfProver::wordsAreTheCoordinators()
{
    const Uint256 randomness = VrfProver::randomness(VrfProver(keyNamed("anvil")).prove(randomWord()));
    // The last index is the largest a quint32 holds.
    for (quint32 i : {0u, 1u, 9u, 0xffffffffu}) {
        const Uint256 expected = callUint(QStringLiteral("palabra"), {AbiValue::fromUint(randomness), AbiValue::fromUint(i)});
        QVERIFY2(VrfProver::randomWord(randomness, i) == expected, qPrintable(QString::number(i)));
    }
}

// A new prover is built for each proof, so the equality cannot come from state kept inside one
// object.
void TestVrfProver::proofsAreDeterministic()
{
    const QByteArray secret = keyNamed("anvil");
    const Uint256 seed = randomWord();
    const VrfProof first = VrfProver(secret).prove(seed);
    const VrfProof again = VrfProver(secret).prove(seed);
    QVERIFY(first.toAbi() == again.toAbi());
    // The nonce follows the seed: u = k·G differs from one seed to the next.
    QVERIFY(VrfProver(secret).prove(seed + 1).uWitness != first.uWitness);
}

// The reasons are the verifier's own revert messages. Changing c, s, the key or uWitness breaks
// the equation for u, which does not involve the seed. Changing the seed moves the point hashed
// from it, so that equation still holds and the failure comes later, at the product of s and that
// point.
void TestVrfProver::forgedProofsAreRefused_data()
{
    QTest::addColumn<Forgery>("forgery");
    QTest::addColumn<QString>("reason");
    QTest::newRow("gamma bit flipped") << Forgery::GammaBitFlipped << QStringLiteral("gamma is not on curve");
    // A negated point is still on the curve, so it passes the check that stops the flipped bit and
    // fails at its product with c.
    QTest::newRow("gamma negated") << Forgery::GammaNegated << QStringLiteral("First mul check failed");
    QTest::newRow("c changed") << Forgery::COneMore << QStringLiteral("addr(c*pk+s*g)!=_uWitness");
    QTest::newRow("s changed") << Forgery::SOneMore << QStringLiteral("addr(c*pk+s*g)!=_uWitness");
    QTest::newRow("zInv wrong") << Forgery::ZInvOneMore << QStringLiteral("invZ must be inverse of z");
    QTest::newRow("wrong seed") << Forgery::OtherSeed << QStringLiteral("Second mul check failed");
    QTest::newRow("uWitness changed") << Forgery::UWitnessBitFlipped << QStringLiteral("addr(c*pk+s*g)!=_uWitness");
    QTest::newRow("another key's pk") << Forgery::OtherKey << QStringLiteral("addr(c*pk+s*g)!=_uWitness");
    QTest::newRow("sHashWitness negated") << Forgery::SHashWitnessNegated << QStringLiteral("Second mul check failed");
    QTest::newRow("pre-seed changed") << Forgery::OtherPreSeed << QStringLiteral("Second mul check failed");
    QTest::newRow("block hash changed") << Forgery::OtherBlockHash << QStringLiteral("Second mul check failed");
}

// Starts from a valid proof and its matching seed, makes one change, and expects a revert with the
// reason of that row.
void TestVrfProver::forgedProofsAreRefused()
{
    QFETCH(Forgery, forgery);
    QFETCH(QString, reason);
    const Uint256 preSeed = randomWord();
    QByteArray blockHash = randomBytes();
    VrfProof proof = VrfProver(keyNamed("anvil")).prove(preSeed, blockHash);
    Uint256 seed = VrfProver::actualSeed(preSeed, blockHash);
    // Set for the two forgeries that must go through the harness's own mixing: verify takes the
    // mixed seed as an argument, so a change to the pre-seed or the block hash would not reach it.
    bool throughBlock = false;
    switch (forgery) {
    case Forgery::GammaBitFlipped: proof.gamma[0] ^= 1; break;
    // Since (p - y)² equals y² modulo p, the new point keeps its x and satisfies the curve
    // equation.
    case Forgery::GammaNegated: proof.gamma[1] = kFieldSize - proof.gamma[1]; break;
    case Forgery::COneMore: proof.c += 1; break;
    case Forgery::SOneMore: proof.s += 1; break;
    case Forgery::ZInvOneMore: proof.zInv += 1; break;
    case Forgery::OtherSeed: seed += 1; break;
    // The witness is held as hex text, so it is decoded, changed in the lowest bit of its last
    // byte and encoded again, which leaves a well-formed address.
    case Forgery::UWitnessBitFlipped: {
        QByteArray address = eth::fromHex(proof.uWitness, 20);
        address[19] = char(address[19] ^ 1);
        proof.uWitness = eth::toHex(address);
        break;
    }
    // A genuine public key, so it is not refused as a bad point; it just does not belong to this
    // proof.
    case Forgery::OtherKey: proof.pk = VrfProver(keyNamed("label")).publicKey(); break;
    case Forgery::SHashWitnessNegated: proof.sHashWitness[1] = kFieldSize - proof.sHashWitness[1]; break;
    case Forgery::OtherPreSeed: proof.seed += 1; throughBlock = true; break;
    case Forgery::OtherBlockHash: blockHash[0] = char(blockHash[0] ^ 1); throughBlock = true; break;
    }
    try {
        // The returned value is dropped, because returning at all means the proof was accepted.
        throughBlock ? verifyWithBlock(proof, blockHash) : verify(proof, seed);
    } catch (const eth::ChainError& error) {
        // The node may put its own words around the contract's reason, so the text is searched
        // rather than compared whole.
        QVERIFY2(error.text().contains(reason), qPrintable(error.text()));
        return;
    }
    // Reached when the call returned without a revert.
    QFAIL(qPrintable(QStringLiteral("a forged proof was accepted (pre-seed %1)").arg(hex(preSeed))));
}

void TestVrfProver::aBadSecretIsRefused_data()
{
    QTest::addColumn<QByteArray>("secret");
    QTest::newRow("zero") << eth::toWord(0);
    QTest::newRow("n") << eth::toWord(kGroupOrder);
    // Dropping the leading zero byte leaves the value 1, a valid scalar, so the length is the one
    // ground for refusing it.
    QTest::newRow("31 bytes") << eth::toWord(1).right(31);
}

void TestVrfProver::aBadSecretIsRefused()
{
    QFETCH(QByteArray, secret);
    // The braces matter: as a statement, VrfProver(secret) would declare a variable named secret
    // instead of building a prover from the fetched one.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, VrfProver{secret});
}

// Gives the tests an event loop, which the network requests need, without a GUI.
QTEST_GUILESS_MAIN(TestVrfProver)
#include "tst_vrf_prover.moc"
