#pragma once

#include "AppExport.h"
#include "chain/GameContract.h"

#include "eth/AbiValue.h"
#include "eth/Amount.h"

#include <QList>
#include <QString>

#include <optional>

// What the game contract's views say about one round, and what the incubator makes of it:
// the round's own player count and outcome (estadoRonda), the void's reason and deadline
// (anulacionDeRonda) and the payments of its draw. The contract's state is what the screen
// shows; a log can only make the screen ask sooner.
namespace yemaro::incubator {

using MotivoAnulacion = game::MotivoAnulacion;

// estadoRonda(id): (nido, canasta, jugadores, sorteada, solicitud, bloqueSolicitud, estado,
// precio).
struct APP_EXPORT EstadoDeRonda
{
    quint64 nido = 0;
    quint64 canasta = 0;
    int jugadores = 0;
    bool sorteada = false;
    game::EstadoRonda estado = game::EstadoRonda::Abierta;
    eth::Uint256 precio = 0;

    // Throws std::invalid_argument on an answer too short to be estadoRonda's, or with a
    // state the contract has no name for.
    static EstadoDeRonda fromOutputs(const QList<eth::AbiValue> &outputs);

    bool deLaCanasta(quint64 n, quint64 c) const { return nido == n && canasta == c; }
    bool anulada() const { return estado == game::EstadoRonda::Anulada; }
    // Void without a draw (a deadline passed, or the nest's price changed): the players'
    // hashes are unused again.
    bool anuladaSinSorteo() const { return anulada() && !sorteada; }
    // Void because the drawn winner refused the prize: everyone else got their entry back.
    bool ganadorRechazoElPago() const { return anulada() && sorteada; }
    // Full and held up until someone pushes it on: its draw not asked, or drawn and not paid.
    bool detenida() const
    {
        return estado == game::EstadoRonda::SinSolicitar || estado == game::EstadoRonda::PorLiquidar;
    }
};

// anulacionDeRonda(id): why a void round was voided, and from when anularRonda takes a round
// still open, waiting or not asked (the chain's time, in seconds; 0: never).
struct APP_EXPORT AnulacionDeRonda
{
    MotivoAnulacion motivo = MotivoAnulacion::Ninguno;
    qint64 anulableDesde = 0;

    // Throws std::invalid_argument on an answer too short, or a reason the contract has no
    // name for.
    static AnulacionDeRonda fromOutputs(const QList<eth::AbiValue> &outputs);
    // Whether anularRonda takes the round at the chain's time `ahora`.
    bool anulableEn(qint64 ahora) const { return anulableDesde > 0 && ahora >= anulableDesde; }
};

// What holds the player's round up while it is neither drawn nor void, as the screen tells
// it: a draw the coordinator refused to take, a draw recorded and not paid, or a round
// anyone may void now (past its deadline, or, while it fills, at a price its nest no longer
// sells). Anyone may push such a round on, from "Mis sorteos".
struct RondaDetenida
{
    game::EstadoRonda estado = game::EstadoRonda::Abierta;
    bool anulable = false;
    bool precioCambiado = false;
    friend bool operator==(const RondaDetenida &, const RondaDetenida &) = default;
};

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
