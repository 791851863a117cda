/*
 * Builds new wallet records and converts what is stored about them to and from text. createWallet
 * runs from recovery phrase to seed to key, then has generateUserId and signUserId complete the
 * record. parsePaymentHashes and serializePaymentHashes are a pair that keeps nests in numeric
 * order. The functions share no state and write nothing to storage themselves.
 */
#include "nest/WalletVault.h"

#include "eth/Bip39.h"
#include "eth/HdKey.h"
#include "eth/Hex.h"
#include "eth/Keccak.h"
#include "eth/WalletKey.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <stdexcept>

namespace yemaro::wallet {

WalletRecord createWallet()
{
    WalletRecord record;
    record.mnemonic = eth::Bip39::generateMnemonic(12);
    const QByteArray seed = eth::Bip39::mnemonicToSeed(record.mnemonic);
    // The standard path of the first Ethereum account; another path would give a different key and
    // address for the same phrase.
    const eth::WalletKey key = eth::HdKey::fromSeed(seed).derive(u"m/44'/60'/0'/0/0").walletKey();
    record.privateKey = key.privateKeyHex();
    record.publicAddress = key.address();
    // The ID is not derived from the phrase, so the phrase alone cannot bring it back. It must be
    // set before the next line signs it.
    record.userId = generateUserId();
    record.userIdSignature = signUserId(record.userId, record.privateKey);
    return record;
}

// Joins the first 12 hex digits of the UUID to the last 8 base-36 digits of the time. A UUID
// starting 123e4567-e89b and the time 1700000000000 give "123e4567e89b" and "loyw3v28", 20
// characters together.
QString generateUserId(const QUuid &uuid, qint64 msSinceEpoch)
{
    const QString random = uuid.toString(QUuid::WithoutBraces).remove(QLatin1Char('-')).left(12);
    const QString time = QString::number(msSinceEpoch, 36).toLower().right(8);
    return random + time;
}

QString signUserId(const QString &userId, const QString &privateKey)
{
    try {
        const eth::WalletKey key = eth::WalletKey::fromPrivateKeyHex(privateKey);
        // What gets signed is the Keccak digest of the ID's UTF-8 bytes, not the ID's text, so a
        // verifier must hash it the same way first.
        const QByteArray digest = eth::keccak256(userId.toUtf8());
        return eth::toHex(key.personalSign(digest));
    } catch (const std::exception &error) {
        throw std::runtime_error(std::string("Error al firmar el ID de usuario: ") + error.what());
    }
}

// All or nothing: one bad key, or one entry that is not a string, rejects the whole text. An empty
// object is valid and gives an empty list, which callers can tell from nullopt.
std::optional<PaymentHashes> parsePaymentHashes(const QString &text)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
    PaymentHashes result;
    const QJsonObject object = document.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool isInt = false;
        const int nest = it.key().toInt(&isInt);
        // The pattern checks the form and toInt the range: "99999999999" matches the pattern but
        // does not fit an int.
        if (!decimal.match(it.key()).hasMatch() || !isInt || !it.value().isArray())
            return std::nullopt;
        QStringList hashes;
        for (const QJsonValue &item : it.value().toArray()) {
            if (!item.isString())
                return std::nullopt;
            hashes.append(item.toString());
        }
        // "1" and "01" name the same nest: one list, no hash dropped.
        const auto same = std::find_if(result.begin(), result.end(), [nest](const auto &entry) { return entry.first == nest; });
        // Keys arrive in text order, so {"1":["a"],"01":["b"]} reads "01" first and gives nest 1
        // the list b, a.
        if (same != result.end())
            same->second.append(hashes);
        else
            result.append({nest, hashes});
    }
    // Qt's JSON object hands its keys over in text order ("10" before "2"); nest order is
    // what a reader expects and what reads back the same after a write.
    std::stable_sort(result.begin(), result.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    return result;
}

// The object is joined by hand because QJsonObject would put "10" before "2". Each nest should
// occur once in the input, as parsePaymentHashes returns it; no nests give "{}".
QString serializePaymentHashes(const PaymentHashes &hashes)
{
    QStringList members;
    for (const auto &[nest, list] : hashes) {
        const QByteArray array = QJsonDocument(QJsonArray::fromStringList(list)).toJson(QJsonDocument::Compact);
        members.append(QStringLiteral("\"%1\":%2").arg(nest).arg(QString::fromUtf8(array)));
    }
    return QLatin1Char('{') + members.join(QLatin1Char(',')) + QLatin1Char('}');
}

// UTC and fixed-width fields make the names for one key sort by time as plain text, and the
// milliseconds separate backups made within the same second.
QString backupKey(const QString &key, const QDateTime &when)
{
    return QStringLiteral("backup-%1-%2").arg(when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'")), key);
}

} // namespace yemaro::wallet
