/*
 * Describes one contract function, read from ABI JSON or from a one-line signature, and turns its
 * arguments into call data and back. Both factories fill the name and the parameter lists and then
 * call finish(), which derives the type lists, the signature and the selector. Encoding and
 * decoding read only those derived fields, so they depend on finish() having run.
 */
#include "eth/AbiFunction.h"

#include "eth/AbiCodec.h"
#include "eth/AbiError.h"
#include "eth/Keccak.h"

#include <QJsonArray>

namespace eth {

// A value that is not an array reads as an empty list, so an absent "inputs" or "outputs" means no
// parameters.
QList<AbiParam> abiParamsFromJson(const QJsonValue& array)
{
    QList<AbiParam> params;
    for (const QJsonValue& item : array.toArray()) {
        const QJsonObject object = item.toObject();
        params << AbiParam{object.value(u"name").toString(), AbiType::fromJson(object),
                           object.value(u"indexed").toBool()};
    }
    return params;
}

namespace {

// The bracketed list is parsed as one tuple type whose members become unnamed parameters:
// "(uint,bool)" gives two.
QList<AbiParam> paramsFromTuple(QStringView text)
{
    QList<AbiParam> params;
    const AbiType tuple = AbiType::parse(text);
    for (const AbiType& type : tuple.components())
        params << AbiParam{QString(), type, false};
    return params;
}

} // namespace

AbiFunction AbiFunction::fromJson(const QJsonObject& entry)
{
    AbiFunction f;
    f.m_name = entry.value(u"name").toString();
    if (f.m_name.isEmpty())
        throw AbiError("ABI function without a name");
    f.m_inputs = abiParamsFromJson(entry.value(u"inputs"));
    f.m_outputs = abiParamsFromJson(entry.value(u"outputs"));
    f.m_stateMutability = entry.value(u"stateMutability").toString();
    // Entries without stateMutability fall back on the boolean "constant", where an absent value
    // counts as false.
    if (f.m_stateMutability.isEmpty())
        f.m_stateMutability = entry.value(u"constant").toBool() ? QStringLiteral("view") : QStringLiteral("nonpayable");
    f.finish();
    return f;
}

AbiFunction AbiFunction::fromSignature(QStringView signature)
{
    signature = signature.trimmed();
    QStringView outputs;
    const qsizetype returns = signature.indexOf(u" returns");
    if (returns >= 0) {
        // The 8 skips the space and the seven letters. In "f(uint) returns (bool)" the match is at
        // 7, leaving "(bool)" here and "f(uint)" below.
        outputs = signature.mid(returns + 8).trimmed();
        signature = signature.left(returns).trimmed();
    }
    const qsizetype open = signature.indexOf(u'(');
    // open is -1 without a bracket and 0 without a name.
    if (open <= 0 || !signature.endsWith(u')'))
        throw AbiError("a function signature reads name(types): " + signature.toString().toStdString());
    AbiFunction f;
    f.m_name = signature.left(open).toString();
    f.m_inputs = paramsFromTuple(signature.mid(open));
    if (!outputs.isEmpty())
        f.m_outputs = paramsFromTuple(outputs);
    f.m_stateMutability = QStringLiteral("nonpayable");
    f.finish();
    return f;
}

// Appends to the type lists, so it must run once per object, after the inputs and outputs are set.
void AbiFunction::finish()
{
    QStringList types;
    for (const AbiParam& p : m_inputs) {
        m_inputTypes << p.type;
        types << p.type.canonical();
    }
    for (const AbiParam& p : m_outputs)
        m_outputTypes << p.type;
    // Names and outputs stay out of the hashed text, and "f(uint)" becomes "f(uint256)", so every
    // spelling of a type gives the same selector.
    m_signature = m_name + u'(' + types.join(u',') + u')';
    m_selector = keccak256(m_signature.toUtf8()).left(4);
}

bool AbiFunction::isReadOnly() const
{
    return m_stateMutability == u"view" || m_stateMutability == u"pure";
}

QByteArray AbiFunction::encodeCall(const QList<AbiValue>& arguments) const
{
    if (arguments.size() != m_inputTypes.size())
        throw AbiError(m_signature.toStdString() + " takes " + std::to_string(m_inputTypes.size())
                       + " arguments, " + std::to_string(arguments.size()) + " given");
    return m_selector + abi::encode(m_inputTypes, arguments);
}

QList<AbiValue> AbiFunction::decodeCall(QByteArrayView callData) const
{
    // The length is tested first because first(4) and sliced(4) need at least four bytes.
    if (callData.size() < 4 || callData.first(4) != QByteArrayView(m_selector))
        throw AbiError("call data is not a call of " + m_signature.toStdString());
    return abi::decode(m_inputTypes, callData.sliced(4));
}

QList<AbiValue> AbiFunction::decodeOutputs(QByteArrayView data) const
{
    return abi::decode(m_outputTypes, data);
}

} // namespace eth
