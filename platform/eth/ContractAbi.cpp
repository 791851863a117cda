#include "eth/ContractAbi.h"

#include "eth/AbiError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <atomic>
#include <utility>

namespace eth {

namespace {

std::atomic<quint64> parses{0};

// The texts parsed last, newest first. The text itself is the key: a hash of it would be
// one more pass over 27 KB, and two texts of the same length are told apart by a compare
// that stops at the first difference.
struct Kept
{
    QMutex mutex;
    QList<std::pair<QString, std::shared_ptr<const ContractAbi>>> entries;
};

Kept& kept()
{
    static Kept k;
    return k;
}

} // namespace

std::shared_ptr<const ContractAbi> ContractAbi::of(QStringView abiJson)
{
    Kept& k = kept();
    {
        QMutexLocker lock(&k.mutex);
        for (qsizetype i = 0; i < k.entries.size(); ++i) {
            if (k.entries[i].first == abiJson) {
                if (i > 0)
                    k.entries.move(i, 0);
                return k.entries.front().second;
            }
        }
    }
    // Parsed outside the lock: a thread parsing another text does not wait for this one.
    std::shared_ptr<const ContractAbi> abi = parse(abiJson);
    QMutexLocker lock(&k.mutex);
    k.entries.prepend({abiJson.toString(), abi});
    if (k.entries.size() > kKeptTexts)
        k.entries.removeLast();
    return abi;
}

quint64 ContractAbi::parseCount()
{
    return parses.load();
}

std::shared_ptr<const ContractAbi> ContractAbi::parse(QStringView abiJson)
{
    ++parses;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(abiJson.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError)
        throw AbiError("ABI text is not JSON: " + error.errorString().toStdString());
    QJsonArray entries;
    if (document.isArray())
        entries = document.array();
    else if (document.isObject() && document.object().value(u"abi").isArray())
        entries = document.object().value(u"abi").toArray();
    else
        throw AbiError("ABI text is neither an array nor an object with an \"abi\" array");

    std::shared_ptr<ContractAbi> abi(new ContractAbi);
    for (const QJsonValue& entry : entries) {
        const QJsonObject object = entry.toObject();
        const QString type = object.value(u"type").toString(QStringLiteral("function"));
        if (type == u"function")
            abi->m_functions << AbiFunction::fromJson(object);
        else if (type == u"event")
            abi->m_events << AbiEvent::fromJson(object);
    }
    return abi;
}

} // namespace eth
