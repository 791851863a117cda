/*
 * Turns decoded contract answers into checked records, and those records into the rows, totals,
 * texts and links shown for one wallet's history. Raw values enter through enteroPequeno,
 * anulacionDe and hashesDePagina, which throw RespuestaInvalida on a reply of the wrong shape.
 * estadoCreible then judges whether a round's state holds together before HistoryScanner stores
 * it. filaDe makes a Fila of each stored round, and the totals, the calls on offer, the wording
 * and the explorer link are derived from that Fila. Nothing is kept between calls; apart from the
 * language in use, results depend on the arguments alone.
 */
#include "records/HistoryRecords.h"

#include "shell/DisplayFormat.h"
#include "shell/LanguageSettings.h"

#include "eth/AbiValue.h"
#include "eth/Hex.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>

#include <limits>

namespace yemaro::history {

namespace {

// The contract's NUMERO_MAXIMO and NIDOS, CANASTAS: what a real answer stays within.
constexpr quint64 numeroMaximo = 999;
constexpr int nidos = 3;
constexpr int canastas = 10;

} // namespace

// Multiplies before dividing, so the integer division drops nothing: a price of 7 wei gives 7 * 10
// * 90 / 100 = 63. Dividing first would turn small prices into 0.
eth::Uint256 premioDe(const eth::Uint256 &precio)
{
    return precio * plazas * porcentajeGanador / 100;
}

bool terminada(const EstadoRonda &estado)
{
    return game::rondaTerminada(estado.estado);
}

// Returns false rather than throwing, so HistoryScanner passes over this one round, keeps what it
// had of it and goes on with the rest. estado.ganador must already be lower case, since only
// jugador is lowered here.
bool estadoCreible(const EstadoRonda &estado, const Entrada &entrada, const QString &jugador)
{
    // Nests and baskets count from 1, so the 0 of an unset field fails too. enteroPequeno lets
    // through values up to a million; the real limits are applied here.
    if (estado.nido < 1 || estado.nido > nidos || estado.canasta < 1 || estado.canasta > canastas)
        return false;
    // The player holds a place, so a round with no players contradicts the entry. A zero price is
    // refused because detalleDe reads a stake of 0 as unknown.
    if (estado.jugadores < 1 || estado.jugadores > plazas || estado.precio == 0)
        return false;
    if (entrada.numero < 1 || entrada.numero > numeroMaximo)
        return false;
    // Paid means drawn; a round can only be drawn full and after its request.
    if (estado.estado == EstadoContrato::Pagada && !estado.sorteada)
        return false;
    // Held up means full and not drawn yet; a recorded draw had its request.
    if (estado.estado == EstadoContrato::SinSolicitar || estado.estado == EstadoContrato::PorLiquidar) {
        if (estado.jugadores != plazas || estado.sorteada)
            return false;
        // Only PorLiquidar needs a request block here: a round in SinSolicitar may still have 0,
        // its draw not having been asked.
        if (estado.estado == EstadoContrato::PorLiquidar && estado.bloqueSolicitud == 0)
            return false;
    }
    // Tests the draw flag and not the state, so a round voided after its draw must also name a
    // winner and a number within range.
    if (estado.sorteada) {
        if (estado.jugadores != plazas || estado.bloqueSolicitud == 0 || estado.ganador.isEmpty()
            || estado.numeroGanador < 1 || estado.numeroGanador > numeroMaximo)
            return false;
        // If the wallet entered with 42 and the answer names it as winner with 57, the answer
        // contradicts itself and is refused.
        if (estado.ganador == jugador.toLower() && estado.numeroGanador != entrada.numero)
            return false;
    }
    return true;
}

// Decides in order: no state, not settled, void without a draw, paid, and last void after a draw.
// Each step relies on the earlier ones having returned, so moving one changes what the later ones
// mean.
Fila filaDe(const RondaDelJugador &ronda, const QString &jugador)
{
    Fila fila;
    fila.entrada = ronda.entrada;
    // The defaults of Fila stand: Esperando with 0 players, for which textoEstado leaves out the
    // count.
    if (!ronda.estado)
        return fila;
    const EstadoRonda &e = *ronda.estado;
    fila.apuesta = e.precio;
    fila.jugadores = std::clamp(e.jugadores, 0, plazas);
    fila.bloqueSorteo = e.bloqueSolicitud;
    // An ended round not yet final stays on this branch, so no result is shown that could still be
    // undone. A Pagada round with ten players, read before finality, falls through to the last
    // case and shows as Sorteando.
    if (!terminada(e) || !ronda.final) {
        fila.anulable = e.anulable;
        fila.precioCambiado = e.precioCambiado && e.estado == EstadoContrato::Abierta;
        if (e.estado == EstadoContrato::SinSolicitar) {
            fila.estado = Estado::SinSolicitar;
        } else if (e.estado == EstadoContrato::PorLiquidar) {
            fila.estado = Estado::PorLiquidar;
        } else {
            // The player count covers states other than EsperandoSorteo: ten places taken means
            // nobody else is awaited.
            const bool lleno = e.estado == EstadoContrato::EsperandoSorteo || e.jugadores >= plazas;
            fila.estado = lleno ? Estado::Sorteando : Estado::Esperando;
        }
        return fila;
    }
    fila.final = true;
    // The draw flag separates the two kinds of void: without a draw the row ends here with monto
    // at 0, while a void after a draw goes on to the refund case below.
    if (e.estado == EstadoContrato::Anulada && !e.sorteada) {
        // No draw (a deadline passed, or the nest's price changed): the hash the place took
        // is free again, to enter or refund.
        fila.estado = Estado::Anulado;
        fila.motivo = e.motivo;
        return fila;
    }
    const bool gane = e.ganador == jugador.toLower();
    fila.ganador = e.ganador;
    fila.numeroGanador = e.numeroGanador;
    if (e.estado == EstadoContrato::Pagada) {
        fila.estado = gane ? Estado::Ganado : Estado::NoGanado;
        if (gane)
            fila.monto = premioDe(e.precio);
        return fila;
    }
    // The winner refused the prize: every stake goes back, the refusing winner's as a credit
    // to withdraw (a wallet of this program never refuses what it is sent).
    fila.estado = gane ? Estado::Acreditado : Estado::Reembolsado;
    // Winner or not, the amount is one stake and not the prize, and totalesDe adds it to
    // reembolsado.
    fila.monto = e.precio;
    return fila;
}

// Payments are counted from the hashes, never from the rows, so one not yet used in a round is
// included. With three hashes of 1 BNB, one refunded and one that won its round, the totals are 3
// paid, 1 refunded and 9 won. An Anulado row adds nothing: its stake counts as returned only once
// its hash reads Reembolsado.
Totales totalesDe(const QList<Fila> &filas, const QList<HashPagado> &hashes)
{
    Totales t;
    for (const HashPagado &h : hashes) {
        t.pagado += h.monto;
        if (h.estado == EstadoHash::Reembolsado)
            t.reembolsado += h.monto;
    }
    for (const Fila &f : filas) {
        if (f.estado == Estado::Ganado)
            t.ganado += f.monto;
        else if (f.estado == Estado::Reembolsado || f.estado == Estado::Acreditado)
            t.reembolsado += f.monto;
    }
    return t;
}

// A state not listed here counts as over, and accionesDe and detencionDe then offer no voiding and
// report no hold-up for it. A new state that still moves on has to be added.
bool enCurso(Estado estado)
{
    return estado == Estado::Esperando || estado == Estado::Sorteando || estado == Estado::SinSolicitar
           || estado == Estado::PorLiquidar;
}

// The list can hold two calls: a full round whose draw was not asked and whose deadline has passed
// gives SolicitarSorteo first, then AnularRonda.
QList<chains::RoundCall> accionesDe(const Fila &fila)
{
    QList<chains::RoundCall> acciones;
    if (fila.final)
        return acciones;
    if (fila.estado == Estado::SinSolicitar)
        acciones.append(chains::RoundCall::SolicitarSorteo);
    if (fila.estado == Estado::PorLiquidar)
        acciones.append(chains::RoundCall::LiquidarSorteo);
    // A recorded draw is never void, whatever a stale read said.
    if (fila.anulable && fila.estado != Estado::PorLiquidar && enCurso(fila.estado))
        acciones.append(chains::RoundCall::AnularRonda);
    return acciones;
}

QString textoEstado(const Fila &fila)
{
    // There is no default case, which lets a compiler warn when a new Estado has no text.
    switch (fila.estado) {
    case Estado::Esperando:
        // Must come before the anulable test: HistoryScanner marks an open round as voidable when
        // its price changed, so the other order would blame the deadline.
        if (fila.precioCambiado)
            return QCoreApplication::translate("HistoryRecords",
                                               "⚠️ El precio del nido cambió: la ronda ya se puede anular");
        if (fila.anulable)
            return QCoreApplication::translate("HistoryRecords",
                                               "⏳ La canasta no se llenó a tiempo: la ronda ya se puede anular");
        // No count while the contract has not answered: the player is in it, so 0 is never true.
        if (fila.jugadores <= 0)
            return QCoreApplication::translate("HistoryRecords", "⏳ Esperando jugadores");
        return QCoreApplication::translate("HistoryRecords", "⏳ Esperando jugadores (%1/%2)")
            .arg(fila.jugadores)
            .arg(plazas);
    case Estado::Sorteando:
        if (fila.anulable)
            return QCoreApplication::translate("HistoryRecords",
                                               "⏳ El sorteo no llegó a tiempo: la ronda ya se puede anular");
        return QCoreApplication::translate("HistoryRecords", "🎲 Sorteando...");
    case Estado::SinSolicitar:
        if (fila.anulable)
            return QCoreApplication::translate(
                "HistoryRecords", "⏳ Canasta llena: el sorteo no se pudo pedir a tiempo y la ronda ya se puede anular");
        return QCoreApplication::translate("HistoryRecords", "⏳ Canasta llena: el sorteo aún no se pudo pedir");
    case Estado::PorLiquidar:
        return QCoreApplication::translate("HistoryRecords", "🎲 El sorteo ya salió: falta pagarlo");
    case Estado::Ganado:
        return QCoreApplication::translate("HistoryRecords", "🏆 ¡Ganaste %1 BNB!").arg(_formatearBnb(fila.monto));
    case Estado::NoGanado:
        return QCoreApplication::translate("HistoryRecords", "No ganaste: ganó %1 con el número %2")
            .arg(shortText(fila.ganador))
            .arg(fila.numeroGanador);
    case Estado::Reembolsado:
        return QCoreApplication::translate("HistoryRecords", "💸 Reembolso de %1 BNB").arg(_formatearBnb(fila.monto));
    case Estado::Acreditado:
        return QCoreApplication::translate("HistoryRecords", "⚠️ Pago fallido: %1 BNB acreditados para retirar")
            .arg(_formatearBnb(fila.monto));
    case Estado::Anulado:
        // Two reasons have a wording of their own; any other, Ninguno included, gets the general
        // text at the end.
        if (fila.motivo == MotivoAnulacion::PrecioCambiado)
            return QCoreApplication::translate("HistoryRecords",
                                               "🚫 Sorteo anulado: el precio del nido cambió. Tu Hash quedó libre para "
                                               "entrar en otra canasta o reembolsarlo");
        if (fila.motivo == MotivoAnulacion::SorteoNoSolicitado)
            return QCoreApplication::translate("HistoryRecords",
                                               "🚫 Sorteo anulado: el sorteo no se pudo pedir a tiempo. Tu Hash quedó "
                                               "libre para entrar en otra canasta o reembolsarlo");
        return QCoreApplication::translate(
            "HistoryRecords", "🚫 Sorteo anulado: tu Hash quedó libre para entrar en otra canasta o reembolsarlo");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

QString detalleDe(const Fila &fila)
{
    // A stake of 0 means the contract has not described the round yet, so the amount is left out
    // instead of showing 0 BNB.
    QString detalle = fila.apuesta > 0
        ? QCoreApplication::translate("HistoryRecords", "Ronda %1 · Tu número: %2 · Entrada: %3 BNB")
              .arg(fila.entrada.ronda)
              .arg(fila.entrada.numero)
              .arg(_formatearBnb(fila.apuesta))
        : QCoreApplication::translate("HistoryRecords", "Ronda %1 · Tu número: %2")
              .arg(fila.entrada.ronda)
              .arg(fila.entrada.numero);
    // The date keeps the one layout it has always had; only the month's name follows the
    // language the program speaks.
    if (fila.entrada.tiempo > 0) {
        // Any language but English gets Spanish month names. The time is seconds since 1970 shown
        // in the computer's local zone; a 0 is skipped above, or it would print as a date around
        // the start of 1970.
        const bool english = LanguageSettings::instance().idioma() == QLatin1String(language::kEnglish);
        detalle += QStringLiteral(" · ")
            + QLocale(english ? QLocale::English : QLocale::Spanish)
                  .toString(QDateTime::fromSecsSinceEpoch(fila.entrada.tiempo), QStringLiteral("d MMM yyyy, HH:mm"));
    }
    return detalle;
}

QString nombreCanasta(int nido, int canasta)
{
    return QCoreApplication::translate("HistoryRecords", "Nido %1 - Canasta %2").arg(nido).arg(canasta);
}

QString lineaEnCurso(const Entrada &entrada, const QString &detencion)
{
    const QString linea = QCoreApplication::translate("HistoryRecords", "Tienes un sorteo en curso: %1")
                              .arg(nombreCanasta(entrada.nido, entrada.canasta));
    return detencion.isEmpty() ? linea : linea + QLatin1Char('\n') + detencion;
}

QString detencionDe(const Fila &fila)
{
    // A finished row can need no call, so it adds nothing to the start-up line.
    if (fila.final || !enCurso(fila.estado))
        return {};
    const bool detenida = fila.estado == Estado::SinSolicitar || fila.estado == Estado::PorLiquidar;
    // The condition groups as (detenida or anulable). SinSolicitar and PorLiquidar are reported at
    // once, Esperando and Sorteando only when voidable, and textoEstado then words the cause from
    // the same flags.
    return detenida || fila.anulable ? textoEstado(fila) : QString();
}

// The keys are plain strings that the reader of the map must match exactly, so renaming one here
// breaks that reader without a compile error. Both addresses are put in lower case, and the
// unsigned numbers are stored as qint64.
QVariantMap parametrosIncubadora(const Entrada &entrada, const QString &rpcUrl, const QString &contractAddress,
                                 const QString &contractAbi, const QString &jugador)
{
    QVariantMap incubadora;
    incubadora.insert(QStringLiteral("rpcUrl"), rpcUrl);
    incubadora.insert(QStringLiteral("contractAddress"), contractAddress.toLower());
    incubadora.insert(QStringLiteral("contractAbi"), contractAbi);
    incubadora.insert(QStringLiteral("nido"), entrada.nido);
    incubadora.insert(QStringLiteral("canasta"), entrada.canasta);
    incubadora.insert(QStringLiteral("numeroDeJugador"), qint64(entrada.numero));
    incubadora.insert(QStringLiteral("bloqueEntrada"), qint64(entrada.bloque));
    incubadora.insert(QStringLiteral("ronda"), qint64(entrada.ronda));
    incubadora.insert(QStringLiteral("publicAddress"), jugador.toLower());
    return incubadora;
}

QString enlaceExplorador(const QString &base, const QString &tx)
{
    if (base.isEmpty() || tx.isEmpty())
        return {};
    // Plain joining: base has to end with its own separator.
    return base + tx;
}

// Only a prefix ending in /tx/ can be rewritten: its last 4 characters are cut and, for block 123,
// /block/123 is added. Any other ending gives an empty text rather than a guessed address. Block 0
// means the draw was not requested.
QString enlaceBloque(const QString &baseTx, quint64 bloque)
{
    static const QString tx = QStringLiteral("/tx/");
    if (bloque == 0 || !baseTx.endsWith(tx))
        return {};
    return baseTx.left(baseTx.size() - tx.size()) + QStringLiteral("/block/") + QString::number(bloque);
}

// HistoryScanner never fills in the transaction for the places it reads from the index, so those
// rows link to the block of the draw's request, or to nothing while there is none.
QString enlaceDe(const Fila &fila, const QString &baseTx)
{
    if (!fila.entrada.tx.isEmpty())
        return enlaceExplorador(baseTx, fila.entrada.tx);
    return enlaceBloque(baseTx, fila.bloqueSorteo);
}

int enteroPequeno(const eth::AbiValue &valor)
{
    const eth::Uint256 v = valor.toUint();
    // Compared at full width before narrowing to int, so a huge answer cannot pass for a small
    // one. 1,000,000 is accepted and 1,000,001 throws; callers apply their own tighter limits.
    if (v > eth::Uint256(1'000'000))
        throw RespuestaInvalida("a small number out of range");
    return int(v);
}

Anulacion anulacionDe(const QList<eth::AbiValue> &salida)
{
    // Outputs past the second are ignored; fewer than two would make the indexing below run off
    // the list.
    if (salida.size() < 2)
        throw RespuestaInvalida("anulacionDeRonda answered too few values");
    const std::optional<MotivoAnulacion> motivo = game::motivoAnulacionDe(salida[0].toUint());
    if (!motivo)
        throw RespuestaInvalida("anulacionDeRonda answered a reason out of range");
    const eth::Uint256 desde = salida[1].toUint();
    // The time is later compared with the signed block time and has deadlines subtracted from it,
    // so it must fit qint64.
    if (desde > eth::Uint256(std::numeric_limits<qint64>::max()))
        throw RespuestaInvalida("anulacionDeRonda answered a time out of range");
    return Anulacion{*motivo, desde.convert_to<qint64>()};
}

// All or nothing: one bad item throws and the whole page is dropped, so the caller never stores
// part of it. A page shorter than asked is accepted here; HistoryScanner compares the count with
// what it requested.
QList<HashPagado> hashesDePagina(const QList<eth::AbiValue> &salida, quint64 desde, quint64 pagina)
{
    if (salida.size() < 4)
        throw RespuestaInvalida("hashesDeJugador answered too few values");
    const QList<eth::AbiValue> &hashes = salida[0].toList();
    // Inside this function the name hides the constant nidos at the top of the file.
    const QList<eth::AbiValue> &nidos = salida[1].toList();
    const QList<eth::AbiValue> &montos = salida[2].toList();
    const QList<eth::AbiValue> &estados = salida[3].toList();
    // The loop uses one index for all four lists, so unequal lengths would read past the end of
    // the shorter ones.
    if (nidos.size() != hashes.size() || montos.size() != hashes.size() || estados.size() != hashes.size()
        || quint64(hashes.size()) > pagina)
        throw RespuestaInvalida("hashesDeJugador answered lists that do not match");
    QList<HashPagado> leidos;
    for (qsizetype i = 0; i < hashes.size(); ++i) {
        HashPagado h;
        // Positions are absolute in the wallet's index: the third item of a page asked from 50 is
        // position 52.
        h.posicion = desde + quint64(i);
        const QByteArray bytes = hashes[i].toBytes();
        if (bytes.size() != 32)
            throw RespuestaInvalida("hashesDeJugador answered a hash that is not 32 bytes");
        h.hash = eth::toHex(bytes);
        h.nido = enteroPequeno(nidos[i]);
        h.monto = montos[i].toUint();
        const int estado = enteroPequeno(estados[i]);
        // Checked before the cast below, since EstadoHash names only 0 to 2 and a cast would
        // accept any number.
        if (estado > 2 || h.monto == 0)
            throw RespuestaInvalida("hashesDeJugador answered a hash state or amount out of range");
        h.estado = EstadoHash(estado);
        leidos.append(h);
    }
    return leidos;
}

} // namespace yemaro::history
