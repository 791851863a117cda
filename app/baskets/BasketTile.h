#pragma once

#include "AppExport.h"

#include <QString>

namespace yemaro::baskets {

// Every nest has ten baskets of ten places each.
inline constexpr int canastasPorNido = 10;
inline constexpr int plazasPorCanasta = 10;

// How one basket tile looks for the participant count last read for it. Colours are names
// of the Theme's colours, so the view keeps every colour value in one place.
struct BasketTile
{
    int numero = 0;
    QString relleno;        // "3/10"
    QString etiqueta;       // "Canasta" or "Finalizado"
    QString colorBorde;
    QString colorRelleno;
};

// A count other than 0 and 10 (a value the contract should never give, too) shows the
// basket as running, so a tap still reads it afresh.
APP_EXPORT BasketTile basketTile(int numero, int participantes);

} // namespace yemaro::baskets
