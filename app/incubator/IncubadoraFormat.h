#pragma once

#include "AppExport.h"
#include "incubator/RoundState.h"
#include "shell/DisplayFormat.h"

#include "eth/Amount.h"

#include <QString>

#include <chrono>
#include <optional>

// How the incubator screen writes times, amounts and the payment message.
namespace yemaro::incubator {

// MM:SS, the minutes taken modulo 60 (no hours): 60 s is 01:00, 0 s is 00:00.
APP_EXPORT QString _formatDurationHMS(std::chrono::seconds tiempo);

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

// What the screen says when the round was voided without a draw (a deadline passed, or the
// nest's price changed): the draw is off and the player's hash is free again. Told in the
// payment message's frame, as a warning.
APP_EXPORT MensajePagos _buildMensajeAnulacion(MotivoAnulacion motivo);

// What the screen says while the round is held up: its draw not asked, its draw recorded and
// not paid, or a round anyone may void now; nothing when it is none of these. The player is
// sent to "Mis sorteos", where the round can be pushed on. Told in the payment message's
// frame, as a warning.
APP_EXPORT std::optional<MensajePagos> _buildMensajeDetenida(const RondaDetenida &detenida);

} // namespace yemaro::incubator
