#pragma once

#include "AppExport.h"

#include "eth/Amount.h"
#include "eth/EventLog.h"

#include <QList>
#include <QString>

#include <optional>

// How the incubator reads the game contract's GanadorDeclarado logs, which only tell it to
// ask the contract sooner: the nest in topic 1, the basket in topic 2, the winner in topic
// 3; the data is the number, then the round's id. A basket runs one round after another,
// so only the round's id tells a finished round's late logs from the player's. Logs a
// reorganisation took back (`removed`) count for nothing.
namespace yemaro::incubator {

// A topic text ("0x" and hexadecimal digits) as a number; an absent topic (empty text)
// reads as 0. Throws std::invalid_argument when the text is not hexadecimal.
APP_EXPORT eth::Uint256 _topicABigInt(const QString &topic);

// "0x" and the last 40 characters of an address topic, in lower case; empty when the
// text is shorter than 40 characters.
APP_EXPORT QString _direccionDeTopic(const QString &topic);

// Whether the log names this nest and basket (it needs more than three topics and data).
APP_EXPORT bool _esDeMiCanasta(const eth::EventLog &log, quint64 nido, quint64 canasta);

// The first 32-byte word of a log's data (the number or amount) as an unsigned number;
// shorter data is read whole.
APP_EXPORT eth::Uint256 datoComoEntero(const QByteArray &data);

// The round's id, the second word of a draw log's data; 0 when the data has no second word.
APP_EXPORT quint64 rondaDeLog(const eth::EventLog &log);

// Whether a draw log belongs to the round: any round when `ronda` is 0 (unknown), else only
// a log that names exactly that round. A removed log belongs to none.
APP_EXPORT bool esDeMiRonda(const eth::EventLog &log, quint64 ronda);

struct Ganador
{
    QString direccion;              // "0x" + 40 lower-case hexadecimal digits
    int numero = 0;                 // above 0
    std::optional<quint64> bloque;  // the block of the log that declared it
    quint64 ronda = 0;              // the round the log names; 0 when it names none
};

// The winner a GanadorDeclarado log declares for this basket and round (any round when
// `ronda` is 0); nothing when the log is of another basket or round, was removed or names
// number 0. Throws std::invalid_argument on a log it cannot read.
APP_EXPORT std::optional<Ganador> leerGanador(const eth::EventLog &log, quint64 nido, quint64 canasta,
                                              quint64 ronda);

} // namespace yemaro::incubator
