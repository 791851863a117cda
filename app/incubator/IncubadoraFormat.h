#pragma once

#include "AppExport.h"
#include "incubator/DrawLogs.h"

#include "eth/Amount.h"

#include <QString>

#include <chrono>
#include <optional>

// How the incubator screen writes times, amounts and the payment message.
namespace yemaro::incubator {

// MM:SS, the minutes taken modulo 60 (no hours): 60 s is 01:00, 0 s is 00:00.
APP_EXPORT QString _formatDurationHMS(std::chrono::seconds tiempo);

// An amount in wei as BNB with at most 6 decimals, without trailing zeros or dot:
// 9 × 10^15 wei is 0.009, 10^18 wei is 1, 1 wei is 0.
APP_EXPORT QString _formatearBnb(const eth::Uint256 &wei);

struct MensajePagos
{
    QString titulo;
    QString cuerpo;
    bool reembolso = false;  // the one good news (green); the others are warnings (orange)
    friend bool operator==(const MensajePagos &, const MensajePagos &) = default;
};

// The message the screen shows about the draw's payments, or nothing when there is no
// news. The first case that applies wins.
APP_EXPORT std::optional<MensajePagos> _buildMensajePagos(const PagosDelSorteo &pagos);

} // namespace yemaro::incubator
