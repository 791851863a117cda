// Hex, amounts, Keccak-256 and RLP: the byte-level helpers everything else stands on.

#include "eth/Amount.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/Rlp.h"

#include <QTest>

using eth::Uint256;

// Slots ending in _data build tables, and Qt Test runs the slot of the same name once per row;
// quantities, rlpLists and hexToBytesRejectsNonHexPair have no table and run once. No slot keeps
// state in the object, so rows and slots can run alone or in any order.
class TestEthPrimitives : public QObject
{
    Q_OBJECT

private slots:
    void keccak_data();
    void keccak();
    void hexToBytesLenient_data();
    void hexToBytesLenient();
    void strictHexRejects_data();
    void strictHexRejects();
    void hexToBytesRejectsNonHexPair();
    void weiToBnb_data();
    void weiToBnb();
    void parseUint256_data();
    void parseUint256();
    void quantities();
    void rlpBytes_data();
    void rlpBytes();
    void rlpLists();
};

void TestEthPrimitives::keccak_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("digest");
    QTest::newRow("empty") << QByteArray() << "0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470";
    QTest::newRow("abc") << QByteArray("abc") << "0x4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45";
    // The ERC-20 Transfer event topic: Keccak, not NIST SHA3-256.
    QTest::newRow("event signature") << QByteArray("Transfer(address,address,uint256)")
                                     << "0xddf252ad1be2c89b69c2b068fc378daa952ba7f163c4a11628f55a4df523b3ef";
}

// Comparing the hex text rather than raw bytes keeps a mismatch readable, and also pins toHex to a
// 0x prefix and lower-case digits.
void TestEthPrimitives::keccak()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, digest);
    QCOMPARE(eth::toHex(eth::keccak256(input)), digest);
}

void TestEthPrimitives::hexToBytesLenient_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // The missing digit is added at the front, so ABC reads as 0a bc and not as ab c0.
    QTest::newRow("odd length gets a leading zero") << "0xABC" << QByteArray::fromHex("0abc");
    QTest::newRow("no prefix") << "ABCD" << QByteArray::fromHex("abcd");
    // The second 0x sits in the middle of the text, so stripping just a leading prefix would fail
    // this row.
    QTest::newRow("every 0x removed") << "0x120x34" << QByteArray::fromHex("1234");
    QTest::newRow("prefix only") << "0x" << QByteArray();
    QTest::newRow("empty") << "" << QByteArray();
}

void TestEthPrimitives::hexToBytesLenient()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(eth::hexToBytes(text), bytes);
}

// fromHex is the strict counterpart of hexToBytes: the odd-length text that one pads must throw
// here. A size of -1 marks the rows whose text is bad whatever length is asked for.
void TestEthPrimitives::strictHexRejects_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::newRow("odd length") << "0xabc" << -1;
    QTest::newRow("not hex") << "0xzz" << -1;
    // The text is well-formed hex for two bytes and fails solely because three are demanded.
    QTest::newRow("wrong size") << "0x1234" << 3;
    // With the space counted there are four characters after the prefix, so a test for even length
    // would not catch it. QByteArray::fromHex skips such characters silently, which makes this row
    // worth keeping.
    QTest::newRow("space inside") << "0x12 4" << -1;
}

void TestEthPrimitives::strictHexRejects()
{
    QFETCH(QString, text);
    QFETCH(int, size);
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, eth::fromHex(text, size));
}

// Leniency covers length and prefixes, not digits: the pair starts with a valid a, and the g after
// it must still throw.
void TestEthPrimitives::hexToBytesRejectsNonHexPair()
{
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, eth::hexToBytes(u"0xag"));
}

void TestEthPrimitives::weiToBnb_data()
{
    QTest::addColumn<QString>("wei");
    QTest::addColumn<double>("bnb");
    QTest::newRow("zero") << "0" << 0.0;
    QTest::newRow("one wei") << "1" << 1e-18;
    // 10^16 wei divided by 10^18 wei per BNB gives 0.01.
    QTest::newRow("nest price") << "10000000000000000" << 0.01;
    QTest::newRow("one and a half") << "1500000000000000000" << 1.5;
    // Far beyond 2^53 wei the whole part stays exact.
    QTest::newRow("ten million BNB") << "10000000000000000000000001" << 1e7;
}

void TestEthPrimitives::weiToBnb()
{
    QFETCH(QString, wei);
    QFETCH(double, bnb);
    // QCOMPARE on doubles allows a small relative error, which absorbs rounding in the division.
    // The tolerance scales with the values, so one wei still cannot pass as zero.
    QCOMPARE(eth::weiToBnb(eth::parseUint256(wei)), bnb);
}

// Rows with valid set to false leave decimal empty, because the test returns before reading it.
void TestEthPrimitives::parseUint256_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("decimal");
    // This is 2^256 - 1, the largest value 256 bits hold; the overflow row below is exactly one
    // more and must throw instead of wrapping to 0.
    const QString max = "115792089237316195423570985008687907853269984665640564039457584007913129639935";
    QTest::newRow("largest") << max << true << max;
    QTest::newRow("hex") << "0xff" << true << "255";
    QTest::newRow("2^256 overflows") << "115792089237316195423570985008687907853269984665640564039457584007913129639936"
                                     << false << "";
    QTest::newRow("negative") << "-1" << false << "";
    QTest::newRow("trailing letter") << "12a" << false << "";
    QTest::newRow("prefix only") << "0x" << false << "";
    QTest::newRow("empty") << "" << false << "";
}

void TestEthPrimitives::parseUint256()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(QString, decimal);
    if (!valid) {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, eth::parseUint256(text));
        return;
    }
    // Going back through toDecimal checks both directions at once, and hex input comes out in
    // decimal: 0xff becomes 255.
    QCOMPARE(eth::toDecimal(eth::parseUint256(text)), decimal);
}

void TestEthPrimitives::quantities()
{
    // A quantity has no leading zeros, yet zero keeps one digit and is not a bare 0x.
    QCOMPARE(eth::toQuantity(0), QStringLiteral("0x0"));
    QCOMPARE(eth::toQuantity(255), QStringLiteral("0xff"));
    QCOMPARE(eth::toQuantity(256), QStringLiteral("0x100"));
    QCOMPARE(eth::fromQuantity(u"0x1b"), Uint256(27));
    QCOMPARE(eth::fromQuantity64(u"0x38"), quint64(56));
    // Without its 0x prefix the text is refused, so decimal 27 is never mistaken for hex 0x27,
    // which is 39.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, eth::fromQuantity(u"27"));
    // A 1 followed by sixteen hex zeros is 2^64, one more than a quint64 can hold; it must throw,
    // not be cut down to 0.
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, eth::fromQuantity64(u"0x10000000000000000"));
    // A word is 32 bytes, hence 64 hex digits, with the value at the right end: 63 zeros and then
    // the 1.
    QCOMPARE(eth::toWord(1).toHex(), QByteArray(63, '0') + '1');
    QCOMPARE(eth::fromBigEndian(QByteArray::fromHex("0100")), Uint256(256));
}

void TestEthPrimitives::rlpBytes_data()
{
    QTest::addColumn<QByteArray>("encoded");
    QTest::addColumn<QByteArray>("expected");
    // Integers are encoded without leading zero bytes, so zero has no bytes left and becomes the
    // empty string, 80. The raw byte 0x00 in a row below stays a one-byte string and encodes as
    // itself.
    QTest::newRow("uint 0 is the empty string") << eth::rlp::encodeUint(0) << QByteArray::fromHex("80");
    QTest::newRow("uint 127 is its own byte") << eth::rlp::encodeUint(127) << QByteArray::fromHex("7f");
    // Bytes up to 0x7f stand for themselves. 128 is 0x80, which would read as an empty string, so
    // it needs the prefix 0x80 + 1 = 0x81 in front.
    QTest::newRow("uint 128 gets a prefix") << eth::rlp::encodeUint(128) << QByteArray::fromHex("8180");
    QTest::newRow("uint 1024") << eth::rlp::encodeUint(1024) << QByteArray::fromHex("820400");
    QTest::newRow("byte 0x00 is its own byte") << eth::rlp::encodeBytes(QByteArray(1, '\0')) << QByteArray::fromHex("00");
    QTest::newRow("empty string") << eth::rlp::encodeBytes({}) << QByteArray::fromHex("80");
    // 55 is the longest string whose length fits in the prefix itself: 0x80 + 55 = 0xb7.
    QTest::newRow("55 bytes: short form") << eth::rlp::encodeBytes(QByteArray(55, 'a'))
                                          << QByteArray::fromHex("b7") + QByteArray(55, 'a');
    // One byte more and the prefix counts length bytes instead: 0xb7 + 1 = 0xb8, followed by the
    // length 56 as 0x38.
    QTest::newRow("56 bytes: long form") << eth::rlp::encodeBytes(QByteArray(56, 'a'))
                                         << QByteArray::fromHex("b838") + QByteArray(56, 'a');
    // 1024 is 0x0400 and needs two length bytes, so the prefix is 0xb7 + 2 = 0xb9.
    QTest::newRow("1024 bytes: two length bytes") << eth::rlp::encodeBytes(QByteArray(1024, 'a'))
                                                  << QByteArray::fromHex("b90400") + QByteArray(1024, 'a');
}

void TestEthPrimitives::rlpBytes()
{
    QFETCH(QByteArray, encoded);
    QFETCH(QByteArray, expected);
    QCOMPARE(encoded.toHex(), expected.toHex());
}

void TestEthPrimitives::rlpLists()
{
    using namespace eth::rlp;
    QCOMPARE(encodeList({}).toHex(), QByteArray("c0"));
    // Each word takes a prefix 0x83 and three letters, four bytes in all; two of them make a
    // payload of 8, and 0xc0 + 8 = 0xc8.
    QCOMPARE(encodeList({encodeBytes("cat"), encodeBytes("dog")}).toHex(), QByteArray("c88363617483646f67"));
    // The set-theoretical representation of three: nesting.
    QCOMPARE(encodeList({encodeList({}), encodeList({encodeList({})}),
                         encodeList({encodeList({}), encodeList({encodeList({})})})})
                 .toHex(),
             QByteArray("c7c0c1c0c3c0c1c0"));
    // A 56-byte payload takes the long list form.
    const QByteArray item = encodeBytes(QByteArray(54, 'x')); // 55 bytes
    // The single letter y is its own encoding, so it adds one byte to the 55 of item and brings
    // the payload to 56, the first size past the short form.
    const QByteArray list = encodeList({item, encodeBytes("y")});
    QCOMPARE(list.left(2).toHex(), QByteArray("f838"));
    // Two header bytes, f8 and the length 0x38, plus the 56 bytes of payload.
    QCOMPARE(list.size(), 58);
}

QTEST_GUILESS_MAIN(TestEthPrimitives)
#include "tst_eth_primitives.moc"
