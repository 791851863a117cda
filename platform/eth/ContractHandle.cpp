/*
 * Parses a contract's ABI once and serves lookups, call encoding and decoding from the result. The
 * constructor checks the address, then the JSON, sorts the entries into functions and events, and
 * stores the block only when everything has parsed. Copies of a handle share that block, which is
 * const from then on. The encode and decode methods first go through function() or event(), so an
 * unknown or ambiguous name fails there with AbiError.
 */
#include "eth/ContractHandle.h"

#include "eth/AbiError.h"
#include "eth/Hex.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace eth {

struct ContractHandle::Data
{
    QString address;
    QList<AbiFunction> functions;
    QList<AbiEvent> events;
};

namespace {

template<typename T>
const T* find(const QList<T>& items, QStringView key, const char* what)
{
    // A parenthesis decides what is compared: "transfer" is matched against names,
    // "transfer(address,uint256)" against signatures.
    const bool bySignature = key.contains(u'(');
    const T* found = nullptr;
    for (const T& item : items) {
        if (bySignature ? item.signature() == key : item.name() == key) {
            // The scan goes on after the first match in order to notice a second one; returning
            // early would silently pick one overload.
            if (found)
                throw AbiError(std::string(what) + " " + key.toString().toStdString()
                               + " is overloaded: name it by its full signature");
            found = &item;
        }
    }
    return found;
}

} // namespace

ContractHandle::ContractHandle(QStringView address, QStringView abiJson)
{
    if (!isHexOfSize(address.trimmed(), 20))
        throw AbiError("not a contract address: " + address.left(80).toString().toStdString());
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

    auto data = std::make_shared<Data>();
    // The check above accepts capitals and "0X", so lowering gives each address a single spelling
    // that can be compared as text.
    data->address = address.trimmed().toString().toLower();
    for (const QJsonValue& entry : entries) {
        const QJsonObject object = entry.toObject();
        // In the ABI's JSON form an entry without a type is a function.
        const QString type = object.value(u"type").toString(QStringLiteral("function"));
        if (type == u"function")
            data->functions << AbiFunction::fromJson(object);
        else if (type == u"event")
            data->events << AbiEvent::fromJson(object);
    }
    // Assigned last, so a throw from any entry leaves no half-filled handle behind.
    d = std::move(data);
}

QString ContractHandle::address() const
{
    return d->address;
}

const AbiFunction& ContractHandle::function(QStringView nameOrSignature) const
{
    // The reference points into the shared block and stays valid only while some copy of this
    // handle holds it.
    if (const AbiFunction* f = find(d->functions, nameOrSignature, "function"))
        return *f;
    throw AbiError("the ABI has no function " + nameOrSignature.toString().toStdString());
}

const AbiEvent& ContractHandle::event(QStringView nameOrSignature) const
{
    if (const AbiEvent* e = find(d->events, nameOrSignature, "event"))
        return *e;
    throw AbiError("the ABI has no event " + nameOrSignature.toString().toStdString());
}

bool ContractHandle::hasFunction(QStringView nameOrSignature) const
{
    // A bare name with several overloads throws here too, rather than giving true.
    return find(d->functions, nameOrSignature, "function") != nullptr;
}

const QList<AbiFunction>& ContractHandle::functions() const
{
    return d->functions;
}

const QList<AbiEvent>& ContractHandle::events() const
{
    return d->events;
}

QByteArray ContractHandle::encodeCall(QStringView function, const QList<AbiValue>& arguments) const
{
    // The parameter hides the method of the same name, hence this->.
    return this->function(function).encodeCall(arguments);
}

QList<AbiValue> ContractHandle::decodeOutputs(QStringView function, QByteArrayView data) const
{
    return this->function(function).decodeOutputs(data);
}

QList<AbiValue> ContractHandle::decodeLog(QStringView event, const EventLog& log) const
{
    return this->event(event).decodeLog(log);
}

} // namespace eth
