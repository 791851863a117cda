/*
 * Turns failures of a chain request into exceptions whose text keeps the node's own words.
 * errorReply() and notJson() build the text first, pass it to the constructor and then fill in the
 * fields that belong to their kind; the plain constructor leaves those fields at their defaults.
 * The two classifiers check the kind and then search the stored message or the text for phrases,
 * so rewording a text can change how a failure is classified.
 */
#include "eth/ChainError.h"

#include "eth/AbiCodec.h"
#include "eth/Hex.h"

namespace eth {

namespace {

// The data of a reverted call: Error(string) → the reason, Panic(uint256) → "panic 0x..".
QString decodeRevertData(const QJsonValue& data)
{
    QString hex = data.toString();
    // toString() gives an empty string for an object, so hex nested under an inner "data" member
    // is still found.
    if (hex.isEmpty() && data.isObject())
        hex = data.toObject().value(u"data").toString();
    // "0x" and the eight digits of a selector make 10 characters; anything shorter cannot name an
    // error.
    if (hex.size() < 10)
        return {};
    // The data comes from the node and may be malformed. An exception here would replace the
    // ChainError being built, so it only means "no reason".
    try {
        const QByteArray bytes = fromHex(hex);
        const QByteArray selector = bytes.left(4);
        if (selector == QByteArray::fromHex("08c379a0"))
            return abi::decode({AbiType::parse(u"string")}, QByteArrayView(bytes).sliced(4)).front().toString();
        // A uint256 argument of 17 gives "panic 0x11".
        if (selector == QByteArray::fromHex("4e487b71"))
            return QStringLiteral("panic 0x")
                + QString::fromStdString(
                      abi::decode({AbiType::parse(u"uint256")}, QByteArrayView(bytes).sliced(4)).front().toUint().str(
                          0, std::ios_base::hex));
    } catch (const std::exception&) {
    }
    return {};
}

} // namespace

ChainError::ChainError(Kind kind, const QString& text)
    : std::runtime_error(text.toStdString()), m_kind(kind)
{
}

ChainError ChainError::errorReply(std::optional<qint64> code, const QString& message, const QJsonValue& data)
{
    QString text = code ? QStringLiteral("JSON-RPC error %1: %2").arg(*code).arg(message)
                        : QStringLiteral("JSON-RPC error: %1").arg(message);
    const QString reason = decodeRevertData(data);
    // "execution reverted: paused" already holds the reason "paused" and stays as it is; a bare
    // "execution reverted" gains " (reverted: paused)".
    if (!reason.isEmpty() && !message.contains(reason))
        text += QStringLiteral(" (reverted: %1)").arg(reason);
    ChainError error(Kind::ErrorReply, text);
    error.m_code = code;
    error.m_nodeMessage = message;
    error.m_data = data;
    return error;
}

ChainError ChainError::notJson(QByteArrayView body, int httpStatus, const QString& why)
{
    QString text = QStringLiteral("Reply is not JSON");
    if (httpStatus > 0)
        text += QStringLiteral(" (HTTP %1)").arg(httpStatus);
    if (!why.isEmpty())
        text += QStringLiteral(", ") + why;
    // The beginning of the body keeps a rate limiter's words ("Too many requests") in the text.
    const QString beginning = QString::fromUtf8(body.first(std::min<qsizetype>(body.size(), 300))).simplified();
    // simplified() folds line breaks and runs of blanks, so a body of whitespace alone counts as
    // empty.
    text += beginning.isEmpty() ? QStringLiteral(": empty body") : QStringLiteral(": ") + beginning;
    ChainError error(Kind::NotJson, text);
    error.m_httpStatus = httpStatus;
    return error;
}

QString ChainError::revertReason() const
{
    return decodeRevertData(m_data);
}

bool ChainError::isDuplicateSendReply() const
{
    if (m_kind != Kind::ErrorReply)
        return false;
    // The phrases are in lower case, so the message is lowered to match whatever its capitals.
    const QString message = m_nodeMessage.toLower();
    for (const char* phrase : {"already known", "already imported", "known transaction", "nonce too low"})
        if (message.contains(QLatin1String(phrase)))
            return true;
    return false;
}

bool ChainError::isEndpointUnreachable() const
{
    if (m_kind != Kind::Socket)
        return false;
    const QString words = text();
    // "Connection reset by peer" must not match here: the node was reached then, and may have
    // taken the request.
    return words.contains(QLatin1String("Connection refused")) || words.contains(QLatin1String("Host not found"));
}

} // namespace eth
