#include "baskets/BasketTile.h"

namespace yemaro::baskets {

BasketTile basketTile(int numero, int participantes)
{
    BasketTile tile;
    tile.numero = numero;
    tile.relleno = QStringLiteral("%1/%2").arg(participantes).arg(plazasPorCanasta);
    if (participantes == 0) {
        tile.etiqueta = QStringLiteral("Canasta");
        tile.colorBorde = QStringLiteral("green");
        tile.colorRelleno = QStringLiteral("white");
    } else if (participantes == plazasPorCanasta) {
        tile.etiqueta = QStringLiteral("Finalizado");
        tile.colorBorde = QStringLiteral("red");
        tile.colorRelleno = QStringLiteral("yellow");
    } else {
        tile.etiqueta = QStringLiteral("Canasta");
        tile.colorBorde = QStringLiteral("orange");
        tile.colorRelleno = QStringLiteral("yellow");
    }
    return tile;
}

} // namespace yemaro::baskets
