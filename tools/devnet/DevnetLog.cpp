/*
 * Builds the text shown to people in the log: whole event lines, exact BNB amounts and shortened
 * addresses.
 */
#include "DevnetLog.h"

#include <QTime>

#include <cstdio>

namespace devnet {

void logEvent(const char* topic, const QString& text)
{
    const QByteArray line = QStringLiteral("%1 %2 %3\n")
                                .arg(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")),
                                     QString::fromLatin1(topic).leftJustified(8), text)
                                .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

QString bnb(const eth::Uint256& wei)
{
    static const eth::Uint256 one = eth::Uint256(1'000'000'000'000'000'000ull);
    QString text = eth::toDecimal(wei / one);
    // The remainder is padded to 18 digits to keep its leading zeros: 90'000'000'000'000'000 wei
    // gives "0" and "090000000000000000", trimmed to "0.09 BNB". A whole amount loses all its
    // zeros and gets no point.
    QString fraction = eth::toDecimal(wei % one).rightJustified(18, QLatin1Char('0'));
    while (fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);
    if (!fraction.isEmpty())
        text += QLatin1Char('.') + fraction;
    return text + QStringLiteral(" BNB");
}

QString shortAddress(const QString& address)
{
    // The short form takes eleven characters, so cutting anything up to twelve would gain almost
    // nothing.
    if (address.size() <= 12)
        return address;
    return address.left(6) + QStringLiteral("…") + address.right(4);
}

} // namespace devnet
