// ethtool: keys, wallets, ABI and transactions of the Ethereum layer from the command line.
// Every answer goes to standard output; bad input ends with status 1 and one line on
// standard error.

#include "eth/AbiCodec.h"
#include "eth/AbiError.h"
#include "eth/AbiFunction.h"
#include "eth/AbiNotation.h"
#include "eth/Bip39.h"
#include "eth/ChainClient.h"
#include "eth/HdKey.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/WalletKey.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTextStream>

#include <QCoro/QCoroTask>

#include <cstdio>
#include <stdexcept>

namespace {

// The usage delimiter is needed because the text itself holds a parenthesis followed by a quote,
// as in "name(types)", which would end a plain raw string early.
const char* const kUsage = R"usage(usage:
  ethtool keccak TEXT
  ethtool seed "WORDS" [PASSPHRASE]
  ethtool derive "WORDS" [PATH]                (PATH defaults to m/44'/60'/0'/0/0)
  ethtool address PRIVKEY
  ethtool personal-sign PRIVKEY 0xPAYLOAD
  ethtool sign-tx PRIVKEY CHAINID NONCE GASPRICE GASLIMIT TO VALUE 0xDATA   (TO "" creates a contract)
  ethtool abi-encode "name(types)" ARG...
  ethtool abi-decode "(types)" 0xDATA
  ethtool new-wallet
  ethtool --rpc URL chain-id | block | gas-price
  ethtool --rpc URL balance ADDR | nonce ADDR | receipt TXHASH
  ethtool --rpc URL call CONTRACT "name(types) returns (types)" ARG...
  ethtool --rpc URL logs CONTRACT ["Event(types)" | 0xTOPIC0] [FROMBLOCK] [TOBLOCK]
Values: numbers in decimal, addresses and bytes as 0x hex, bool true/false,
strings as given, arrays as [a,b,c], tuples as (a,b).
)usage";

// Marks a mistake in the command line itself, as opposed to a bad value. It derives from
// std::exception, so main has to catch it first to end with status 2 and the hint to --help; other
// exceptions end with status 1.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The stream is built at first use and shared by both command sets. It buffers, so main flushes it
// before writing to standard error and before returning.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Both limits count the command word itself: "derive WORDS PATH" has size 3. Each command calls
// this before it indexes args, since an index past the end is not checked in a release build.
void need(const QStringList& args, qsizetype minimum, qsizetype maximum)
{
    if (args.size() < minimum || args.size() > maximum)
        throw UsageError("wrong number of arguments for " + args.value(0).toStdString());
}

// Rewords the parser's exception so that the user sees which argument was bad, as in "NONCE is not
// a number: abc". Exceptions of other types pass through unchanged.
eth::Uint256 number(const QString& text, const char* what)
{
    try {
        return eth::parseUint256(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument(std::string(what) + " is not a number: " + text.toStdString());
    }
}

// Pairs texts with input types by position. The counts are compared first because the loop uses
// the index of a text to reach into the inputs.
QList<eth::AbiValue> parseArguments(const eth::AbiFunction& function, const QStringList& texts)
{
    if (texts.size() != function.inputs().size())
        throw std::invalid_argument(function.signature().toStdString() + " takes "
                                    + std::to_string(function.inputs().size()) + " arguments");
    QList<eth::AbiValue> values;
    for (qsizetype i = 0; i < texts.size(); ++i)
        values << eth::abi::parseValue(function.inputs()[i].type, texts[i]);
    return values;
}

void printValues(const QList<eth::AbiValue>& values)
{
    for (const eth::AbiValue& value : values)
        out() << eth::abi::formatValue(value) << '\n';
}

// Returns the words trimmed and with single spaces. The seed is derived from the mnemonic's text,
// so a stray space kept here would lead to a different wallet.
QString checkedMnemonic(const QString& words)
{
    if (!eth::Bip39::isValidMnemonic(words))
        throw std::invalid_argument("not a valid BIP-39 mnemonic");
    return words.simplified();
}

// Runs the commands that need no node. A failure leaves as an exception, so the return value is 0
// whenever there is one.
int offline(const QStringList& args)
{
    const QString command = args.value(0);
    if (command == u"keccak") {
        need(args, 2, 2);
        // Hashes the UTF-8 bytes of the text as typed: 0x12 counts as four characters, not as one
        // byte.
        out() << eth::toHex(eth::keccak256(args[1].toUtf8())) << '\n';
    } else if (command == u"seed") {
        need(args, 2, 3);
        // value(2) gives an empty string when the passphrase is left out, where args[2] would run
        // past the end.
        out() << eth::toHex(eth::Bip39::mnemonicToSeed(checkedMnemonic(args[1]), args.value(2))) << '\n';
    } else if (command == u"derive") {
        need(args, 2, 3);
        // The same path as new-wallet uses, so derive with a mnemonic printed there gives back the
        // same key and address.
        const QString path = args.size() > 2 ? args[2] : QStringLiteral("m/44'/60'/0'/0/0");
        const eth::HdKey key =
            eth::HdKey::fromSeed(eth::Bip39::mnemonicToSeed(checkedMnemonic(args[1]))).derive(path);
        const eth::WalletKey wallet = key.walletKey();
        out() << "privateKey " << wallet.privateKeyHex() << '\n' << "address " << wallet.address() << '\n';
    } else if (command == u"address") {
        need(args, 2, 2);
        out() << eth::WalletKey::fromPrivateKeyHex(args[1]).address() << '\n';
    } else if (command == u"personal-sign") {
        need(args, 3, 3);
        const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(args[1]);
        // The payload is decoded from hex first, so the signature covers its bytes and not the
        // typed characters.
        out() << eth::toHex(key.personalSign(eth::fromHex(args[2]))) << '\n';
    } else if (command == u"sign-tx") {
        need(args, 9, 9);
        const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(args[1]);
        const eth::Uint256 chainId = number(args[2], "CHAINID");
        // signTransaction is given a 64-bit chain id below. The limit is checked on the wide
        // number, since after narrowing a too large id could no longer be told from a valid one;
        // 18446744073709551615 still passes.
        if (chainId > std::numeric_limits<quint64>::max())
            throw std::invalid_argument("CHAINID is too large");
        eth::LegacyTransaction tx;
        tx.nonce = number(args[3], "NONCE");
        tx.gasPrice = number(args[4], "GASPRICE");
        tx.gasLimit = number(args[5], "GASLIMIT");
        // An empty TO skips the check and stays empty in the transaction, which makes it a
        // contract creation. Other text has to be 20 bytes of hex.
        if (!args[6].isEmpty() && !eth::isHexOfSize(args[6], 20))
            throw std::invalid_argument("TO is not an address: " + args[6].toStdString());
        tx.to = args[6];
        tx.value = number(args[7], "VALUE");
        tx.data = eth::fromHex(args[8]);
        out() << eth::toHex(key.signTransaction(tx, chainId.convert_to<quint64>())) << '\n';
    } else if (command == u"abi-encode") {
        // The upper limit is only a loose ceiling. parseArguments does the exact check against the
        // signature: for "transfer(address,uint256)" it wants two texts after the first two
        // entries of args.
        need(args, 2, 1000);
        const eth::AbiFunction function = eth::AbiFunction::fromSignature(args[1]);
        out() << eth::toHex(function.encodeCall(parseArguments(function, args.mid(2)))) << '\n';
    } else if (command == u"abi-decode") {
        need(args, 3, 3);
        const eth::AbiType tuple = eth::AbiType::parse(args[1]);
        // The list of types is read as one tuple and its components are then decoded in order, so
        // even a single type needs its parentheses: (uint256).
        if (tuple.kind() != eth::AbiType::Kind::Tuple)
            throw std::invalid_argument("the types are written as a tuple: (type,...)");
        printValues(eth::abi::decode(tuple.components(), eth::fromHex(args[2])));
    } else if (command == u"new-wallet") {
        need(args, 1, 1);
        // The mnemonic is new on each run and this branch only prints it, so the output is what
        // the user has to keep.
        const QString mnemonic = eth::Bip39::generateMnemonic();
        const eth::WalletKey wallet =
            eth::HdKey::fromSeed(eth::Bip39::mnemonicToSeed(mnemonic)).derive(u"m/44'/60'/0'/0/0").walletKey();
        out() << "mnemonic " << mnemonic << '\n'
              << "privateKey " << wallet.privateKeyHex() << '\n'
              << "address " << wallet.address() << '\n';
    } else {
        throw UsageError("unknown command: " + command.toStdString());
    }
    return 0;
}

// Text starting with 0x is taken as a finished topic, with 32 passed as its size in bytes. Other
// text is parsed as a signature and hashed in the form signature() gives back, because a node
// compares the hash of the canonical spelling.
QByteArray topicOf(const QString& text)
{
    if (text.startsWith(u"0x"))
        return eth::fromHex(text, 32);
    return eth::keccak256(eth::AbiFunction::fromSignature(text).signature().toUtf8());
}

// Takes its parameters by value, so the coroutine frame owns them across each co_await. A thrown
// error stays in the task until drive awaits it.
QCoro::Task<int> online(QUrl url, QStringList args)
{
    eth::ChainClient client(url);
    const QString command = args.value(0);
    if (command == u"chain-id") {
        need(args, 1, 1);
        out() << co_await client.chainId() << '\n';
    } else if (command == u"block") {
        need(args, 1, 1);
        out() << co_await client.blockNumber() << '\n';
    } else if (command == u"gas-price") {
        need(args, 1, 1);
        out() << eth::toDecimal(co_await client.gasPrice()) << '\n';
    } else if (command == u"balance") {
        need(args, 2, 2);
        const eth::Uint256 wei = co_await client.getBalance(args[1]);
        // The wei figure is exact. The BNB figure goes through a double, which holds about 15 to
        // 17 significant digits, so its last decimals can be rounded.
        out() << eth::toDecimal(wei) << " wei (" << QString::number(eth::weiToBnb(wei), 'f', 18) << " BNB)\n";
    } else if (command == u"nonce") {
        need(args, 2, 2);
        out() << eth::toDecimal(co_await client.getTransactionCount(args[1])) << '\n';
    } else if (command == u"receipt") {
        need(args, 2, 2);
        const QJsonArray params{args[1]};
        const QJsonValue receipt = co_await client.request(QStringLiteral("eth_getTransactionReceipt"), params);
        // A JSON document holds an array or an object, but the receipt of an unknown or pending
        // transaction is null. The array around it lets that case print too, as a list with null
        // in it.
        out() << QJsonDocument(QJsonArray{receipt}).toJson(QJsonDocument::Indented);
    } else if (command == u"call") {
        need(args, 3, 1000);
        const eth::AbiFunction function = eth::AbiFunction::fromSignature(args[2]);
        eth::CallRequest request;
        request.to = args[1];
        request.data = function.encodeCall(parseArguments(function, args.mid(3)));
        const QByteArray output = co_await client.call(request);
        // Without a returns part in the signature there are no types to decode by, so the raw
        // bytes are shown as hex.
        if (function.outputs().isEmpty())
            out() << eth::toHex(output) << '\n';
        else
            printValues(function.decodeOutputs(output));
    } else if (command == u"logs") {
        need(args, 2, 5);
        eth::LogFilter filter;
        filter.address = args[1];
        // The outer list stands for topic positions and the inner one for the alternatives at that
        // position, so this filters on the first topic alone. An empty text leaves the filter off
        // while still allowing block numbers after it.
        if (args.size() > 2 && !args[2].isEmpty())
            filter.topics = {{topicOf(args[2])}};
        // Without FROMBLOCK the search starts at block 0. Without TOBLOCK the filter keeps its own
        // default end.
        filter.fromBlock = args.size() > 3 ? number(args[3], "FROMBLOCK").convert_to<quint64>() : 0;
        if (args.size() > 4)
            filter.toBlock = number(args[4], "TOBLOCK").convert_to<quint64>();
        const QJsonArray params{filter.toJson()};
        const QJsonValue logs = co_await client.request(QStringLiteral("eth_getLogs"), params);
        // Prints one log per line. An answer that is not an array turns into an empty one, so
        // nothing is printed.
        for (const QJsonValue& log : logs.toArray())
            out() << QJsonDocument(log.toObject()).toJson(QJsonDocument::Compact) << '\n';
    } else {
        throw UsageError("unknown chain command: " + command.toStdString());
    }
    co_return 0;
}

// QCoro 0.8's waitFor never returns when the task throws; this one rethrows.
QCoro::Task<> drive(QCoro::Task<int>& task, int& status, std::exception_ptr& error, QEventLoop& loop, bool& done)
{
    try {
        status = co_await task;
    } catch (...) {
        // Keeps the exception for runToEnd to rethrow, so that the lines below still run and the
        // loop is released.
        error = std::current_exception();
    }
    // Set before quit, which has no effect on a loop that is not running yet. When the task ends
    // without suspending, this flag is what tells runToEnd not to start the loop.
    done = true;
    loop.quit();
}

// Blocks until the task has finished, then returns its status or throws its exception. drive holds
// references to the locals here, so this function must not return before drive is done with them.
int runToEnd(QCoro::Task<int> task)
{
    QEventLoop loop;
    int status = 0;
    std::exception_ptr error;
    bool done = false;
    drive(task, status, error, loop, done);
    // A task that has already ended called quit too early, and exec would then wait forever.
    if (!done)
        loop.exec();
    if (error)
        std::rethrow_exception(error);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.front() == u"--help" || args.front() == u"-h") {
        // Asked for, the usage is an answer on standard output with status 0. With no arguments it
        // is an error: standard error and status 2.
        std::fputs(kUsage, args.isEmpty() ? stderr : stdout);
        return args.isEmpty() ? 2 : 0;
    }
    try {
        int status = 0;
        if (args.front() == u"--rpc") {
            if (args.size() < 3)
                throw UsageError("--rpc needs a URL and a chain command");
            const QUrl url(args[1]);
            // QUrl accepts a bare word such as localhost as a valid relative URL, so the scheme is
            // checked as well.
            if (!url.isValid() || url.scheme().isEmpty())
                throw std::invalid_argument("not a URL: " + args[1].toStdString());
            // Dropping --rpc and the URL puts the chain command at index 0, so need counts the
            // same way here as for the offline commands.
            status = runToEnd(online(url, args.mid(2)));
        } else {
            status = offline(args);
        }
        out().flush();
        return status;
    } catch (const UsageError& e) {
        // Values printed before the failure go out first, so they come ahead of the error line on
        // a terminal.
        out().flush();
        std::fprintf(stderr, "ethtool: %s (see ethtool --help)\n", e.what());
        return 2;
    } catch (const std::exception& e) {
        out().flush();
        // Folds line breaks inside a message into spaces, which keeps the error to one line.
        QString message = QString::fromUtf8(e.what()).simplified();
        std::fprintf(stderr, "ethtool: %s\n", message.toLocal8Bit().constData());
        return 1;
    }
}
