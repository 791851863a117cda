/*
 * Creates wallet records, checks that a record's parts belong together, and converts the payment
 * hash map to and from its stored text. The recovery phrase is the root of a record: the private
 * key and address derive from it, and that key signs the user identifier. The check repeats those
 * steps and compares the results, so a change to derivation or signing must be made on both sides.
 * The map's text keeps the nests in the order of the list, which takes a small scanner on reading
 * and hand-joined members on writing.
 */
#include "wallet/WalletVault.h"

#include "eth/Bip39.h"
#include "eth/HdKey.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/WalletKey.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <stdexcept>

namespace yemaro::wallet {

WalletRecord createWallet()
{
    WalletRecord record;
    record.mnemonic = eth::Bip39::generateMnemonic(12);
    const eth::WalletKey key = walletKeyOfMnemonic(record.mnemonic);
    record.privateKey = key.privateKeyHex();
    record.publicAddress = key.address();
    record.userId = generateUserId();
    // Needs both the identifier and the private key, so it comes last.
    record.userIdSignature = signUserId(record.userId, record.privateKey);
    return record;
}

eth::WalletKey walletKeyOfMnemonic(const QString &mnemonic)
{
    const QByteArray seed = eth::Bip39::mnemonicToSeed(mnemonic);
    // The standard Ethereum path for the first account. Another path would give a different
    // address for the same phrase, and walletRecordFault would then report existing records.
    return eth::HdKey::fromSeed(seed).derive(u"m/44'/60'/0'/0/0").walletKey();
}

// Returns the first fault found, or an empty text when the parts agree. The presence checks come
// first because the later steps compute with those texts.
QString walletRecordFault(const WalletRecord &record)
{
    if (record.mnemonic.isEmpty())
        return QStringLiteral("no recovery phrase");
    if (record.privateKey.isEmpty())
        return QStringLiteral("a recovery phrase without a private key");
    if (record.publicAddress.isEmpty())
        return QStringLiteral("a recovery phrase without an address");
    if (record.userId.isEmpty() || record.userIdSignature.isEmpty())
        return QStringLiteral("a recovery phrase without a signed user identifier");
    QString keyAddress;
    try {
        keyAddress = eth::WalletKey::fromPrivateKeyHex(record.privateKey).address();
    } catch (const std::exception &) {
        return QStringLiteral("the private key is not a key");
    }
    if (walletKeyOfMnemonic(record.mnemonic).address() != keyAddress)
        return QStringLiteral("the recovery phrase belongs to another key");
    // An exact comparison: the stored address must have the same letter case as the one address()
    // produces.
    if (record.publicAddress != keyAddress)
        return QStringLiteral("the address belongs to another key");
    try {
        // Rebuilds what signUserId signs: the Keccak-256 of the identifier's UTF-8 text, wrapped
        // as a personal message. Recovering the signer from it needs no stored public key.
        const QByteArray digest = eth::WalletKey::personalMessageDigest(eth::keccak256(record.userId.toUtf8()));
        if (!eth::isHexOfSize(record.userIdSignature, 65)
            || eth::WalletKey::recoverAddress(digest, eth::fromHex(record.userIdSignature)) != keyAddress)
            return QStringLiteral("the user identifier was signed by another key");
    } catch (const std::exception &) {
        return QStringLiteral("the user identifier was signed by another key");
    }
    return {};
}

QString generateUserId(const QUuid &uuid, qint64 msSinceEpoch)
{
    // Without hyphens a UUID has 32 hex digits, of which the first 12 are kept.
    const QString random = uuid.toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).left(12);
    // In base 36 a present-day millisecond count has 8 digits, since 36^8 is about 2.8 * 10^12, so
    // the identifier comes to 20 characters.
    const QString time = QString::number(msSinceEpoch, 36).toLower().right(8);
    return random + time;
}

QString signUserId(const QString &userId, const QString &privateKey)
{
    try {
        const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(privateKey);
        const QByteArray digest = eth::keccak256(userId.toUtf8());
        return eth::toHex(key.personalSign(digest));
    } catch (const std::exception &error) {
        // Every failure, a malformed key included, reaches the caller as one translated
        // runtime_error carrying the cause.
        throw std::runtime_error(QCoreApplication::translate("WalletVault", "Error al firmar el ID de usuario: %1")
                                     .arg(QString::fromUtf8(error.what()))
                                     .toStdString());
    }
}

namespace {

// The member names of a JSON object text in the order they are written. Qt's JSON objects
// sort their members, and the stored text keeps the nests in the order they first received
// a hash. Only called on a text that parsed as an object.
QStringList memberNamesInOrder(const QByteArray &json)
{
    QStringList names;
    QSet<QString> seen;
    int depth = 0;
    bool nameNext = false;
    for (qsizetype i = 0; i < json.size(); ++i) {
        const char c = json.at(i);
        if (c == '"') {
            qsizetype end = i + 1;
            // A backslash skips the character after it, so an escaped quote does not end the
            // string. Brackets and commas inside strings are passed over too, because the scan
            // resumes at the closing quote.
            while (end < json.size() && json.at(end) != '"')
                end += json.at(end) == '\\' ? 2 : 1;
            if (depth == 1 && nameNext) {
                // Wrapped in an array so that Qt decodes the escapes, which makes the name equal
                // to the key the parsed object holds.
                const QByteArray token = '[' + json.mid(i, end - i + 1) + ']';
                const QString name = QJsonDocument::fromJson(token).array().at(0).toString();
                if (!seen.contains(name)) {
                    seen.insert(name);
                    names.append(name);
                }
                nameNext = false;
            }
            i = end;
        } else if (c == '{' || c == '[') {
            ++depth;
            // Only the outer object's names count: one is expected after its opening brace and
            // after each comma at depth 1. Strings inside the hash arrays lie deeper and are
            // ignored.
            nameNext = c == '{' && depth == 1;
        } else if (c == '}' || c == ']') {
            --depth;
        } else if (c == ',' && depth == 1) {
            nameNext = true;
        }
    }
    return names;
}

} // namespace

std::optional<PaymentHashes> parsePaymentHashes(const QString &text)
{
    QJsonParseError error{};
    const QByteArray json = text.toUtf8();
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    PaymentHashes result;
    QHash<int, qsizetype> placeOf;
    const QJsonObject object = document.object();
    for (const QString &name : memberNamesInOrder(json)) {
        const QJsonValue value = object.value(name);
        bool isInt = false;
        const int nest = name.toInt(&isInt);
        // The pattern refuses what toInt alone would accept, such as spaces around the digits, and
        // isInt refuses numbers too large for an int.
        if (!decimal.match(name).hasMatch() || !isInt || !value.isArray())
            return std::nullopt;
        QStringList hashes;
        for (const QJsonValue &item : value.toArray()) {
            if (!item.isString())
                return std::nullopt;
            hashes.append(item.toString());
        }
        // "1" and "01" name the same nest: one list, no hash dropped.
        const auto same = placeOf.constFind(nest);
        if (same != placeOf.cend()) {
            // For {"1":["a"],"2":["b"],"01":["c"]} nest 1 gets a and c and stays ahead of nest 2.
            // The saved index stays valid because the result only grows at its end.
            result[*same].second.append(hashes);
        } else {
            placeOf.insert(nest, result.size());
            result.append({nest, hashes});
        }
    }
    return result;
}

QString serializePaymentHashes(const PaymentHashes &hashes)
{
    QStringList members;
    for (const auto &[nest, list] : hashes) {
        const QByteArray array = QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact);
        // Joined by hand because QJsonObject would sort the names as text, placing "10" before
        // "2". The nest is filled in first, so a percent sign in a hash is never taken for a
        // placeholder.
        members.append(QStringLiteral("\"%1\":%2").arg(nest).arg(QString::fromUtf8(array)));
    }
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

QString backupKey(const QString &key, const QDateTime &when)
{
    // UTC and fixed-width fields make the names of one key's backups sort by time. Both values go
    // in through a single arg call, so a key containing "%1" is left as it is.
    return QStringLiteral("backup-%1-%2").arg(when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'")), key);
}

} // namespace yemaro::wallet
