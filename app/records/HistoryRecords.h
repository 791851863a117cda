#pragma once

#include "AppExport.h"
#include "chain/GameContract.h"
#include "chain/RoundPush.h"

#include "eth/Amount.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <stdexcept>

namespace eth {
class AbiValue;
}

// What the history of one wallet is made of, as the game contract's per-player indexes and
// round views give it and the local cache keeps it, and the rules that turn it into the
// rows and totals "Mis sorteos" shows. No log is needed for any of it.
namespace yemaro::history {

// The contract's PLAZAS: players of a full basket.
inline constexpr int plazas = 10;
// The contract's PORCENTAJE_GANADOR: the winner's share of the pot.
inline constexpr int porcentajeGanador = 90;
// estadoRonda's round states (its seventh output), and anulacionDeRonda's reasons.
using EstadoContrato = game::EstadoRonda;
using MotivoAnulacion = game::MotivoAnulacion;
// hashesDeJugador's hash states.
enum class EstadoHash { SinUsar = 0, Usado = 1, Reembolsado = 2 };

// One place of the player's in a round.
struct Entrada
{
    quint64 ronda = 0;
    int nido = 0;
    int canasta = 0;
    quint64 numero = 0;
    // A block no result of the round comes before: the block of its draw's request once
    // full, else the finalized block a read last saw it open at. Where a draw monitor
    // starts looking for the result.
    quint64 bloque = 0;
    QString tx;          // the entry's transaction, where known (never from the indexes)
    qint64 tiempo = 0;   // when the round filled, else when it opened; 0 while unknown
    friend bool operator==(const Entrada &, const Entrada &) = default;
};

// estadoRonda (and ganadorDeRonda once drawn) of one round, as read at one block.
struct EstadoRonda
{
    int nido = 0;
    int canasta = 0;
    int jugadores = 0;
    bool sorteada = false;
    EstadoContrato estado = EstadoContrato::Abierta;
    eth::Uint256 precio;           // what every place paid
    quint64 bloqueSolicitud = 0;   // 0 until full
    QString ganador;               // lower case; empty until drawn
    quint64 numeroGanador = 0;
    // Why a void round was voided; Ninguno for any other, and for a void whose reason was
    // not read yet.
    MotivoAnulacion motivo = MotivoAnulacion::Ninguno;
    // anulacionDeRonda's second output for a round still open, waiting or not asked: from
    // when anularRonda takes it (the chain's time); 0 when never, or not asked yet.
    qint64 anulableDesde = 0;
    // At the block of this read: anularRonda would take the round, and, for an open one,
    // its nest no longer sells places at its price (which voids it at once).
    bool anulable = false;
    bool precioCambiado = false;
    friend bool operator==(const EstadoRonda &, const EstadoRonda &) = default;
};

// One position of rondasDeJugador, with what the contract last said of its round. `final`:
// the state was read at the finalized block and the round had ended there; nothing can
// change it any more, so it is never asked again.
struct RondaDelJugador
{
    quint64 posicion = 0;
    Entrada entrada;
    std::optional<EstadoRonda> estado;
    bool final = false;
    friend bool operator==(const RondaDelJugador &, const RondaDelJugador &) = default;
};

// One position of hashesDeJugador: a payment of the player's.
struct HashPagado
{
    quint64 posicion = 0;
    QString hash;   // "0x" + 64 lower-case hex digits
    int nido = 0;
    eth::Uint256 monto;
    EstadoHash estado = EstadoHash::SinUsar;
    friend bool operator==(const HashPagado &, const HashPagado &) = default;
};

// A reply of an index or view that does not hold what the contract returns.
class RespuestaInvalida : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A count that the contract keeps small (a nest, a basket, a state); throws RespuestaInvalida.
APP_EXPORT int enteroPequeno(const eth::AbiValue &valor);

// One answer of anulacionDeRonda(id): why a void round was voided, and from when anularRonda
// takes a round still open, waiting or not asked (0: never). Throws RespuestaInvalida for an
// answer too short or a reason the contract has no name for.
struct Anulacion
{
    MotivoAnulacion motivo = MotivoAnulacion::Ninguno;
    qint64 anulableDesde = 0;
};
APP_EXPORT Anulacion anulacionDe(const QList<eth::AbiValue> &salida);

// One answer of hashesDeJugador(jugador, desde, pagina): (hashes, nidos, montos, estados),
// one item each per hash, as positions from `desde`. Throws RespuestaInvalida for lists that
// do not match, more than a page, a hash that is not 32 bytes, or a state or amount no
// payment has.
APP_EXPORT QList<HashPagado> hashesDePagina(const QList<eth::AbiValue> &salida, quint64 desde, quint64 pagina);

// A row's state. The last two are rounds held up until someone calls the contract for them:
// full with the draw not asked yet (the coordinator refused it), and drawn but not paid.
enum class Estado {
    Esperando,
    Sorteando,
    Ganado,
    NoGanado,
    Reembolsado,
    Acreditado,
    Anulado,
    SinSolicitar,
    PorLiquidar,
};

// One row of "Mis sorteos".
struct Fila
{
    Entrada entrada;
    Estado estado = Estado::Esperando;
    int jugadores = 0;            // waiting: players so far
    eth::Uint256 apuesta;         // the stake paid for the place: the round's price; 0 while unknown
    eth::Uint256 monto;           // won, refunded or credited: the amount in wei
    QString ganador;              // drawn: the winner's address
    quint64 numeroGanador = 0;
    quint64 bloqueSorteo = 0;     // the block of the draw's request, 0 before the round filled
    bool final = false;           // the result stands at the finalized block
    MotivoAnulacion motivo = MotivoAnulacion::Ninguno;   // void: why
    bool anulable = false;        // not over: anyone may void it now
    bool precioCambiado = false;  // open at a price its nest no longer sells
    friend bool operator==(const Fila &, const Fila &) = default;
};

// What the player paid, won and got back over the whole history.
struct Totales
{
    eth::Uint256 pagado;        // every payment hash's amount
    eth::Uint256 ganado;        // prizes
    eth::Uint256 reembolsado;   // voided draws' stakes given back, and refunded hashes
    friend bool operator==(const Totales &, const Totales &) = default;
};

// The prize of a round of this price: the contract's 90 % of ten places.
APP_EXPORT eth::Uint256 premioDe(const eth::Uint256 &precio);

// Whether an answer of estadoRonda (and ganadorDeRonda) for a round of the player's can be
// believed: a real nest and basket, at most ten players, a price, a drawn round with a
// winner and number, and, where the player is named the winner, the player's own number.
APP_EXPORT bool estadoCreible(const EstadoRonda &estado, const Entrada &entrada, const QString &jugador);

// Whether a round in this state has ended for good: paid, or void. A round whose draw is not
// asked yet, or drawn and not paid, still moves on.
APP_EXPORT bool terminada(const EstadoRonda &estado);

// The row of a round. Without a state the round reads as waiting. A state read at the
// finalized block (`final`) that says the round ended gives the result: won (the prize),
// not won, a draw the winner refused (each stake refunded, the winner's credited) or a void
// without a draw (the hash free again). An ended state not yet final reads as drawing. A
// round held up shows as such, with what can be done for it.
APP_EXPORT Fila filaDe(const RondaDelJugador &ronda, const QString &jugador);

// Paid, won and refunded over the rows and the payment hashes.
APP_EXPORT Totales totalesDe(const QList<Fila> &filas, const QList<HashPagado> &hashes);

// Waiting, drawing and held-up rounds: the player's draw goes on.
APP_EXPORT bool enCurso(Estado estado);

// What anyone may call the contract for, for the row's round as it was last read: ask its
// refused draw again, pay out its recorded draw, or void it once it can be.
APP_EXPORT QList<chains::RoundCall> accionesDe(const Fila &fila);

// The row's state in the player's words.
APP_EXPORT QString textoEstado(const Fila &fila);

// "Ronda R · Tu número: N · Entrada: P BNB · fecha" for the row's second line.
APP_EXPORT QString detalleDe(const Fila &fila);

// "Nido N - Canasta M".
APP_EXPORT QString nombreCanasta(int nido, int canasta);

// The start-up line for a draw still running; `detencion`, when not empty, what holds it up
// (a row's state text) on a line of its own.
APP_EXPORT QString lineaEnCurso(const Entrada &entrada, const QString &detencion = {});

// What the start-up line adds for a row held up (its draw not asked, not paid, or voidable
// now); empty for any other.
APP_EXPORT QString detencionDe(const Fila &fila);

// The incubator's parameters for the entry, as the basket entry pushes them.
APP_EXPORT QVariantMap parametrosIncubadora(const Entrada &entrada, const QString &rpcUrl,
                                            const QString &contractAddress, const QString &contractAbi,
                                            const QString &jugador);

// The explorer page of a transaction, or an empty text where the chain has no explorer.
APP_EXPORT QString enlaceExplorador(const QString &base, const QString &tx);

// The explorer page of a block, from the build's transaction page prefix ("…/tx/" becomes
// "…/block/"); empty where the chain has no explorer or the block is unknown.
APP_EXPORT QString enlaceBloque(const QString &baseTx, quint64 bloque);

// The row's explorer page: the entry's transaction where known, else the block where the
// round filled and asked for its draw.
APP_EXPORT QString enlaceDe(const Fila &fila, const QString &baseTx);

} // namespace yemaro::history
