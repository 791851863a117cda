#include "records/HistoryScanner.h"

#include "eth/ChainClient.h"
#include "eth/Hex.h"

#include <QJsonObject>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcHistory, "yemaro.history")

namespace yemaro {

namespace {

eth::ChainClient &requerir(const QPointer<eth::ChainClient> &client)
{
    if (!client)
        throw std::runtime_error("no hay cliente de la cadena");
    return *client;
}

using history::enteroPequeno;
using history::RespuestaInvalida;

quint64 entero64(const eth::AbiValue &valor)
{
    const eth::Uint256 v = valor.toUint();
    if (v > eth::Uint256(std::numeric_limits<quint64>::max()))
        throw RespuestaInvalida("a number out of range");
    return quint64(v);
}

const QString kCero = QStringLiteral("0x0000000000000000000000000000000000000000");

} // namespace

HistoryScanner::HistoryScanner(QPointer<eth::ChainClient> client, eth::ContractHandle contract, QString jugador,
                               quint64 /*primerBloque*/, std::unique_ptr<HistoryCache> cache, QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_contract(std::move(contract)), m_jugador(jugador.toLower()),
      m_cache(std::move(cache))
{
}

HistoryScanner::~HistoryScanner() = default;

void HistoryScanner::cargar()
{
    if (m_cargado)
        return;
    m_cargado = true;
    if (!m_cache || !m_cache->open())
        return;
    // Positions come in order from the first; a gap would shift every later one.
    for (const history::RondaDelJugador &r : m_cache->rondas()) {
        if (r.posicion != quint64(m_rondas.size()))
            break;
        m_rondas.append(r);
    }
    for (const history::HashPagado &h : m_cache->hashes()) {
        if (h.posicion != quint64(m_hashes.size()))
            break;
        m_hashes.append(h);
    }
}

QCoro::Task<QList<eth::AbiValue>> HistoryScanner::llamar(QString funcion, QList<eth::AbiValue> argumentos, QString enBloque)
{
    const QString desde;
    co_return co_await requerir(m_client).callFunction(m_contract, funcion, argumentos, desde, enBloque);
}

QCoro::Task<HistoryScanner::Bloque> HistoryScanner::bloque(QString etiqueta)
{
    QJsonArray params;
    params << etiqueta << false;
    const QString metodo = QStringLiteral("eth_getBlockByNumber");
    const QJsonValue respuesta = co_await requerir(m_client).request(metodo, params);
    const QJsonObject objeto = respuesta.toObject();
    const QString numero = objeto.value(QStringLiteral("number")).toString();
    const QString tiempo = objeto.value(QStringLiteral("timestamp")).toString();
    if (numero.isEmpty() || tiempo.isEmpty())
        throw RespuestaInvalida("the node gave no such block");
    co_return Bloque{eth::fromQuantity64(numero), qint64(eth::fromQuantity64(tiempo))};
}

QCoro::Task<QList<history::Fila>> HistoryScanner::leer()
{
    QPointer self(this);
    cargar();
    // One block for the whole read: what it holds ended stays ended.
    const QString finalizado = QStringLiteral("finalized");
    const Bloque final = co_await bloque(finalizado);
    if (!self)
        co_return {};
    const QString enBloque = eth::toQuantity(final.numero);
    const QList<int> todos;
    co_await leerHashes(final.numero, todos);
    if (!self)
        co_return {};
    co_await leerRondasNuevas(enBloque);
    if (!self)
        co_return {};
    co_await leerEstados(final);
    if (!self)
        co_return {};
    co_await leerAbiertas(final);
    if (!self)
        co_return {};
    m_ultimoBloque = final.numero;
    co_return filas();
}

QCoro::Task<> HistoryScanner::leerRondasNuevas(QString enBloque)
{
    QPointer self(this);
    for (;;) {
        const quint64 desde = quint64(m_rondas.size());
        QList<eth::AbiValue> argumentos{eth::AbiValue::fromAddress(m_jugador), eth::AbiValue::fromUint(desde),
                                        eth::AbiValue::fromUint(kPagina)};
        const QString funcion = QStringLiteral("rondasDeJugador");
        const QList<eth::AbiValue> salida = co_await llamar(funcion, argumentos, enBloque);
        if (!self)
            co_return;
        if (salida.size() < 2)
            throw RespuestaInvalida("rondasDeJugador answered too few values");
        const QList<eth::AbiValue> &rondas = salida[0].toList();
        const QList<eth::AbiValue> &numeros = salida[1].toList();
        if (numeros.size() != rondas.size() || quint64(rondas.size()) > kPagina)
            throw RespuestaInvalida("rondasDeJugador answered lists that do not match");
        // Another read may have taken these positions meanwhile.
        if (quint64(m_rondas.size()) != desde)
            continue;
        QList<history::RondaDelJugador> nuevas;
        for (qsizetype i = 0; i < rondas.size(); ++i) {
            history::RondaDelJugador r;
            r.posicion = desde + quint64(i);
            r.entrada.ronda = entero64(rondas[i]);
            r.entrada.numero = entero64(numeros[i]);
            if (r.entrada.ronda == 0 || r.entrada.numero == 0)
                throw RespuestaInvalida("rondasDeJugador answered a place without round or number");
            nuevas.append(r);
        }
        m_rondas.append(nuevas);
        if (m_cache && m_cache->isOpen())
            m_cache->guardarRondas(nuevas);
        if (quint64(rondas.size()) < kPagina)
            co_return;
    }
}

QCoro::Task<> HistoryScanner::leerHashes(quint64 bloque, QList<int> nidosLiberados)
{
    QPointer self(this);
    const QString enBloque = eth::toQuantity(bloque);
    // What can still change: an unused hash (entered or refunded since) and what is past
    // the known end; after a round of the wallet's was voided by its deadline, the used
    // hashes of its nest (one of them is free again).
    QList<quint64> porLeer;
    for (const history::HashPagado &h : std::as_const(m_hashes)) {
        if (nidosLiberados.isEmpty() ? h.estado == history::EstadoHash::SinUsar
                                     : h.estado == history::EstadoHash::Usado && nidosLiberados.contains(h.nido)
                                           && m_hashLeidoEn.value(h.posicion) < bloque)
            porLeer.append(h.posicion);
    }
    // After a void only the nest's own hashes are asked again, not the index's end.
    if (!nidosLiberados.isEmpty() && porLeer.isEmpty())
        co_return;
    quint64 desde = porLeer.isEmpty() ? quint64(m_hashes.size()) : porLeer.first();
    for (;;) {
        QList<eth::AbiValue> argumentos{eth::AbiValue::fromAddress(m_jugador), eth::AbiValue::fromUint(desde),
                                        eth::AbiValue::fromUint(kPagina)};
        const QString funcion = QStringLiteral("hashesDeJugador");
        const QList<eth::AbiValue> salida = co_await llamar(funcion, argumentos, enBloque);
        if (!self)
            co_return;
        const QList<history::HashPagado> pagina = history::hashesDePagina(salida, desde, kPagina);
        if (desde > quint64(m_hashes.size()))
            throw RespuestaInvalida("hashes read out of order");
        QList<history::HashPagado> leidos;
        for (history::HashPagado h : pagina) {
            // A position holds one hash for good: another one is another chain or a lie.
            if (h.posicion < quint64(m_hashes.size())) {
                const history::HashPagado &conocido = m_hashes[qsizetype(h.posicion)];
                if (conocido.hash != h.hash || conocido.nido != h.nido || conocido.monto != h.monto)
                    throw RespuestaInvalida("hashesDeJugador answered another hash at a known position");
                m_hashes[qsizetype(h.posicion)] = h;
            } else if (h.posicion == quint64(m_hashes.size())) {
                m_hashes.append(h);
            } else {
                continue;
            }
            m_hashLeidoEn.insert(h.posicion, bloque);
            leidos.append(h);
        }
        if (m_cache && m_cache->isOpen())
            m_cache->guardarHashes(leidos);
        const quint64 hasta = desde + quint64(pagina.size());
        if (quint64(pagina.size()) < kPagina)
            co_return;
        const auto siguiente = std::find_if(porLeer.cbegin(), porLeer.cend(), [hasta](quint64 p) { return p >= hasta; });
        if (siguiente != porLeer.cend())
            desde = *siguiente;
        else if (!nidosLiberados.isEmpty())
            co_return;
        else
            desde = std::max(hasta, quint64(m_hashes.size()));
    }
}

QCoro::Task<> HistoryScanner::leerEstados(Bloque final)
{
    QPointer self(this);
    QList<quint64> pendientes;
    for (const history::RondaDelJugador &r : std::as_const(m_rondas)) {
        if (!r.final)
            pendientes.append(r.posicion);
    }
    const QString enBloque = eth::toQuantity(final.numero);
    const int total = int(pendientes.size());
    int hechas = 0;
    Q_EMIT progreso(hechas, total);
    // A few rounds at a time: on a node that answers in 150 ms a long history is read in a
    // quarter of the time, for the same number of requests. Each task starts at once.
    for (qsizetype desde = 0; desde < pendientes.size(); desde += kLecturasALaVez) {
        std::vector<QCoro::Task<bool>> lote;
        for (qsizetype i = desde; i < std::min<qsizetype>(desde + kLecturasALaVez, pendientes.size()); ++i)
            lote.push_back(leerEstado(qsizetype(pendientes[i]), enBloque, final));
        for (QCoro::Task<bool> &lectura : lote) {
            co_await std::move(lectura);
            if (!self)
                co_return;
            Q_EMIT progreso(++hechas, total);
        }
    }
}

QCoro::Task<bool> HistoryScanner::leerEstado(qsizetype indice, QString enBloque, Bloque final)
{
    QPointer self(this);
    if (indice >= m_rondas.size())
        co_return false;
    history::RondaDelJugador ronda = m_rondas[indice];
    QList<eth::AbiValue> argumento{eth::AbiValue::fromUint(ronda.entrada.ronda)};
    const QString estadoRonda = QStringLiteral("estadoRonda");
    const QList<eth::AbiValue> salida = co_await llamar(estadoRonda, argumento, enBloque);
    if (!self)
        co_return false;
    // (nido, canasta, jugadores, sorteada, solicitud, bloqueSolicitud, estado, precio)
    if (salida.size() < 8)
        throw RespuestaInvalida("estadoRonda answered too few values");
    history::EstadoRonda e;
    e.nido = enteroPequeno(salida[0]);
    e.canasta = enteroPequeno(salida[1]);
    e.jugadores = enteroPequeno(salida[2]);
    e.sorteada = salida[3].toBool();
    e.bloqueSolicitud = entero64(salida[5]);
    const std::optional<history::EstadoContrato> estado = game::estadoRondaDe(salida[6].toUint());
    if (!estado)
        throw RespuestaInvalida("estadoRonda answered a state out of range");
    e.estado = *estado;
    e.precio = salida[7].toUint();
    if (e.sorteada) {
        const QString ganadorDeRonda = QStringLiteral("ganadorDeRonda");
        const QList<eth::AbiValue> ganador = co_await llamar(ganadorDeRonda, argumento, enBloque);
        if (!self)
            co_return false;
        if (ganador.size() < 2)
            throw RespuestaInvalida("ganadorDeRonda answered too few values");
        e.ganador = ganador[0].toAddress().toLower();
        if (e.ganador == kCero)
            e.ganador.clear();
        e.numeroGanador = entero64(ganador[1]);
    }
    if (!history::estadoCreible(e, ronda.entrada, m_jugador)) {
        qCWarning(lcHistory) << "a round's state that does not hold together was passed over:" << ronda.entrada.ronda;
        co_return false;
    }

    // What anulacionDeRonda says changes only with the round's state (and, while it is open,
    // with its nest's price, asked once all rounds are read): the reason of a void without a
    // draw, read once, and from when a round still open, waiting for its draw or not asked
    // can be voided.
    const bool mismoEstado = ronda.estado && ronda.estado->estado == e.estado;
    if (mismoEstado) {
        e.anulableDesde = ronda.estado->anulableDesde;
        e.precioCambiado = ronda.estado->precioCambiado;
        e.anulable = ronda.estado->anulable;
    }
    const bool sinSorteo = e.estado == history::EstadoContrato::Anulada && !e.sorteada;
    const bool abierta = e.estado == history::EstadoContrato::Abierta;
    const bool conPlazo = e.estado == history::EstadoContrato::EsperandoSorteo
                          || e.estado == history::EstadoContrato::SinSolicitar;
    if (sinSorteo || ((abierta || conPlazo) && e.anulableDesde == 0)) {
        const QString anulacionDeRonda = QStringLiteral("anulacionDeRonda");
        const QList<eth::AbiValue> anulacion = co_await llamar(anulacionDeRonda, argumento, enBloque);
        if (!self)
            co_return false;
        const history::Anulacion leida = history::anulacionDe(anulacion);
        e.motivo = sinSorteo ? leida.motivo : history::MotivoAnulacion::Ninguno;
        e.anulableDesde = abierta || conPlazo ? leida.anulableDesde : 0;
    }
    if (sinSorteo && !game::anulacionSinSorteo(e.motivo)) {
        qCWarning(lcHistory) << "a void round without a reason was passed over:" << ronda.entrada.ronda;
        co_return false;
    }
    // An open round's is told once its nest's price is known.
    if (conPlazo)
        e.anulable = e.anulableDesde > 0 && final.tiempo >= e.anulableDesde;
    else if (!abierta)
        e.anulable = false;

    // The row's date: when the round filled (its draw's request), else when it opened.
    const bool seLleno = e.bloqueSolicitud > 0 && (!ronda.estado || ronda.estado->bloqueSolicitud != e.bloqueSolicitud);
    if (seLleno || (e.bloqueSolicitud > 0 && ronda.entrada.tiempo == 0)) {
        auto guardado = m_tiempos.constFind(e.bloqueSolicitud);
        qint64 tiempo = guardado != m_tiempos.cend() ? *guardado : 0;
        if (!tiempo) {
            const Bloque b = co_await bloque(eth::toQuantity(e.bloqueSolicitud));
            if (!self)
                co_return false;
            tiempo = b.tiempo;
            m_tiempos.insert(e.bloqueSolicitud, tiempo);
        }
        ronda.entrada.tiempo = tiempo;
    } else if (e.estado == history::EstadoContrato::SinSolicitar && (!mismoEstado || ronda.entrada.tiempo == 0)
               && e.anulableDesde > game::plazoSolicitudSegundos) {
        // Its draw was never asked: it can be voided PLAZO_SOLICITUD after it filled.
        ronda.entrada.tiempo = e.anulableDesde - game::plazoSolicitudSegundos;
    }

    ronda.entrada.nido = e.nido;
    ronda.entrada.canasta = e.canasta;
    // Nothing of the round's result comes before its draw's request, nor, while it is open,
    // before this read's block.
    ronda.entrada.bloque = e.bloqueSolicitud > 0 ? e.bloqueSolicitud : final.numero;
    ronda.final = history::terminada(e);
    ronda.estado = e;
    // A round voided by its deadline gave its hash back: the nest's hashes read before this
    // block are read again before the round counts as final, or a read broken in between
    // would leave the hash used for good.
    if (ronda.final && e.estado == history::EstadoContrato::Anulada && !e.sorteada) {
        const QList<int> nido{e.nido};
        co_await leerHashes(final.numero, nido);
        if (!self)
            co_return false;
    }
    if (indice < m_rondas.size() && m_rondas[indice].posicion == ronda.posicion)
        m_rondas[indice] = ronda;
    guardarRonda(ronda);
    co_return true;
}

QCoro::Task<> HistoryScanner::leerAbiertas(Bloque final)
{
    QPointer self(this);
    const QString enBloque = eth::toQuantity(final.numero);
    // One price per nest and read, whatever its number of open rounds.
    QHash<int, eth::Uint256> precios;
    QList<quint64> abiertas;
    for (const history::RondaDelJugador &r : std::as_const(m_rondas)) {
        if (!r.final && r.estado && r.estado->estado == history::EstadoContrato::Abierta)
            abiertas.append(r.posicion);
    }
    for (const quint64 posicion : std::as_const(abiertas)) {
        const qsizetype indice = qsizetype(posicion);
        if (indice >= m_rondas.size() || !m_rondas[indice].estado)
            continue;
        history::RondaDelJugador ronda = m_rondas[indice];
        history::EstadoRonda e = *ronda.estado;
        if (!precios.contains(e.nido)) {
            const QString precioNido = QStringLiteral("precioNido");
            const QList<eth::AbiValue> argumento{eth::AbiValue::fromUint(quint64(e.nido))};
            const QList<eth::AbiValue> precio = co_await llamar(precioNido, argumento, enBloque);
            if (!self)
                co_return;
            if (precio.isEmpty())
                throw RespuestaInvalida("precioNido answered nothing");
            precios.insert(e.nido, precio.first().toUint());
        }
        const bool precioCambiado = precios.value(e.nido) != e.precio;
        // An open round can be voided PLAZO_LLENADO after it opened, or from its opening on
        // while its nest sells at another price: asked again when the price moved since an
        // earlier read (a round read for the first time was asked at this very block).
        if (precioCambiado != e.precioCambiado && ronda.entrada.tiempo != 0) {
            const QString anulacionDeRonda = QStringLiteral("anulacionDeRonda");
            const QList<eth::AbiValue> argumento{eth::AbiValue::fromUint(ronda.entrada.ronda)};
            const QList<eth::AbiValue> anulacion = co_await llamar(anulacionDeRonda, argumento, enBloque);
            if (!self)
                co_return;
            e.anulableDesde = history::anulacionDe(anulacion).anulableDesde;
        }
        e.precioCambiado = precioCambiado;
        e.anulable = precioCambiado || (e.anulableDesde > 0 && final.tiempo >= e.anulableDesde);
        // The row's date: when it opened.
        if (ronda.entrada.tiempo == 0 && e.anulableDesde > 0) {
            if (precioCambiado)
                ronda.entrada.tiempo = e.anulableDesde;
            else if (e.anulableDesde > game::plazoLlenadoSegundos)
                ronda.entrada.tiempo = e.anulableDesde - game::plazoLlenadoSegundos;
        }
        ronda.estado = e;
        // Another read may have moved this round meanwhile: its own result stands.
        if (indice >= m_rondas.size() || m_rondas[indice].posicion != ronda.posicion || !m_rondas[indice].estado
            || m_rondas[indice].estado->estado != history::EstadoContrato::Abierta)
            continue;
        m_rondas[indice] = ronda;
        guardarRonda(ronda);
    }
}

void HistoryScanner::guardarRonda(const history::RondaDelJugador &ronda)
{
    if (m_cache && m_cache->isOpen())
        m_cache->guardarRondas({ronda});
}

QList<history::Fila> HistoryScanner::filas()
{
    cargar();
    QList<history::Fila> filas;
    filas.reserve(m_rondas.size());
    // The index is oldest first. A place whose round the contract has not described yet
    // (a read broke before it) has no basket to show or open.
    for (auto it = m_rondas.crbegin(); it != m_rondas.crend(); ++it) {
        if (it->estado)
            filas.append(history::filaDe(*it, m_jugador));
    }
    return filas;
}

QList<history::HashPagado> HistoryScanner::hashes()
{
    cargar();
    return m_hashes;
}

} // namespace yemaro
