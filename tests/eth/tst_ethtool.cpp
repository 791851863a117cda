// ethtool's answers, run as a separate process the way scripts use it.

#include <QProcess>
#include <QTest>

namespace {

// Outcome of one ethtool run. A status of -1 stands for a process that did not exit normally,
// which keeps a crash apart from an error code the tool returned itself.
struct Run
{
    int status = -1;
    QString out;
    QString err;
};

// Arguments go to the process as a list with no shell between, so a mnemonic with spaces arrives
// as one argument and needs no quoting. ETHTOOL_BIN has to be defined by the build as a string
// literal.
Run ethtool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral(ETHTOOL_BIN), arguments);
    process.waitForFinished(30000);
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()), QString::fromUtf8(process.readAllStandardError())};
}

const QString kDevMnemonic = QStringLiteral("test test test test test test test test test test test junk");
// The key that kDevMnemonic yields at the default path. The derive row expects it as output and
// the address row takes it as input, so both must lead to the same address.
const QString kDevKey = QStringLiteral("0xac0974bec39a17e36ba4a6b4d238ff944bacb478cbed5efcae784d7bf4f2ff80");

} // namespace

class TestEthtool : public QObject
{
    Q_OBJECT

private slots:
    void answers_data();
    void answers();
    void badInput_data();
    void badInput();
    void newWalletIsConsistent();
};

// The output column is the whole of standard output, final newline included, since scripts depend
// on the exact text.
void TestEthtool::answers_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("output");
    QTest::newRow("keccak") << QStringList{"keccak", "abc"}
                            << "0x4e03657aea45a94fc7d47ba826c8d667c0d1e6e33a64a036ec44f58fa12d6c45\n";
    QTest::newRow("seed with passphrase")
        << QStringList{"seed", "legal winner thank year wave sausage worth useful legal winner thank yellow", "TREZOR"}
        << "0x2e8905819b8723fe2c1d161860e5ee1830318dbf49a83bd451cfb8440c28bd6fa457fe1296106559a3c80937a1c1069be3a3a5bd381ee6260e8d9739fce1f607\n";
    QTest::newRow("derive default path") << QStringList{"derive", kDevMnemonic}
                                         << "privateKey " + kDevKey + "\naddress 0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266\n";
    // Only the last path element decides the account here: ending in 1 gives a different key and
    // address from the default path.
    QTest::newRow("derive second account")
        << QStringList{"derive", kDevMnemonic, "m/44'/60'/0'/0/1"}
        << "privateKey 0x59c6995e998f97a5a0044966f0945389dc9e86dae88c7a8412f4603b6b78690d\n"
           "address 0x70997970c51812dc3a010c7d01b50e0d17dc79c8\n";
    // mid(2) cuts off the 0x, so this row also checks that a key without prefix is accepted.
    QTest::newRow("address") << QStringList{"address", kDevKey.mid(2)} << "0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266\n";
    // The arguments after the key are chain id, nonce, gas price, gas limit, recipient, value and
    // data. The chain id shows in the signature: the byte 25 before a028 is v = 37 = 1 * 2 + 35.
    // The empty data 0x is encoded as the 80 just before it.
    QTest::newRow("sign-tx EIP-155 example")
        << QStringList{"sign-tx", "0x" + QStringLiteral("46").repeated(32), "1", "9", "20000000000", "21000",
                       "0x3535353535353535353535353535353535353535", "1000000000000000000", "0x"}
        << "0xf86c098504a817c800825208943535353535353535353535353535353535353535880de0b6b3a764000080"
           "25a028ef61340bd939bc2195fe537567866003e1a15d3c71ff63e1590620aa636276a067cbe9d8997f761aec"
           "b703304b3800ccf555c9f3dc64214b297fb1966a3b6d83\n";
    // After the four-byte selector each argument fills 32 bytes, so arg() pads to 64 hex digits:
    // 69 is 0x45, and true is 1.
    QTest::newRow("abi-encode") << QStringList{"abi-encode", "baz(uint32,bool)", "69", "true"}
                                << "0xcdcd77c0" + QStringLiteral("%1").arg(0x45, 64, 16, QLatin1Char('0'))
                                       + QStringLiteral("%1").arg(1, 64, 16, QLatin1Char('0')) + "\n";
    // The first three words are the heads: offset 0x60 (96) to the array, offset 0xa0 (160) to the
    // string, and the bool in place. At 96 come length 1 and the address, at 160 length 4 and the
    // bytes of hola. The address goes in with capitals and must come out in lower case.
    QTest::newRow("abi-decode")
        << QStringList{"abi-decode", "(address[],string,bool)",
                       "0x0000000000000000000000000000000000000000000000000000000000000060"
                       "00000000000000000000000000000000000000000000000000000000000000a0"
                       "0000000000000000000000000000000000000000000000000000000000000001"
                       "0000000000000000000000000000000000000000000000000000000000000001"
                       "000000000000000000000000F39FD6E51AAD88F6F4CE6AB8827279CFFFB92266"
                       "0000000000000000000000000000000000000000000000000000000000000004"
                       "686f6c6100000000000000000000000000000000000000000000000000000000"}
        << "[0xf39fd6e51aad88f6f4ce6ab8827279cfffb92266]\nhola\ntrue\n";
}

void TestEthtool::answers()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, output);
    const Run run = ethtool(arguments);
    // Standard error is compared first so that a failing run shows its message instead of a bare
    // status mismatch.
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, output);
}

void TestEthtool::badInput_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no arguments") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"frobnicate"};
    QTest::newRow("short key") << QStringList{"address", "0x1234"};
    QTest::newRow("invalid mnemonic") << QStringList{"derive", "test test test"};
    QTest::newRow("bad path") << QStringList{"derive", kDevMnemonic, "44/60"};
    // 256 is one past the largest uint8 and must be refused, not wrapped to 0.
    QTest::newRow("uint8 overflow") << QStringList{"abi-encode", "f(uint8)", "256"};
    QTest::newRow("too few arguments") << QStringList{"abi-encode", "f(uint8,bool)", "1"};
    QTest::newRow("short data") << QStringList{"abi-decode", "(uint256)", "0x01"};
    QTest::newRow("bad recipient") << QStringList{"sign-tx", kDevKey, "56", "0", "1", "21000", "0x12", "0", "0x"};
    // Three hex digits are not padded to whole bytes here, as a guessed digit would change the
    // message being signed.
    QTest::newRow("odd payload") << QStringList{"personal-sign", kDevKey, "0x123"};
}

void TestEthtool::badInput()
{
    QFETCH(QStringList, arguments);
    const Run run = ethtool(arguments);
    // Greater than zero rules out success and also the -1 of a crash: bad input has to end in an
    // orderly error exit.
    QVERIFY(run.status > 0);
    // Nothing may reach standard output on failure, or a script capturing it could take a partial
    // answer for a result.
    QCOMPARE(run.out, QString());
    if (!arguments.isEmpty()) { // the bare call prints the usage
        QCOMPARE(run.err.count(u'\n'), 1);
        QVERIFY(run.err.startsWith(u"ethtool: "));
    }
}

// A new wallet differs on each run, so there is no fixed answer to compare with. Instead the
// printed mnemonic is fed back to derive, which must give the same key and address.
void TestEthtool::newWalletIsConsistent()
{
    const Run run = ethtool({"new-wallet"});
    QCOMPARE(run.status, 0);
    const QStringList lines = run.out.trimmed().split(u'\n');
    // QCOMPARE leaves the test on a mismatch, so the indexing below cannot run past the end of the
    // list.
    QCOMPARE(lines.size(), 3);
    QVERIFY(lines[0].startsWith(u"mnemonic "));
    const QString mnemonic = lines[0].mid(9);
    QCOMPARE(mnemonic.split(u' ').size(), 12);
    const Run derived = ethtool({"derive", mnemonic});
    // trimmed() and split() removed the newlines, so they are put back to match the raw output of
    // derive.
    QCOMPARE(derived.out, lines[1] + u'\n' + lines[2] + u'\n');
}

QTEST_GUILESS_MAIN(TestEthtool)
#include "tst_ethtool.moc"
