#pragma once

#include "AppExport.h"

#include "eth/Amount.h"
#include "eth/EventLog.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

// What the history of one wallet is made of, as read from the game contract's logs and kept
// in the local cache, and the rules that turn it into the rows "Mis sorteos" shows.
namespace yemaro::history {

// Players of a full basket.
inline constexpr int plazas = 10;

// One EntradaRegistrada of the player: a place in one round.
struct Entrada
{
    quint64 ronda = 0;
    int nido = 0;
    int canasta = 0;
    quint64 numero = 0;
    quint64 bloque = 0;
    QString tx;
    qint64 tiempo = 0;   // the block's time, seconds since 1970; 0 while unknown
    friend bool operator==(const Entrada &, const Entrada &) = default;
};

// One result log of a round the player is in.
struct Suceso
{
    enum class Tipo { GanadorDeclarado = 0, PremioPagado = 1, Reembolsado = 2, PagoFallido = 3 };
    Tipo tipo = Tipo::GanadorDeclarado;
    quint64 ronda = 0;
    int nido = 0;
    int canasta = 0;
    QString direccion;    // winner, refunded player or credited receiver, lower case
    eth::Uint256 valor;   // the winner's number for GanadorDeclarado, else the amount in wei
    quint64 bloque = 0;
    QString tx;
    quint64 indice = 0;   // the log's index in its block
    friend bool operator==(const Suceso &, const Suceso &) = default;
};

// What the contract answers about a round still open: its players, whether it is drawn,
// and whether it was voided (by a deadline when not drawn: its hashes are free again).
struct EstadoRonda
{
    int jugadores = 0;
    bool sorteada = false;
    bool anulada = false;
};

enum class Estado { Esperando, Sorteando, Ganado, NoGanado, Reembolsado, Acreditado, Anulado };

// One row of "Mis sorteos".
struct Fila
{
    Entrada entrada;
    Estado estado = Estado::Esperando;
    int jugadores = 0;            // waiting: players so far
    eth::Uint256 monto;           // won, refunded or credited: the amount in wei
    QString ganador;              // not won: the winner's address
    quint64 numeroGanador = 0;
    QString txResultado;          // the transaction that ended the round
    friend bool operator==(const Fila &, const Fila &) = default;
};

// The player's entry a log states, when the log is an EntradaRegistrada of this player
// (topic 3) that a reorganisation did not take back. Throws std::invalid_argument on a
// log it cannot read.
APP_EXPORT std::optional<Entrada> leerEntrada(const eth::EventLog &log, const QByteArray &topicoEntrada,
                                             const QString &jugador);

// The result a log states: GanadorDeclarado, PremioPagado, Reembolsado or PagoFallido by
// its first topic; nothing for any other log or a removed one. Throws std::invalid_argument
// on a log of those events it cannot read.
struct TopicosResultado
{
    QByteArray ganadorDeclarado;
    QByteArray premioPagado;
    QByteArray reembolsado;
    QByteArray pagoFallido;
    QList<QByteArray> todos() const { return {ganadorDeclarado, premioPagado, reembolsado, pagoFallido}; }
};
APP_EXPORT std::optional<Suceso> leerSuceso(const eth::EventLog &log, const TopicosResultado &topicos);

// The row of an entry. `verificado`: the contract confirmed the round's GanadorDeclarado
// (estadoRonda drawn for this basket, ganadorDeRonda the same winner and number); until
// then a declared result is not shown and the round reads as drawing. `estado`: the
// contract's answer for a round without a declared winner, when there is one; a round it
// holds void and not drawn is over, whatever logs claim.
APP_EXPORT Fila filaDe(const Entrada &entrada, const QList<Suceso> &sucesosDeLaRonda, bool verificado,
                       std::optional<EstadoRonda> estado, const QString &jugador);

// Waiting and drawing rounds: the player's draw goes on.
APP_EXPORT bool enCurso(Estado estado);

// The row's state in the player's words.
APP_EXPORT QString textoEstado(const Fila &fila);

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

} // namespace yemaro::history
