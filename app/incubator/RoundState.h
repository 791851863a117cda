#pragma once

#include "AppExport.h"

#include "eth/AbiValue.h"
#include "eth/Amount.h"

#include <QList>
#include <QString>

#include <optional>

// What the game contract's views say about one round, and what the incubator makes of it:
// the round's own player count and outcome (estadoRonda), the void's reason
// (anulacionDeRonda) and the payments of its draw. The contract's state is what the screen
// shows; a log can only make the screen ask sooner.
namespace yemaro::incubator {

// estadoRonda(id): (nido, canasta, jugadores, sorteada, solicitud, bloqueSolicitud, estado,
// precio).
struct EstadoDeRonda
{
    quint64 nido = 0;
    quint64 canasta = 0;
    int jugadores = 0;
    bool sorteada = false;
    int estado = 0;   // 0 open, 1 waiting for its draw, 2 paid, 3 void
    eth::Uint256 precio = 0;

    // Throws std::invalid_argument on an answer too short to be estadoRonda's.
    static EstadoDeRonda fromOutputs(const QList<eth::AbiValue> &outputs);

    bool deLaCanasta(quint64 n, quint64 c) const { return nido == n && canasta == c; }
    bool anulada() const;
    // Void without a draw: a deadline passed, and the players' hashes are unused again.
    bool anuladaPorPlazo() const { return anulada() && !sorteada; }
    // Void because the drawn winner refused the prize: everyone else got their entry back.
    bool ganadorRechazoElPago() const { return anulada() && sorteada; }
};

// anulacionDeRonda's reasons (the contract's MotivoAnulacion).
enum class MotivoAnulacion { Ninguno = 0, GanadorRechazaPago = 1, SinCompletarATiempo = 2, SorteoNoLlego = 3 };

// What the draw's payments mean for the player.
struct PagosDelSorteo
{
    bool pagoGanadorFallido = false;
    bool soyGanador = false;
    bool miPagoFallido = false;
    std::optional<eth::Uint256> miReembolso;   // in wei; absent when nothing came back

    // A failed payment or a refund: something the player is told about.
    bool hayNovedades() const { return pagoGanadorFallido || miPagoFallido || miReembolso.has_value(); }
    friend bool operator==(const PagosDelSorteo &, const PagosDelSorteo &) = default;
};

// The payments of a drawn round as the contract settles them: a paid round pays the winner
// and nobody else; a winner who refuses voids it, keeps a credit of their own stake instead
// of the prize and every other player is sent their stake (the round's price) back, or has
// it credited when their address refuses it too. `yoAceptoPagos`: the player's address
// surely took the refund (an address without code cannot refuse a payment); otherwise the
// state cannot tell a refund sent from one credited, and nothing is said about it.
APP_EXPORT PagosDelSorteo pagosSegunContrato(const EstadoDeRonda &estado, const QString &ganador, const QString &yo,
                                             bool yoAceptoPagos);

} // namespace yemaro::incubator
