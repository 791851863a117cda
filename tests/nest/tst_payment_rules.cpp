// The payment's byte rules: hex text to bytes, the commitment hash with its secret part, and
// the stored form of pending payments, old and new.

#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "nest/EntryPayment.h"
#include "wallet/PaymentHash.h"
#include "wallet/PendingPayment.h"

#include <QRegularExpression>
#include <QTest>

namespace payment = yemaro::payment;

// Runs the payment's byte rules under Qt Test and compares them with bytes, digests and JSON texts
// written out by hand. Tests with a _data partner run once per row, and QFETCH finds each column
// by the name and type given there. The commitment tests rebuild the hash input themselves, so a
// change in the order or spelling of its parts shows up. The stored-form test reads a text and
// writes it back, which checks parser and serializer together. Each test builds its own data, so
// their order does not matter.
class TestPaymentRules : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hexToBytes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("bytes");   // empty with fails = true: the text is refused
        QTest::addColumn<bool>("fails");
        // The prefix goes first, then the three digits ABC become 0ABC, which reads as 0a bc.
        QTest::newRow("odd length gets a leading zero") << "0xABC" << QByteArray("\x0a\xbc", 2) << false;
        QTest::newRow("no prefix") << "ABCD" << QByteArray("\xab\xcd", 2) << false;
        // The length 3 is needed: without it QByteArray would stop at the leading zero byte and
        // the expected value would be empty.
        QTest::newRow("lower case") << "0x00ff10" << QByteArray("\x00\xff\x10", 3) << false;
        QTest::newRow("every 0x removed") << "0x120x34" << QByteArray("\x12\x34", 2) << false;
        QTest::newRow("only the prefix") << "0x" << QByteArray() << false;
        QTest::newRow("empty") << "" << QByteArray() << false;
        QTest::newRow("capital X is not a prefix") << "0X12" << QByteArray() << true;
        QTest::newRow("not hexadecimal") << "0xZZ" << QByteArray() << true;
        // QByteArray::fromHex alone would skip the blank and give 12 34; here the text has to be
        // refused.
        QTest::newRow("blank inside") << "0x12 34" << QByteArray() << true;
    }

    void hexToBytes()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, fails);
        // Only std::invalid_argument counts as a refusal. A row that ends the wrong way fails in
        // whichever branch it reaches.
        try {
            const QByteArray read = payment::hexToBytes(text);
            QVERIFY2(!fails, "the text was read");
            QCOMPARE(read, bytes);
        } catch (const std::invalid_argument &) {
            QVERIFY2(fails, "the text was refused");
        }
    }

    void commitmentJoinsItsPartsWithoutSeparators()
    {
        const QString address = QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8");
        const QByteArray secret(32, '\x5a');
        const QString hash = payment::commitmentHash(address, 2, eth::Uint256(20'000'000'000'000'000ull), 7, secret);
        // Adjacent literals join into one text: address, 2, the price in decimal and 7. The secret
        // follows as 32 raw bytes, not as hex.
        const QByteArray text = "0x70997970c51812dc3a010c7d01b50e0d17dc79c8" "2" "20000000000000000" "7";
        QCOMPARE(hash, eth::toHex(eth::keccak256(text + secret)));
        QVERIFY(QRegularExpression(QStringLiteral("^0x[0-9a-f]{64}$")).match(hash).hasMatch());
        // Keccak-256 as Ethereum uses it, not SHA3-256: the empty input's known digest.
        QCOMPARE(eth::toHex(eth::keccak256(QByteArray())),
                 QStringLiteral("0xc5d2460186f7233c927e7db2dcc703c0e500b653ca82273b7bfad8045d85a470"));
    }

    void commitmentNeverRepeats()
    {
        yemaro::EntryPayment payment(nullptr, nullptr, nullptr, {});
        const QString address = QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8");
        const eth::Uint256 price(10'000'000'000'000'000ull);
        const QString first = payment._generarHashPagoSeguro(address, 1, price, 0);
        const QString second = payment._generarHashPagoSeguro(address, 1, price, 0);
        // Both calls get the same arguments, so something that differs per call has to enter the
        // hash.
        QVERIFY(first != second);
        QVERIFY(QRegularExpression(QStringLiteral("^0x[0-9a-f]{64}$")).match(first).hasMatch());
        QCOMPARE(payment::hexToBytes(first).size(), 32);
    }

    void pendingPaymentsStoredForms_data()
    {
        using yemaro::wallet::PendingPayment;
        using yemaro::wallet::PendingPayments;
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<QString>("read");   // the records written back in the current form
        const QString a = QStringLiteral("0x") + QString(64, QLatin1Char('a'));
        const QString b = QStringLiteral("0x") + QString(64, QLatin1Char('b'));
        // The result is compared as text, so key order and the lack of blanks are part of the
        // stored form.
        const QString current = QStringLiteral("[{\"nido\":2,\"nonce\":\"7\",\"transaction\":\"%1\"},"
                                               "{\"nido\":1,\"transaction\":\"%2\"}]")
                                    .arg(a, b);
        QTest::newRow("current form, with and without a nonce") << current << true << current;
        // Each transaction in a nest's array becomes a record of its own without a nonce. Nest 2
        // stays ahead of nest 1, so records follow the text and not the sorted keys.
        QTest::newRow("older form: nests holding transactions")
            << QStringLiteral("{\"2\":[\"%1\"],\"1\":[\"%2\"]}").arg(a, b) << true
            << QStringLiteral("[{\"nido\":2,\"transaction\":\"%1\"},{\"nido\":1,\"transaction\":\"%2\"}]").arg(a, b);
        QTest::newRow("empty list") << QStringLiteral("[]") << true << QStringLiteral("[]");
        QTest::newRow("not JSON") << QStringLiteral("{roto") << false << QString();
        // One bad record makes the whole text unreadable; it is not skipped.
        QTest::newRow("a nonce in hex") << QStringLiteral("[{\"nido\":1,\"nonce\":\"0x7\",\"transaction\":\"%1\"}]").arg(a)
                                        << false << QString();
        QTest::newRow("a record without its transaction") << QStringLiteral("[{\"nido\":1}]") << false << QString();
    }

    void pendingPaymentsStoredForms()
    {
        QFETCH(QString, text);
        QFETCH(bool, readable);
        QFETCH(QString, read);
        const auto parsed = yemaro::wallet::parsePendingPayments(text);
        // An empty list is a value with no records, while unreadable text gives no value. A
        // mismatch returns here, before the result is used.
        QCOMPARE(parsed.has_value(), readable);
        if (parsed)
            QCOMPARE(yemaro::wallet::serializePendingPayments(*parsed), read);
    }
};

QTEST_MAIN(TestPaymentRules)
#include "tst_payment_rules.moc"
