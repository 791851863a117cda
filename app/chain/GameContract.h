#pragma once

#include "AppExport.h"
#include "eth/Amount.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace eth {
class ContractHandle;
}

namespace yemaro::game {

// The address of the game contract this build talks to ("0x" + 40 lower-case hex digits).
APP_EXPORT QString contractAddress();

// The game contract from the shipped ABI asset, read and parsed once per process (a copy of
// the handle shares it). Throws when the asset is missing or its ABI does not parse.
APP_EXPORT eth::ContractHandle loadContract();

// estadoRonda's seventh output, the contract's EstadoRonda. The contract only ever adds
// states at the end, so the numbers below keep their meaning in stored caches.
enum class EstadoRonda : int {
    Abierta = 0,          // filling
    EsperandoSorteo = 1,  // full, its draw asked and not answered yet
    Pagada = 2,           // drawn and paid
    Anulada = 3,          // void: the drawn winner refused the prize, or it could not be drawn
    SinSolicitar = 4,     // full, the coordinator refused its draw's request: anyone may ask again
    PorLiquidar = 5,      // the draw's word is recorded, the payout waits: anyone may run it
};

// anulacionDeRonda's first output, the contract's MotivoAnulacion.
enum class MotivoAnulacion : int {
    Ninguno = 0,
    GanadorRechazaPago = 1,   // drawn; the winner's address refused the prize
    SinCompletarATiempo = 2,  // not full within PLAZO_LLENADO
    SorteoNoLlego = 3,        // the draw did not come within PLAZO_SORTEO
    PrecioCambiado = 4,       // the nest's price changed while the round was open
    SorteoNoSolicitado = 5,   // its draw could not be asked within PLAZO_SOLICITUD
};

// A state or reason as the contract answers it; nothing for a number it has no name for
// (a node that lies, or a contract newer than this program).
APP_EXPORT std::optional<EstadoRonda> estadoRondaDe(const eth::Uint256 &valor);
APP_EXPORT std::optional<MotivoAnulacion> motivoAnulacionDe(const eth::Uint256 &valor);

// Whether a round in this state can no longer change: paid, or void. A full round whose
// draw is not asked yet, or whose draw is recorded but not paid, still moves on.
APP_EXPORT bool rondaTerminada(EstadoRonda estado);

// A void round that had no draw (every reason but a refusing winner): its players' hashes
// are unused again.
APP_EXPORT bool anulacionSinSorteo(MotivoAnulacion motivo);

// The contract's deadlines, in seconds: an open round can be voided PLAZO_LLENADO after it
// opened, a full round whose draw could not be asked PLAZO_SOLICITUD after it filled.
inline constexpr qint64 plazoLlenadoSegundos = 7 * 24 * 3600;
inline constexpr qint64 plazoSolicitudSegundos = 24 * 3600;

} // namespace yemaro::game
