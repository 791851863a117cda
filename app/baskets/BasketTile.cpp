/*
 * Turns a basket's number and participant count into the texts and colour names its tile shows,
 * keeping no state between calls.
 */
#include "baskets/BasketTile.h"

#include <QCoreApplication>

namespace yemaro::baskets {

BasketTile basketTile(int numero, int participantes)
{
    BasketTile tile;
    tile.numero = numero;
    tile.relleno = QStringLiteral("%1/%2").arg(participantes).arg(plazasPorCanasta);
    if (participantes == 0) {
        tile.etiqueta = QCoreApplication::translate("BasketTile", "Canasta");
        tile.colorBorde = QStringLiteral("green");
        tile.colorRelleno = QStringLiteral("white");
    } else if (participantes == plazasPorCanasta) {
        // The full basket is matched exactly, not with >=: a count of 12 falls to the last branch
        // and shows as "12/10" with the running colours.
        tile.etiqueta = QCoreApplication::translate("BasketTile", "Finalizado");
        tile.colorBorde = QStringLiteral("red");
        tile.colorRelleno = QStringLiteral("yellow");
    } else {
        tile.etiqueta = QCoreApplication::translate("BasketTile", "Canasta");
        tile.colorBorde = QStringLiteral("orange");
        tile.colorRelleno = QStringLiteral("yellow");
    }
    return tile;
}

} // namespace yemaro::baskets
