/*
 * Binds a checked address to a shared parsed ABI and finds functions and events in it by name or
 * signature. Encoding and decoding look their entry up first, so an unknown or ambiguous key
 * throws AbiError before any data is handled.
 */
#include "eth/ContractHandle.h"

#include "eth/AbiError.h"
#include "eth/Hex.h"

namespace eth {

struct ContractHandle::Data
{
    QString address;
    std::shared_ptr<const ContractAbi> abi;
};

namespace {

template<typename T>
const T* find(const QList<T>& items, QStringView key, const char* what)
{
    // "f(uint256)" is compared with full signatures, "f" with bare names.
    const bool bySignature = key.contains(u'(');
    const T* found = nullptr;
    for (const T& item : items) {
        if (bySignature ? item.signature() == key : item.name() == key) {
            // The loop runs on after a match to notice a second one; stopping early would silently
            // pick whichever overload the ABI lists first.
            if (found)
                throw AbiError(std::string(what) + " " + key.toString().toStdString()
                               + " is overloaded: name it by its full signature");
            found = &item;
        }
    }
    return found;
}

} // namespace

// The ABI is parsed before the address is checked, so when both are bad the ABI's error is the one
// thrown.
ContractHandle::ContractHandle(QStringView address, QStringView abiJson)
    : ContractHandle(address, ContractAbi::of(abiJson))
{
}

ContractHandle::ContractHandle(QStringView address, std::shared_ptr<const ContractAbi> abi)
{
    if (!isHexOfSize(address.trimmed(), 20))
        throw AbiError("not a contract address: " + address.left(80).toString().toStdString());
    if (!abi)
        throw AbiError("no ABI for contract " + address.trimmed().toString().toStdString());
    auto data = std::make_shared<Data>();
    // The check takes digits of either case; lowering them here gives one address one spelling.
    data->address = address.trimmed().toString().toLower();
    data->abi = std::move(abi);
    d = std::move(data);
}

QString ContractHandle::address() const
{
    return d->address;
}

// The reference points into the shared ABI and must not outlive its last owner.
const AbiFunction& ContractHandle::function(QStringView nameOrSignature) const
{
    if (const AbiFunction* f = find(d->abi->functions(), nameOrSignature, "function"))
        return *f;
    throw AbiError("the ABI has no function " + nameOrSignature.toString().toStdString());
}

const AbiEvent& ContractHandle::event(QStringView nameOrSignature) const
{
    if (const AbiEvent* e = find(d->abi->events(), nameOrSignature, "event"))
        return *e;
    throw AbiError("the ABI has no event " + nameOrSignature.toString().toStdString());
}

bool ContractHandle::hasFunction(QStringView nameOrSignature) const
{
    // Only a missing function gives false: an overloaded bare name still throws.
    return find(d->abi->functions(), nameOrSignature, "function") != nullptr;
}

const QList<AbiFunction>& ContractHandle::functions() const
{
    return d->abi->functions();
}

const QList<AbiEvent>& ContractHandle::events() const
{
    return d->abi->events();
}

QByteArray ContractHandle::encodeCall(QStringView function, const QList<AbiValue>& arguments) const
{
    // The parameter hides the member function of the same name, hence this->.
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
