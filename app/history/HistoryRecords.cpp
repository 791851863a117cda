/*
 * Decodes contract event logs into entries and results, and turns those into the state, texts and
 * links of a row. leerEntrada and leerSuceso return nothing for a log of another kind, but throw
 * std::invalid_argument when a matching log holds malformed data, so callers must expect both.
 * filaDe then joins one entry with the result logs, the verified flag and the round's state.
 * Addresses are compared as lower-case text throughout, and nothing is kept between calls.
 */
#include "history/HistoryRecords.h"

#include "shell/DisplayFormat.h"

#include <stdexcept>

namespace yemaro::history {

namespace {

// Log data is a run of 32-byte big-endian words counted from 0: word 1 is bytes 32 to 63 and needs
// at least 64 bytes. The size is checked first because sliced() requires a range inside the data.
eth::Uint256 palabra(const QByteArray &data, int indice)
{
    if (data.size() < (indice + 1) * 32)
        throw std::invalid_argument("log data too short");
    return eth::fromBigEndian(QByteArrayView(data).sliced(indice * 32, 32));
}

quint64 comoEntero64(const eth::Uint256 &valor)
{
    // Tested before narrowing, as a quint64 cannot hold 2^64 or more.
    if (valor > eth::Uint256(std::numeric_limits<quint64>::max()))
        throw std::invalid_argument("value out of range");
    return quint64(valor);
}

int comoEnteroPequeno(const QByteArray &topico)
{
    if (topico.size() != 32)
        throw std::invalid_argument("topic is not 32 bytes");
    const eth::Uint256 valor = eth::fromBigEndian(topico);
    // One million itself is accepted; the bound also keeps the cast to int in range.
    if (valor > eth::Uint256(1'000'000))
        throw std::invalid_argument("nest or basket out of range");
    return int(valor);
}

QString direccionDe(const QByteArray &topico)
{
    if (topico.size() != 32)
        throw std::invalid_argument("topic is not 32 bytes");
    // An indexed address is padded on the left to 32 bytes, so the last 20 are the address.
    // toHex() gives lower case, which the comparisons with the player's address rely on.
    return QStringLiteral("0x") + QString::fromLatin1(topico.right(20).toHex());
}

} // namespace

std::optional<Entrada> leerEntrada(const eth::EventLog &log, const QByteArray &topicoEntrada, const QString &jugador)
{
    // The count is checked before any topic is read, since topics 1 to 3 are used below. A removed
    // log was undone by a chain reorganisation and counts for nothing.
    if (log.removed || log.topics.size() < 4 || log.topics.first() != topicoEntrada)
        return std::nullopt;
    if (direccionDe(log.topics[3]) != jugador.toLower())
        return std::nullopt;
    Entrada entrada;
    entrada.nido = comoEnteroPequeno(log.topics[1]);
    entrada.canasta = comoEnteroPequeno(log.topics[2]);
    entrada.numero = comoEntero64(palabra(log.data, 0));
    entrada.ronda = comoEntero64(palabra(log.data, 1));
    entrada.bloque = log.blockNumber.value_or(0);
    entrada.tx = log.transactionHash;
    // A missing block number became 0 above, so such a log is refused here.
    if (entrada.ronda == 0 || entrada.bloque == 0)
        throw std::invalid_argument("entry without round or block");
    return entrada;
}

std::optional<Suceso> leerSuceso(const eth::EventLog &log, const TopicosResultado &topicos)
{
    if (log.removed || log.topics.size() < 4)
        return std::nullopt;
    Suceso suceso;
    const QByteArray &t0 = log.topics.first();
    // Word 0 is the amount or number for every type accepted here; the round follows in word 1
    // except in the prize log, which has one more word before it.
    int palabraRonda = 1;
    if (t0 == topicos.ganadorDeclarado) {
        suceso.tipo = Suceso::Tipo::GanadorDeclarado;
    } else if (t0 == topicos.premioPagado) {
        suceso.tipo = Suceso::Tipo::PremioPagado;
        palabraRonda = 2;   // premio, comision, ronda
    } else if (t0 == topicos.reembolsado) {
        suceso.tipo = Suceso::Tipo::Reembolsado;
    } else if (t0 == topicos.pagoFallido) {
        suceso.tipo = Suceso::Tipo::PagoFallido;
    } else {
        return std::nullopt;
    }
    suceso.nido = comoEnteroPequeno(log.topics[1]);
    suceso.canasta = comoEnteroPequeno(log.topics[2]);
    suceso.direccion = direccionDe(log.topics[3]);
    suceso.valor = palabra(log.data, 0);
    suceso.ronda = comoEntero64(palabra(log.data, palabraRonda));
    suceso.bloque = log.blockNumber.value_or(0);
    suceso.tx = log.transactionHash;
    suceso.indice = log.logIndex.value_or(0);
    return suceso;
}

Fila filaDe(const Entrada &entrada, const QList<Suceso> &sucesos, bool verificado, std::optional<EstadoRonda> estado,
            const QString &jugador)
{
    Fila fila;
    fila.entrada = entrada;
    const QString yo = jugador.toLower();
    const Suceso *declarado = nullptr;
    // There is no break, so the last matching declaration in the list is the one used.
    for (const Suceso &s : sucesos) {
        // Only logs of the entry's own round and basket say anything about it.
        if (s.ronda == entrada.ronda && s.nido == entrada.nido && s.canasta == entrada.canasta
            && s.tipo == Suceso::Tipo::GanadorDeclarado)
            declarado = &s;
    }
    // Checked before the declaration: a round voided without a draw reads as void even if a winner
    // log is present.
    if (estado && estado->anulada && !estado->sorteada) {
        fila.estado = Estado::Anulado;
        fila.jugadores = std::clamp(estado->jugadores, 0, plazas);
        return fila;
    }
    // A winner is shown only when declared and verified. Until then, 4 players and no declaration
    // give Esperando with 4, while 10 players, a drawn state or an unverified declaration give
    // Sorteando.
    if (!declarado || !verificado) {
        const int jugadores = estado ? estado->jugadores : 0;
        const bool lleno = estado && (estado->sorteada || jugadores >= plazas);
        fila.estado = (declarado || lleno) ? Estado::Sorteando : Estado::Esperando;
        fila.jugadores = std::clamp(jugadores, 0, plazas);
        return fila;
    }
    fila.ganador = declarado->direccion;
    fila.numeroGanador = quint64(declarado->valor);
    fila.txResultado = declarado->tx;
    // Provisional: the sums below can still turn it into Acreditado or Reembolsado.
    fila.estado = fila.ganador == yo ? Estado::Ganado : Estado::NoGanado;
    fila.jugadores = plazas;
    eth::Uint256 premio = 0, reembolso = 0, acreditado = 0;
    for (const Suceso &s : sucesos) {
        // Only logs that name the player count, and several of one type add up.
        if (s.ronda != entrada.ronda || s.nido != entrada.nido || s.canasta != entrada.canasta || s.direccion != yo)
            continue;
        if (s.tipo == Suceso::Tipo::PremioPagado)
            premio += s.valor;
        else if (s.tipo == Suceso::Tipo::Reembolsado)
            reembolso += s.valor;
        else if (s.tipo == Suceso::Tipo::PagoFallido)
            acreditado += s.valor;
    }
    // What the contract could not send is held for the player: that outweighs the rest.
    if (acreditado > 0) {
        fila.estado = Estado::Acreditado;
        fila.monto = acreditado;
    } else if (fila.estado == Estado::Ganado) {
        // Without a prize log the row stays won, with an amount of 0.
        fila.monto = premio;
    } else if (reembolso > 0) {
        // Reached only by a row that did not win, so a refund never replaces a win.
        fila.estado = Estado::Reembolsado;
        fila.monto = reembolso;
    }
    return fila;
}

bool enCurso(Estado estado)
{
    return estado == Estado::Esperando || estado == Estado::Sorteando;
}

QString textoEstado(const Fila &fila)
{
    switch (fila.estado) {
    case Estado::Esperando:
        // No count while the contract has not answered: the player is in it, so 0 is never true.
        if (fila.jugadores <= 0)
            return QStringLiteral("⏳ Esperando jugadores");
        return QStringLiteral("⏳ Esperando jugadores (%1/%2)").arg(fila.jugadores).arg(plazas);
    case Estado::Sorteando:
        return QStringLiteral("🎲 Sorteando...");
    case Estado::Ganado:
        return QStringLiteral("🏆 ¡Ganaste %1 BNB!").arg(_formatearBnb(fila.monto));
    case Estado::NoGanado:
        return QStringLiteral("No ganaste: ganó %1 con el número %2").arg(shortText(fila.ganador)).arg(fila.numeroGanador);
    case Estado::Reembolsado:
        return QStringLiteral("💸 Reembolso de %1 BNB").arg(_formatearBnb(fila.monto));
    case Estado::Acreditado:
        return QStringLiteral("⚠️ Pago fallido: %1 BNB acreditados para retirar").arg(_formatearBnb(fila.monto));
    case Estado::Anulado:
        return QStringLiteral("🚫 Sorteo anulado: tu Hash quedó libre para entrar en otra canasta o reembolsarlo");
    }
    // Reached only by a value outside the enum, as each state returns above.
    return {};
}

QString nombreCanasta(int nido, int canasta)
{
    return QStringLiteral("Nido %1 - Canasta %2").arg(nido).arg(canasta);
}

QString lineaEnCurso(const Entrada &entrada)
{
    return QStringLiteral("Tienes un sorteo en curso: ") + nombreCanasta(entrada.nido, entrada.canasta);
}

// Both addresses are lowered and the ABI passes unchanged. The keys are how a reader of the map
// finds each value, so renaming one here means renaming it there too.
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
    // Either part missing gives no link rather than half of one. Nothing is put between the two,
    // so the base must already end in its separator.
    if (base.isEmpty() || tx.isEmpty())
        return {};
    return base + tx;
}

} // namespace yemaro::history
