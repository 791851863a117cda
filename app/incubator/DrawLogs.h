#pragma once

#include "AppExport.h"

#include "eth/Amount.h"
#include "eth/EventLog.h"

#include <QList>
#include <QString>

#include <optional>

// How the incubator reads the game contract's draw logs: GanadorDeclarado, PagoFallido and
// Reembolsado all carry the nest in topic 1, the basket in topic 2 and an address in topic
// 3; nothing else in a log tells one draw from another.
namespace yemaro::incubator {

// A topic text ("0x" and hexadecimal digits) as a number; an absent topic (empty text)
// reads as 0. Throws std::invalid_argument when the text is not hexadecimal.
APP_EXPORT eth::Uint256 _topicABigInt(const QString &topic);

// "0x" and the last 40 characters of an address topic, in lower case; empty when the
// text is shorter than 40 characters.
APP_EXPORT QString _direccionDeTopic(const QString &topic);

// Whether the log names this nest and basket (it needs more than three topics and data).
APP_EXPORT bool _esDeMiCanasta(const eth::EventLog &log, quint64 nido, quint64 canasta);

// A log's data as one unsigned big-endian number. Throws std::invalid_argument when it
// does not fit in 256 bits.
APP_EXPORT eth::Uint256 datoComoEntero(const QByteArray &data);

struct Ganador
{
    QString direccion;              // "0x" + 40 lower-case hexadecimal digits
    int numero = 0;                 // above 0
    std::optional<quint64> bloque;  // the block of the log that declared it
};

// The winner a GanadorDeclarado log declares for this basket; nothing when the log is of
// another basket or names number 0. Throws std::invalid_argument on a log it cannot read.
APP_EXPORT std::optional<Ganador> leerGanador(const eth::EventLog &log, quint64 nido, quint64 canasta);

// The newest of the winners declared for this basket among logs in the order the node
// gave them (oldest first). Throws like leerGanador on the first unreadable log it meets.
APP_EXPORT std::optional<Ganador> ganadorMasReciente(const QList<eth::EventLog> &logs, quint64 nido,
                                                    quint64 canasta);

// What the payment logs of a draw say about the player.
struct PagosDelSorteo
{
    bool pagoGanadorFallido = false;
    bool soyGanador = false;
    bool miPagoFallido = false;
    std::optional<eth::Uint256> miReembolso;  // in wei; absent when nothing came back

    // A failed payment or a refund: something the player is told about.
    bool hayNovedades() const { return pagoGanadorFallido || miPagoFallido || miReembolso.has_value(); }
    friend bool operator==(const PagosDelSorteo &, const PagosDelSorteo &) = default;
};

// Reads the PagoFallido and Reembolsado logs of a draw (in the order received) for the
// player `yo` and the winner `ganador`. Throws std::invalid_argument on an unreadable log.
APP_EXPORT PagosDelSorteo leerPagos(const QList<eth::EventLog> &fallidos, const QList<eth::EventLog> &reembolsos,
                                    quint64 nido, quint64 canasta, const QString &yo, const QString &ganador);

} // namespace yemaro::incubator
