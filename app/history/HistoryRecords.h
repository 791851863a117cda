#pragma once

#include "AppExport.h"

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
// The contract's PLAZO_LLENADO: an open round can be voided this long after it opened.
inline constexpr qint64 plazoLlenadoSegundos = 7 * 24 * 3600;

// estadoRonda's round states (its seventh output).
enum class EstadoContrato { Abierta = 0, EsperandoSorteo = 1, Pagada = 2, Anulada = 3 };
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

// One answer of hashesDeJugador(jugador, desde, pagina): (hashes, nidos, montos, estados),
// one item each per hash, as positions from `desde`. Throws RespuestaInvalida for lists that
// do not match, more than a page, a hash that is not 32 bytes, or a state or amount no
// payment has.
APP_EXPORT QList<HashPagado> hashesDePagina(const QList<eth::AbiValue> &salida, quint64 desde, quint64 pagina);

enum class Estado { Esperando, Sorteando, Ganado, NoGanado, Reembolsado, Acreditado, Anulado };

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

// Whether a round in this state has ended: paid, or void.
APP_EXPORT bool terminada(const EstadoRonda &estado);

// The row of a round. Without a state the round reads as waiting. A state read at the
// finalized block (`final`) that says the round ended gives the result: won (the prize),
// not won, a draw the winner refused (each stake refunded, the winner's credited) or a
// deadline void (the hash free again). An ended state not yet final reads as drawing.
APP_EXPORT Fila filaDe(const RondaDelJugador &ronda, const QString &jugador);

// Paid, won and refunded over the rows and the payment hashes.
APP_EXPORT Totales totalesDe(const QList<Fila> &filas, const QList<HashPagado> &hashes);

// Waiting and drawing rounds: the player's draw goes on.
APP_EXPORT bool enCurso(Estado estado);

// The row's state in the player's words.
APP_EXPORT QString textoEstado(const Fila &fila);

// "Ronda R · Tu número: N · Entrada: P BNB · fecha" for the row's second line.
APP_EXPORT QString detalleDe(const Fila &fila);

// "Nido N - Canasta M".
APP_EXPORT QString nombreCanasta(int nido, int canasta);

// The start-up line for a draw still running.
APP_EXPORT QString lineaEnCurso(const Entrada &entrada);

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
