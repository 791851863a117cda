// Contract ABI: known encodings, round trips of every supported type, values that do not
// fit, malformed data that must be refused without reading out of bounds, events and
// whole ABI texts.

#include "eth/AbiCodec.h"
#include "eth/AbiError.h"
#include "eth/AbiNotation.h"
#include "eth/ContractHandle.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"

#include <QRandomGenerator>
#include <QTest>

using eth::AbiType;
using eth::AbiValue;

namespace {

// Takes the parameter list as one tuple text, such as "(uint8,bool)", and hands back its
// components, so a data row can name several types in a single string. Text that does not parse
// throws AbiError from here.
QList<AbiType> typesOf(const QString& tuple)
{
    return AbiType::parse(tuple).components();
}

// Pairs types and texts by position and goes by the number of types. A row with too few texts
// feeds an empty string to parseValue, because QStringList::value returns a default past the end
// instead of asserting; surplus texts are ignored.
QList<AbiValue> valuesOf(const QList<AbiType>& types, const QStringList& texts)
{
    QList<AbiValue> values;
    for (qsizetype i = 0; i < types.size(); ++i)
        values << eth::abi::parseValue(types[i], texts.value(i));
    return values;
}

// The inverse of valuesOf. Tests compare its result with the row's own texts, so those texts must
// be spelled the way formatValue writes them: lower-case hex, no spaces inside lists, decimal
// numbers.
QStringList textsOf(const QList<AbiValue>& values)
{
    QStringList texts;
    for (const AbiValue& v : values)
        texts << eth::abi::formatValue(v);
    return texts;
}

// Joins the words before converting, so an entry need not be exactly 32 bytes long.
// QByteArray::fromHex skips characters that are not hex digits, which means a typo in a literal
// shortens the data silently.
QByteArray words(const QStringList& hexWords)
{
    return QByteArray::fromHex(hexWords.join(QString()).toLatin1());
}

// One ABI word as 64 hex digits, big-endian and padded with zeros on the left: word(0x45) is 62
// zeros followed by 45. Left-aligned contents such as bytes10 or string data cannot be built this
// way and are written out in the rows.
QString word(quint64 value)
{
    return QStringLiteral("%1").arg(value, 64, 16, QLatin1Char('0'));
}

// Shared by the contract and event tests, which depend on its exact contents: four functions, two
// of them overloads of precio, and two events. The constructor and the error entry must be
// accepted but counted as neither. In the events, the mix of indexed and plain inputs decides what
// travels in topics and what in data.
const char* const kGameAbi = R"([
  {"type":"function","name":"entrarCanasta","stateMutability":"nonpayable","inputs":[
    {"name":"userId","type":"string"},{"name":"firma","type":"bytes"},{"name":"hashPago","type":"bytes32"},
    {"name":"nido","type":"uint256"},{"name":"canasta","type":"uint256"}],"outputs":[]},
  {"type":"function","name":"obtenerJugadores","stateMutability":"view","inputs":[
    {"name":"nido","type":"uint256"},{"name":"canasta","type":"uint256"}],
    "outputs":[{"name":"","type":"address[]"}]},
  {"type":"function","name":"precio","stateMutability":"view","inputs":[{"name":"nido","type":"uint256"}],
    "outputs":[{"name":"","type":"uint256"}]},
  {"type":"function","name":"precio","stateMutability":"view","inputs":[{"name":"nido","type":"uint8"}],
    "outputs":[{"name":"","type":"uint256"}]},
  {"type":"event","name":"GanadorDeclarado","anonymous":false,"inputs":[
    {"name":"nido","type":"uint256","indexed":true},{"name":"canasta","type":"uint256","indexed":true},
    {"name":"ganador","type":"address","indexed":true},{"name":"numero","type":"uint256","indexed":false}]},
  {"type":"event","name":"Nota","anonymous":false,"inputs":[
    {"name":"texto","type":"string","indexed":true},{"name":"datos","type":"bytes","indexed":false}]},
  {"type":"constructor","inputs":[]},
  {"type":"error","name":"Nope","inputs":[]}
])";

} // namespace

// Qt Test runs the private slots in order and calls a slot once per row of the _data slot that
// shares its name. No state is kept between slots, so they can be run singly. The known encodings
// pin the byte layout, the round trips cover the range of types, and the remaining slots check
// refusals and the classes built on the codec.
class TestEthAbi : public QObject
{
    Q_OBJECT

private slots:
    // A _data slot must keep the exact name of its test plus the suffix, since Qt Test pairs them
    // by name.
    void knownEncodings_data();
    void knownEncodings();
    void roundTrips_data();
    void roundTrips();
    void valuesThatDoNotFit_data();
    void valuesThatDoNotFit();
    void malformedData_data();
    void malformedData();
    void mutatedDataNeverCrashes();
    void typeSpellings_data();
    void typeSpellings();
    void contractHandle();
    void eventLogs();
    void eventLogMismatches();
    void badAbiTexts_data();
    void badAbiTexts();
};

// Expected call data is a four-byte selector followed by the arguments. Static values sit directly
// in the head; a dynamic one leaves there its byte offset, counted from the start of the arguments
// and not from the selector.
void TestEthAbi::knownEncodings_data()
{
    QTest::addColumn<QString>("signature");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("callData");
    // The worked examples of the Solidity ABI documentation.
    QTest::newRow("baz") << "baz(uint32,bool)" << QStringList{"69", "true"}
                         << QByteArray::fromHex("cdcd77c0") + words({word(0x45), word(1)});
    // The head has three words, so the bytes start at 0x60 (3 × 32). They take two words, length 4
    // and the padded content, which puts the array at 0xa0 (5 × 32): its length 3, then the items.
    QTest::newRow("sam") << "sam(bytes,bool,uint256[])" << QStringList{"0x64617665", "true", "[1,2,3]"}
                         << QByteArray::fromHex("a5643bf2")
                                + words({word(0x60), word(1), word(0xa0), word(4),
                                         "6461766500000000000000000000000000000000000000000000000000000000", word(3),
                                         word(1), word(2), word(3)});
    // Four head words put the array at 0x80; its length and two items fill three more, so the
    // bytes start at 0xe0 (7 × 32). The bytes10 value is static and stays in the head, aligned to
    // the left, whereas numbers are aligned to the right.
    QTest::newRow("f") << "f(uint256,uint32[],bytes10,bytes)"
                       << QStringList{"291", "[1110,1929]", "0x31323334353637383930", "0x48656c6c6f2c20776f726c6421"}
                       << QByteArray::fromHex("8be65246")
                              + words({word(0x123), word(0x80),
                                       "3132333435363738393000000000000000000000000000000000000000000000", word(0xe0),
                                       word(2), word(0x456), word(0x789), word(0xd),
                                       "48656c6c6f2c20776f726c642100000000000000000000000000000000000000"});
    // Offsets inside an array count from the word after its length. In the outer number array,
    // 0x40 skips the two offsets to reach [1,2], and 0xa0 skips three words more to reach [3]. The
    // string list begins at 0x140, ten words in, and its own offsets 0x60, 0xa0 and 0xe0 again
    // count from behind its length.
    QTest::newRow("g") << "g(uint256[][],string[])" << QStringList{"[[1,2],[3]]", "[one,two,three]"}
                       << QByteArray::fromHex("2289b18c")
                              + words({word(0x40), word(0x140), word(2), word(0x40), word(0xa0), word(2), word(1),
                                       word(2), word(1), word(3), word(3), word(0x60), word(0xa0), word(0xe0), word(3),
                                       "6f6e650000000000000000000000000000000000000000000000000000000000", word(3),
                                       "74776f0000000000000000000000000000000000000000000000000000000000", word(5),
                                       "7468726565000000000000000000000000000000000000000000000000000000"});
    // Negative numbers are sign-extended to the full word whatever the width of the type, so -1 as
    // int8 is 32 bytes of ff and -2 ends in fe.
    QTest::newRow("negative int") << "h(int8,int256)" << QStringList{"-1", "-2"}
                                  << eth::keccak256("h(int8,int256)").left(4)
                                         + words({QString(64, u'f'), QString(63, u'f') + u'e'});
}

// Checks both directions against the same fixed bytes. A mistake made alike in encoder and decoder
// would cancel out in a round trip but shows here.
void TestEthAbi::knownEncodings()
{
    QFETCH(QString, signature);
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, callData);
    const eth::AbiFunction f = eth::AbiFunction::fromSignature(signature);
    // Everything from the first parenthesis on is the parameter list, which parses as a tuple:
    // "baz(uint32,bool)" gives uint32 and bool.
    const QList<AbiType> types = AbiType::parse(signature.mid(signature.indexOf(u'('))).components();
    // Comparing as hex keeps a mismatch readable in the test output.
    QCOMPARE(f.encodeCall(valuesOf(types, arguments)).toHex(), callData.toHex());
    // decodeCall gets the call data with its selector still in front.
    QCOMPARE(textsOf(f.decodeCall(callData)), arguments);
}

// Rows hold types and texts but no expected bytes, so a new type is covered by adding one line.
// The texts must be in the form formatValue produces.
void TestEthAbi::roundTrips_data()
{
    QTest::addColumn<QString>("types");
    QTest::addColumn<QStringList>("values");
    const QString address = "0x00000000000000000000000000000000000000ff";
    // The largest value of each width: 2^8-1, 2^64-1 and 2^256-1. The last does not fit any
    // built-in integer, so the number must stay exact all the way from text to word and back.
    QTest::newRow("uint widths") << "(uint8,uint64,uint256)"
                                 << QStringList{"255", "18446744073709551615",
                                                "115792089237316195423570985008687907853269984665640564039457584007913129639935"};
    // Both ends of int8 and the lowest int256, -2^255, whose magnitude is one more than the
    // largest positive int256.
    QTest::newRow("int extremes") << "(int8,int8,int256)"
                                  << QStringList{"-128", "127",
                                                 "-57896044618658097711785492504343953926634992332820282019728792003956564819968"};
    QTest::newRow("address and bools") << "(address,bool,bool)" << QStringList{address, "true", "false"};
    QTest::newRow("fixed bytes") << "(bytes1,bytes32)" << QStringList{"0xab", "0x" + QString(64, u'7')};
    // Empty values still take a length word of zero, and an empty string must stay distinct from a
    // missing argument.
    QTest::newRow("empty dynamic values") << "(bytes,string,address[])" << QStringList{"0x", "", "[]"};
    // 66 digits are 33 bytes, one more than a word holds, so the content takes two words with 31
    // bytes of padding that decoding must drop again.
    QTest::newRow("bytes across words") << "(bytes)" << QStringList{"0x" + QString(66, u'e')};
    // The length word counts UTF-8 bytes, not characters: ñ takes two bytes and 🐣 four.
    QTest::newRow("unicode string") << "(string)" << QStringList{QString::fromUtf8("ñandú 🐣 pío")};
    QTest::newRow("address list") << "(address[])" << QStringList{"[" + address + "," + address + "]"};
    // Mixes the two kinds of inner array. string[] is dynamic and is reached through offsets, also
    // when empty; uint256[2] is static, so its items lie in place with neither offset nor length.
    QTest::newRow("nested arrays") << "(string[][],uint256[2][])" << QStringList{"[[a,b],[],[c]]", "[[1,2],[3,4]]"};
    // A tuple is dynamic as soon as one component is. Both the single tuple and the items of the
    // list are therefore reached through offsets.
    QTest::newRow("tuples") << "((uint256,string),(bool,bytes)[])" << QStringList{"(7,siete)", "[(true,0x01),(false,0x)]"};
    // The basket entry call: user id, signature bytes, payment hash, nest, basket.
    QTest::newRow("entrarCanasta") << "(string,bytes,bytes32,uint256,uint256)"
                                   << QStringList{"0123456789abk2x9q7m1", "0x" + QString(130, u'1'),
                                                  "0x" + QString(64, u'a'), "2", "7"};
}

// Encodes without a selector, hence a size that must be a multiple of 32: every head entry, length
// and padded content fills whole words.
void TestEthAbi::roundTrips()
{
    QFETCH(QString, types);
    QFETCH(QStringList, values);
    const QList<AbiType> parsed = typesOf(types);
    const QByteArray data = eth::abi::encode(parsed, valuesOf(parsed, values));
    QCOMPARE(data.size() % 32, 0);
    QCOMPARE(textsOf(eth::abi::decode(parsed, data)), values);
}

// The rows carry ready-made AbiValue objects instead of texts, so parseValue has no part in the
// refusal and the encoder itself must notice the misfit.
void TestEthAbi::valuesThatDoNotFit_data()
{
    QTest::addColumn<QString>("types");
    QTest::addColumn<QList<AbiValue>>("values");
    QTest::newRow("uint8 256") << "(uint8)" << QList<AbiValue>{AbiValue::fromUint(256)};
    // int8 runs from -128 to 127, so this row and the next lie one step outside either end.
    QTest::newRow("int8 128") << "(int8)" << QList<AbiValue>{AbiValue::fromInt(128)};
    QTest::newRow("int8 -129") << "(int8)" << QList<AbiValue>{AbiValue::fromInt(-129)};
    QTest::newRow("negative for uint") << "(uint256)" << QList<AbiValue>{AbiValue::fromInt(-1)};
    // Fixed bytes must have the exact size; a shorter value is refused, not padded.
    QTest::newRow("bytes32 with 31 bytes") << "(bytes32)" << QList<AbiValue>{AbiValue::fromFixedBytes(QByteArray(31, 'x'))};
    // The kind of the value must match the type even where the number would make a valid word, as
    // 1 does for a bool.
    QTest::newRow("bool from a number") << "(bool)" << QList<AbiValue>{AbiValue::fromUint(1)};
    QTest::newRow("string for address") << "(address)" << QList<AbiValue>{AbiValue::fromString("0x00")};
    QTest::newRow("fixed array length") << "(uint256[2])" << QList<AbiValue>{AbiValue::fromArray({AbiValue::fromUint(1)})};
    QTest::newRow("too few values") << "(uint256,uint256)" << QList<AbiValue>{AbiValue::fromUint(1)};
}

// typesOf runs inside the checked expression and throws the same AbiError, so the types of a row
// must parse or the row would pass without reaching the encoder.
void TestEthAbi::valuesThatDoNotFit()
{
    QFETCH(QString, types);
    QFETCH(QList<AbiValue>, values);
    QVERIFY_THROWS_EXCEPTION(eth::AbiError, eth::abi::encode(typesOf(types), values));
}

// Most rows break a single rule of an otherwise plausible encoding, and each must end in AbiError,
// not in a guessed or truncated value.
void TestEthAbi::malformedData_data()
{
    QTest::addColumn<QString>("types");
    QTest::addColumn<QByteArray>("data");
    QTest::newRow("empty for uint256") << "(uint256)" << QByteArray();
    QTest::newRow("31 bytes") << "(uint256)" << QByteArray(31, '\0');
    QTest::newRow("offset past the end") << "(string)" << words({word(0x1000)});
    // 0x20 equals the size of the data, so the offset points just behind the last byte, where no
    // length word can be read.
    QTest::newRow("offset at the end") << "(string)" << words({word(0x20)});
    QTest::newRow("offset beyond 64 bits") << "(bytes)" << words({"01" + QString(62, u'0') + "20", word(0)});
    // A length of 33 with 32 bytes behind it: one byte short, the tightest case for the bounds
    // check.
    QTest::newRow("length past the end") << "(bytes)" << words({word(0x20), word(33), word(0)});
    QTest::newRow("array length past the end") << "(uint256[])" << words({word(0x20), word(3), word(1), word(2)});
    // Such a count has to be checked against the remaining data before memory is reserved for the
    // items.
    QTest::newRow("huge array length") << "(uint256[])" << words({word(0x20), "00000000000000000000000000000000000000000000000000ffffffffffffff"});
    QTest::newRow("bool 2") << "(bool)" << words({word(2)});
    // An address fills the low 20 bytes, and the 12 above must be zero. Ignoring them would let
    // different words decode to the same address.
    QTest::newRow("dirty address") << "(address)" << words({"01" + QString(62, u'0')});
    QTest::newRow("uint8 256") << "(uint8)" << words({word(256)});
    // As an int8 word, 0x80 would have to be -128, which needs ff in all the bytes above it.
    // Without them the word means 128 and is out of range.
    QTest::newRow("int8 without sign extension") << "(int8)" << words({word(0x80)});
    QTest::newRow("bytes1 dirty padding") << "(bytes1)" << words({"ab01" + QString(60, u'0')});
    QTest::newRow("nested offset out of range") << "(string[])"
                                                << words({word(0x20), word(1), word(0x400)});
    // Every item of every level points at the same data: a small input that would expand
    // into a huge value tree.
    QByteArray bomb = words({word(0x20), word(200)});
    // Two hundred offsets of 6400 bytes, counted from the first of them, lead past all 200 words
    // to the one shared inner array.
    for (int i = 0; i < 200; ++i)
        bomb += words({word(0x20 * 200)});
    // The shared array holds 200 zeros. The input is 403 words, 12896 bytes, yet decodes to 200 ×
    // 200 = 40000 numbers. Its offsets and lengths are in range, so bounds checks alone would let
    // it through.
    bomb += words({word(200)});
    for (int i = 0; i < 200; ++i)
        bomb += words({word(0)});
    QTest::newRow("inflation") << "(uint256[][])" << bomb;
}

// As with the encoder rows, the types must parse, because typesOf throws the same exception inside
// the checked expression.
void TestEthAbi::malformedData()
{
    QFETCH(QString, types);
    QFETCH(QByteArray, data);
    QVERIFY_THROWS_EXCEPTION(eth::AbiError, eth::abi::decode(typesOf(types), data));
}

void TestEthAbi::mutatedDataNeverCrashes()
{
    // Truncations and byte flips of a valid encoding either decode or throw AbiError;
    // under the sanitizers this also proves no read leaves the buffer.
    const QList<AbiType> types = typesOf(QStringLiteral("(string,bytes,uint256[],(address,string)[])"));
    // Nested dynamic parts give the mutations many offsets and lengths to hit.
    const QByteArray valid = eth::abi::encode(
        types, valuesOf(types, {"hola", "0x0102", "[1,2,3]", "[(0x00000000000000000000000000000000000000ff,x)]"}));
    // A fixed seed makes each run try the same inputs, so a failure can be repeated.
    QRandomGenerator random(20250101);
    for (int round = 0; round < 3000; ++round) {
        // The upper bound of bounded() is exclusive; adding 1 lets the length range from 0 to the
        // full size, so untruncated data occurs too.
        QByteArray data = valid.left(random.bounded(valid.size() + 1));
        // At most three bytes are replaced. The emptiness check is needed because an empty array
        // has no index to draw.
        for (int flips = random.bounded(4); flips > 0 && !data.isEmpty(); --flips)
            data[random.bounded(data.size())] = char(random.bounded(256));
        // AbiError is the one accepted exception; anything else leaves the loop and fails the
        // test.
        try {
            eth::abi::decode(types, data);
        } catch (const eth::AbiError&) {
        }
    }
}

// The canonical spelling matters because it goes into the signature that is hashed for selectors
// and topics: uint must become uint256 and the tuple keyword must vanish. A fixed array is dynamic
// exactly when its item type is.
void TestEthAbi::typeSpellings_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::addColumn<QString>("canonical");
    QTest::addColumn<bool>("dynamic");
    QTest::newRow("uint alias") << "uint" << "uint256" << false;
    QTest::newRow("int alias") << "int" << "int256" << false;
    QTest::newRow("fixed array of static") << "uint8[3]" << "uint8[3]" << false;
    QTest::newRow("fixed array of dynamic") << "string[2]" << "string[2]" << true;
    QTest::newRow("tuple keyword") << "tuple(bool,bytes)[]" << "(bool,bytes)[]" << true;
    QTest::newRow("static tuple") << "(uint256,address)" << "(uint256,address)" << false;
}

void TestEthAbi::typeSpellings()
{
    QFETCH(QString, spelling);
    QFETCH(QString, canonical);
    QFETCH(bool, dynamic);
    const AbiType type = AbiType::parse(spelling);
    QCOMPARE(type.canonical(), canonical);
    QCOMPARE(type.isDynamic(), dynamic);
    // Widths must be multiples of 8 up to 256 and fixed bytes 1 to 32 long. Also refused are
    // fixed-point types, arrays of length zero, an unclosed tuple and unknown names. The list does
    // not depend on the row, so it is checked again for each.
    for (const char* bad : {"uint7", "uint264", "bytes33", "bytes0", "fixed128x18", "uint256[0]", "(uint256", "map"})
        QVERIFY_THROWS_EXCEPTION(eth::AbiError, AbiType::parse(QString::fromLatin1(bad)));
}

void TestEthAbi::contractHandle()
{
    const eth::ContractHandle contract(u"0xABCDEF0000000000000000000000000000000001", QString::fromUtf8(kGameAbi));
    // The handle stores the address in lower case, so addresses can be compared as plain strings.
    QCOMPARE(contract.address(), QStringLiteral("0xabcdef0000000000000000000000000000000001"));
    QCOMPARE(contract.functions().size(), 4);
    QCOMPARE(contract.events().size(), 2);

    const eth::AbiFunction& entrar = contract.function(u"entrarCanasta");
    QCOMPARE(entrar.signature(), QStringLiteral("entrarCanasta(string,bytes,bytes32,uint256,uint256)"));
    // The selector is the first four bytes of the hash of the canonical signature, without
    // parameter names or spaces.
    QCOMPARE(entrar.selector(), eth::keccak256(entrar.signature().toUtf8()).left(4));
    // Follows stateMutability: "nonpayable" needs a transaction, "view" can be called without one.
    QVERIFY(!entrar.isReadOnly());
    QVERIFY(contract.function(u"obtenerJugadores").isReadOnly());

    const QByteArray output = eth::abi::encode(
        {AbiType::parse(u"address[]")},
        {AbiValue::fromArray({AbiValue::fromAddress(u"0x70997970C51812dc3A010C7d01b50e0d17dc79C8")})});
    const QList<AbiValue> players = contract.decodeOutputs(u"obtenerJugadores", output);
    // The outer list has one entry per declared output, here the array, and the address is inside
    // that. The mixed-case input comes back in lower case.
    QCOMPARE(players.front().toList().front().toAddress(), QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8"));

    // Overloads need the full signature.
    QVERIFY_THROWS_EXCEPTION(eth::AbiError, contract.function(u"precio"));
    // With the signature given, the uint8 overload is picked over the uint256 one.
    QCOMPARE(contract.function(u"precio(uint8)").inputs().front().type.canonical(), QStringLiteral("uint8"));
    QVERIFY_THROWS_EXCEPTION(eth::AbiError, contract.function(u"pagarEntrada"));
    // One value for five inputs must be refused before any call data is made.
    QVERIFY_THROWS_EXCEPTION(eth::AbiError, contract.encodeCall(u"entrarCanasta", {AbiValue::fromUint(1)}));

    // A compiler artefact holds the ABI under "abi".
    const eth::ContractHandle fromArtefact(u"0x0000000000000000000000000000000000000001",
                                           QStringLiteral("{\"abi\":%1,\"bytecode\":\"0x\"}").arg(QString::fromUtf8(kGameAbi)));
    QCOMPARE(fromArtefact.functions().size(), 4);
}

// Builds logs by hand the way a node delivers them: topic 0 is the hash of the event's signature,
// the indexed inputs follow as one topic each, and the rest is ABI-encoded in the data.
void TestEthAbi::eventLogs()
{
    const eth::ContractHandle contract(u"0x0000000000000000000000000000000000000001", QString::fromUtf8(kGameAbi));
    const eth::AbiEvent& ganador = contract.event(u"GanadorDeclarado");
    QCOMPARE(ganador.signature(), QStringLiteral("GanadorDeclarado(uint256,uint256,address,uint256)"));
    QCOMPARE(ganador.topic(), eth::keccak256(ganador.signature().toUtf8()));

    eth::EventLog log;
    // Nest 2, basket 7 and the winner's address, padded on the left with 12 zero bytes to a full
    // word.
    log.topics = {ganador.topic(), eth::toWord(2), eth::toWord(7),
                  QByteArray(12, '\0') + QByteArray::fromHex("70997970c51812dc3a010c7d01b50e0d17dc79c8")};
    log.data = eth::toWord(4);
    const QList<AbiValue> values = contract.decodeLog(u"GanadorDeclarado", log);
    // Values come back in the order of declaration, with topics and data merged again.
    QCOMPARE(textsOf(values),
             (QStringList{"2", "7", "0x70997970c51812dc3a010c7d01b50e0d17dc79c8", "4"}));

    // An indexed string arrives as the hash of its bytes.
    const eth::AbiEvent& nota = contract.event(u"Nota");
    eth::EventLog notaLog;
    notaLog.topics = {nota.topic(), eth::keccak256("hola")};
    notaLog.data = eth::abi::encode({AbiType::parse(u"bytes")}, {AbiValue::fromBytes("\x01\x02")});
    const QList<AbiValue> notaValues = nota.decodeLog(notaLog);
    // The text itself cannot be recovered from the topic, so the value is read as 32 raw bytes
    // although the input is declared a string.
    QCOMPARE(notaValues[0].toBytes(), eth::keccak256("hola"));
    QCOMPARE(notaValues[1].toBytes(), QByteArray("\x01\x02"));
}

// One log is altered step by step. Each earlier defect is repaired before the next is made, so a
// refusal can have one cause only; keep that order when adding cases.
void TestEthAbi::eventLogMismatches()
{
    const eth::ContractHandle contract(u"0x0000000000000000000000000000000000000001", QString::fromUtf8(kGameAbi));
    const eth::AbiEvent& ganador = contract.event(u"GanadorDeclarado");
    eth::EventLog log;
    log.topics = {ganador.topic(), eth::toWord(2), eth::toWord(7)};
    log.data = eth::toWord(4);
    QVERIFY_THROWS_EXCEPTION(eth::AbiError, ganador.decodeLog(log)); // a topic short
    // The word 1 is a valid address topic, which leaves the foreign topic 0 as the only mismatch.
    log.topics << eth::toWord(1);
    log.topics[0] = eth::keccak256("Otro()");
    QVERIFY_THROWS_EXCEPTION(eth::AbiError, ganador.decodeLog(log)); // another event
    log.topics[0] = ganador.topic();
    log.data.chop(1);
    QVERIFY_THROWS_EXCEPTION(eth::AbiError, ganador.decodeLog(log)); // short data
    log.data = eth::toWord(4);
    // Twelve of these bytes lie above the 20 of the address and would have to be zero.
    log.topics[3] = QByteArray(32, '\xff');
    QVERIFY_THROWS_EXCEPTION(eth::AbiError, ganador.decodeLog(log)); // dirty address topic
}

// Each row has one faulty half: the valid address goes with the bad texts, and the short address
// goes with "[]", a valid ABI without entries.
void TestEthAbi::badAbiTexts_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("abi");
    const QString ok = "0x0000000000000000000000000000000000000001";
    QTest::newRow("not JSON") << ok << "[{";
    QTest::newRow("a string") << ok << "\"abi\"";
    QTest::newRow("unsupported type") << ok << R"([{"type":"function","name":"f","inputs":[{"type":"fixed128x18"}]}])";
    QTest::newRow("function without name") << ok << R"([{"type":"function","inputs":[]}])";
    QTest::newRow("short address") << "0x01" << "[]";
}

// The constructor itself must throw, so a handle that exists has a well-formed address and a fully
// parsed ABI.
void TestEthAbi::badAbiTexts()
{
    QFETCH(QString, address);
    QFETCH(QString, abi);
    QVERIFY_THROWS_EXCEPTION(eth::AbiError, eth::ContractHandle(address, abi));
}

// Runs without a GUI application, so no display is needed. The class is declared in a .cpp file,
// which is why its moc output is included below.
QTEST_GUILESS_MAIN(TestEthAbi)
#include "tst_eth_abi.moc"
