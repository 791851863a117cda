#include "shell/DisplayFormat.h"

namespace yemaro {

QString shortText(const QString &text)
{
    if (text.size() <= 10)
        return text;
    return text.left(6) + QStringLiteral("...") + text.right(4);
}

QString _formatearBnb(const eth::Uint256 &wei)
{
    QString texto = QString::number(eth::weiToBnb(wei), 'f', 6);
    // Fixed-point text always has its dot, so the zeros removed are decimals only.
    while (texto.endsWith(QLatin1Char('0')))
        texto.chop(1);
    if (texto.endsWith(QLatin1Char('.')))
        texto.chop(1);
    return texto;
}

} // namespace yemaro
