/*
 * Gathers a player's entries and their results from contract logs, then joins them into display
 * rows. leer() runs the steps in an order that matters: cargar() takes in the cache,
 * leerBloquesNuevos() extends m_entradas and m_sucesos, verificar() fills m_verificadas from those
 * results, and consultarRondasAbiertas() asks about the rounds still unsettled and fills
 * m_estados. filas() joins the four by round number and asks the node nothing. A chain failure
 * leaves through leer() and keeps what the earlier steps stored. The object may be destroyed while
 * a read is suspended, so the steps hold a QPointer to it and stop once it is null.
 */
#include "history/HistoryScanner.h"

#include "chain/GameContract.h"

#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "eth/LogFilter.h"

#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcHistory, "yemaro.history")

namespace yemaro {

namespace {

QByteArray topicoDeDireccion(const QString &direccion)
{
    // A log topic is 32 bytes wide, so the 20 address bytes get 12 zero bytes in front: 12 + 20 =
    // 32.
    return QByteArray(12, '\0') + eth::fromHex(direccion, 20);
}

// Looked up again for each call instead of being kept across an await: the client is held by a
// QPointer and can go while a read is suspended. A missing client becomes an exception, not a null
// dereference.
eth::ChainClient &requerir(const QPointer<eth::ChainClient> &client)
{
    if (!client)
        throw std::runtime_error("no hay cliente de la cadena");
    return *client;
}

} // namespace

HistoryScanner::HistoryScanner(QPointer<eth::ChainClient> client, eth::ContractHandle contract, QString jugador,
                               quint64 primerBloque, std::unique_ptr<HistoryCache> cache, QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_contract(std::move(contract)), m_jugador(jugador.toLower()),
      m_primerBloque(primerBloque), m_cache(std::move(cache))
{
    // Taken from m_contract, because the contract parameter has already been moved from in the
    // initializer list.
    m_topicoEntrada = m_contract.event(u"EntradaRegistrada").topic();
    m_topicos.ganadorDeclarado = m_contract.event(u"GanadorDeclarado").topic();
    m_topicos.premioPagado = m_contract.event(u"PremioPagado").topic();
    m_topicos.reembolsado = m_contract.event(u"Reembolsado").topic();
    m_topicos.pagoFallido = m_contract.event(u"PagoFallido").topic();
}

HistoryScanner::~HistoryScanner() = default;

void HistoryScanner::cargar()
{
    if (m_cargado)
        return;
    // Set before the cache is opened, so a cache that fails to open is not tried again and the
    // scanner goes on in memory.
    m_cargado = true;
    if (!m_cache || !m_cache->open())
        return;
    m_ultimoBloque = m_cache->lastBlock();
    m_entradas = m_cache->entradas();
    m_sucesos = m_cache->sucesos();
    m_verificadas = m_cache->rondasVerificadas();
}

// Knows just what m_estados holds, which cargar() does not fill: after a restart a voided round
// answers false until consultarRondasAbiertas() has asked for it once.
bool HistoryScanner::anuladaSinSorteo(quint64 ronda) const
{
    const auto it = m_estados.constFind(ronda);
    return it != m_estados.cend() && it->anulada && !it->sorteada;
}

bool HistoryScanner::declarada(quint64 ronda) const
{
    return std::any_of(m_sucesos.cbegin(), m_sucesos.cend(), [ronda](const history::Suceso &s) {
        return s.ronda == ronda && s.tipo == history::Suceso::Tipo::GanadorDeclarado;
    });
}

QCoro::Task<QList<history::Fila>> HistoryScanner::leer()
{
    QPointer self(this);
    cargar();
    co_await leerBloquesNuevos();
    if (!self)
        co_return {};
    co_await verificar();
    if (!self)
        co_return {};
    co_await consultarRondasAbiertas();
    if (!self)
        co_return {};
    co_return filas();
}

QCoro::Task<> HistoryScanner::leerBloquesNuevos()
{
    QPointer self(this);
    const quint64 cabeza = co_await requerir(m_client).blockNumber();
    if (!self)
        co_return;
    // With block 100 as the last one read, this starts at 101; a head still at 100, or behind it,
    // leaves nothing to read. Without a last block it starts at m_primerBloque.
    const quint64 desde = m_ultimoBloque ? *m_ultimoBloque + 1 : m_primerBloque;
    if (desde > cabeza)
        co_return;

    eth::LogFilter filtroEntradas = eth::LogFilter::forEvent(m_contract.address(), m_topicoEntrada);
    // The two empty lists put no condition on the topics before the player's address.
    filtroEntradas.topics << QList<QByteArray>() << QList<QByteArray>() << QList<QByteArray>{topicoDeDireccion(m_jugador)};
    filtroEntradas.fromBlock = desde;
    filtroEntradas.toBlock = cabeza;
    const QList<eth::EventLog> logsEntradas = co_await requerir(m_client).getLogs(filtroEntradas);
    if (!self)
        co_return;
    QList<history::Entrada> nuevas;
    for (const eth::EventLog &log : logsEntradas) {
        // Caught per log, so one unreadable entry costs that entry and not the whole range.
        try {
            if (std::optional<history::Entrada> e = history::leerEntrada(log, m_topicoEntrada, m_jugador))
                nuevas.append(*e);
        } catch (const std::exception &error) {
            qCDebug(lcHistory) << "unreadable entry log skipped:" << error.what();
        }
    }

    // The result logs of the baskets the player still waits on; a round's results never
    // come before the player's entry, so this range holds all that is new of them.
    QSet<quint64> abiertas;
    QList<QByteArray> nidos, canastas;
    auto anotar = [&](const history::Entrada &e) {
        if (declarada(e.ronda) || anuladaSinSorteo(e.ronda))
            return;
        abiertas.insert(e.ronda);
        const QByteArray n = eth::toWord(e.nido), c = eth::toWord(e.canasta);
        if (!nidos.contains(n))
            nidos.append(n);
        if (!canastas.contains(c))
            canastas.append(c);
    };
    std::for_each(m_entradas.cbegin(), m_entradas.cend(), anotar);
    std::for_each(nuevas.cbegin(), nuevas.cend(), anotar);
    QList<history::Suceso> resultados;
    if (!abiertas.isEmpty()) {
        eth::LogFilter filtro;
        filtro.address = m_contract.address();
        // The lists match as combinations, not pairs: with nest 1 basket 2 and nest 3 basket 4
        // open, logs of nest 1 basket 4 come back too, as do other rounds of the same baskets. The
        // check against abiertas below drops them.
        filtro.topics << m_topicos.todos() << nidos << canastas;
        filtro.fromBlock = desde;
        filtro.toBlock = cabeza;
        const QList<eth::EventLog> logs = co_await requerir(m_client).getLogs(filtro);
        if (!self)
            co_return;
        for (const eth::EventLog &log : logs) {
            try {
                std::optional<history::Suceso> s = history::leerSuceso(log, m_topicos);
                if (s && abiertas.contains(s->ronda))
                    resultados.append(*s);
            } catch (const std::exception &error) {
                qCDebug(lcHistory) << "unreadable result log skipped:" << error.what();
            }
        }
    }

    // When each entry was made, one block at a time.
    for (history::Entrada &e : nuevas) {
        // Still working on the local list: a ChainError here leaves m_entradas and m_ultimoBloque
        // as they were, and the next read covers the same range again.
        e.tiempo = co_await tiempoDeBloque(e.bloque);
        if (!self)
            co_return;
    }

    for (const history::Entrada &e : nuevas) {
        auto igual = [&e](const history::Entrada &o) { return o.ronda == e.ronda; };
        // One entry per round is kept; a newly read one replaces the one stored before.
        m_entradas.erase(std::remove_if(m_entradas.begin(), m_entradas.end(), igual), m_entradas.end());
        m_entradas.append(e);
    }
    for (const history::Suceso &s : resultados) {
        if (!m_sucesos.contains(s))
            m_sucesos.append(s);
    }
    // Moves on once the whole range is in memory, since blocks up to this one are not asked for
    // again. The cache gets the records and the block number in one call.
    m_ultimoBloque = cabeza;
    if (m_cache && m_cache->isOpen())
        m_cache->guardar(nuevas, resultados, cabeza);
}

// Gives 0 when the reply has no timestamp or an unreadable one, so the entry is kept without a
// time. A ChainError is rethrown instead, which keeps a passing failure from being stored as 0.
// After the await it touches no member and so needs no guard.
QCoro::Task<qint64> HistoryScanner::tiempoDeBloque(quint64 bloque)
{
    QJsonArray params;
    params << eth::toQuantity(bloque) << false;
    try {
        const QJsonValue bloqueJson = co_await requerir(m_client).request(QStringLiteral("eth_getBlockByNumber"), params);
        const QString tiempo = bloqueJson.toObject().value(QStringLiteral("timestamp")).toString();
        if (!tiempo.isEmpty())
            co_return qint64(eth::fromQuantity64(tiempo));
    } catch (const eth::ChainError &) {
        throw;
    } catch (const std::exception &error) {
        qCDebug(lcHistory) << "block time unreadable:" << error.what();
    }
    co_return 0;
}

QCoro::Task<> HistoryScanner::verificar()
{
    QPointer self(this);
    // A copy, because m_sucesos may change while the calls below are awaited.
    QList<history::Suceso> porVerificar;
    for (const history::Suceso &s : std::as_const(m_sucesos)) {
        if (s.tipo == history::Suceso::Tipo::GanadorDeclarado && !m_verificadas.contains(s.ronda))
            porVerificar.append(s);
    }
    for (const history::Suceso &s : porVerificar) {
        QList<eth::AbiValue> argumento;
        argumento.append(eth::AbiValue::fromUint(s.ronda));
        const QList<eth::AbiValue> estado =
            co_await requerir(m_client).callFunction(m_contract, QStringLiteral("estadoRonda"), argumento);
        if (!self)
            co_return;
        // The size is tested first, as estado[3] needs four values. A round that fails a check is
        // passed over unverified and is asked for again at the next read.
        if (estado.size() < 4 || estado[0].toUint() != eth::Uint256(s.nido) || estado[1].toUint() != eth::Uint256(s.canasta)
            || !estado[3].toBool())
            continue;
        const QList<eth::AbiValue> ganador =
            co_await requerir(m_client).callFunction(m_contract, QStringLiteral("ganadorDeRonda"), argumento);
        if (!self)
            co_return;
        if (ganador.size() < 2 || ganador[0].toAddress() != s.direccion || ganador[1].toUint() != s.valor)
            continue;
        m_verificadas.insert(s.ronda);
        if (m_cache && m_cache->isOpen())
            m_cache->marcarVerificada(s.ronda);
    }
}

QCoro::Task<> HistoryScanner::consultarRondasAbiertas()
{
    QPointer self(this);
    QList<history::Entrada> abiertas;
    for (const history::Entrada &e : std::as_const(m_entradas)) {
        // A round voided by a deadline stays so: asked once.
        if ((!declarada(e.ronda) || !m_verificadas.contains(e.ronda)) && !anuladaSinSorteo(e.ronda))
            abiertas.append(e);
    }
    for (const history::Entrada &e : abiertas) {
        QList<eth::AbiValue> argumento;
        argumento.append(eth::AbiValue::fromUint(e.ronda));
        const QList<eth::AbiValue> estado =
            co_await requerir(m_client).callFunction(m_contract, QStringLiteral("estadoRonda"), argumento);
        if (!self)
            co_return;
        // A round of another basket is not the one the player entered: nothing is believed.
        if (estado.size() < 4 || estado[0].toUint() != eth::Uint256(e.nido) || estado[1].toUint() != eth::Uint256(e.canasta)) {
            // Drops what an earlier read said of the round too, so filas() shows it without a
            // state.
            m_estados.remove(e.ronda);
            continue;
        }
        history::EstadoRonda leido;
        // Capped while still 256 bits wide, so the conversion to int cannot overflow: a count
        // above history::plazas becomes history::plazas.
        leido.jugadores = int(std::min<eth::Uint256>(estado[2].toUint(), eth::Uint256(history::plazas)));
        leido.sorteada = estado[3].toBool();
        // (…, solicitud, bloqueSolicitud, estado, precio): 3 is void.
        leido.anulada = estado.size() > 6 && estado[6].toUint() == eth::Uint256(game::rondaAnulada);
        m_estados.insert(e.ronda, leido);
    }
}

QList<history::Fila> HistoryScanner::filas()
{
    cargar();
    QHash<quint64, QList<history::Suceso>> porRonda;
    for (const history::Suceso &s : m_sucesos)
        porRonda[s.ronda].append(s);
    QList<history::Fila> filas;
    filas.reserve(m_entradas.size());
    for (const history::Entrada &e : m_entradas) {
        // Stays empty for a round not asked for since this scanner was made, or whose answer was
        // dropped.
        std::optional<history::EstadoRonda> estado;
        if (m_estados.contains(e.ronda))
            estado = m_estados.value(e.ronda);
        filas.append(history::filaDe(e, porRonda.value(e.ronda), m_verificadas.contains(e.ronda), estado, m_jugador));
    }
    // Newest block first; within one block the higher round comes first, so round 7 stands before
    // round 6.
    std::sort(filas.begin(), filas.end(), [](const history::Fila &a, const history::Fila &b) {
        return a.entrada.bloque != b.entrada.bloque ? a.entrada.bloque > b.entrada.bloque : a.entrada.ronda > b.entrada.ronda;
    });
    return filas;
}

} // namespace yemaro
