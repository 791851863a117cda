#include "records/HistoryScanner.h"

#include "BuildSettings.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"

#include <QJsonObject>
#include <QScopeGuard>
#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcHistory, "yemaro.history")

namespace yemaro {

namespace {

template<typename T>
T &requerir(const QPointer<T> &client)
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

// estadoRonda(id): (nido, canasta, jugadores, sorteada, solicitud, bloqueSolicitud, estado, precio).
history::EstadoRonda estadoDe(const QList<eth::AbiValue> &salida)
{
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
    return e;
}

// ganadorDeRonda(id): (ganador, numero); the zero address before the draw.
void anotarGanador(const QList<eth::AbiValue> &ganador, history::EstadoRonda &e)
{
    if (ganador.size() < 2)
        throw RespuestaInvalida("ganadorDeRonda answered too few values");
    e.ganador = ganador[0].toAddress().toLower();
    if (e.ganador == kCero)
        e.ganador.clear();
    e.numeroGanador = entero64(ganador[1]);
}

// Whether the drawn round's winner is among its players, who number as many as its state
// says and include the wallet.
bool ganadorEntreJugadores(const QList<eth::AbiValue> &salida, const history::EstadoRonda &e, const QString &jugador)
{
    if (salida.isEmpty())
        throw RespuestaInvalida("jugadoresDeRonda answered nothing");
    const QList<eth::AbiValue> &lista = salida[0].toList();
    if (lista.size() != e.jugadores)
        return false;
    bool ganador = false;
    bool propio = false;
    for (const eth::AbiValue &j : lista) {
        const QString direccion = j.toAddress().toLower();
        ganador = ganador || direccion == e.ganador;
        propio = propio || direccion == jugador;
    }
    return ganador && propio;
}

// The round was in this very state at its last read.
bool mismoEstado(const history::RondaDelJugador &ronda, const history::EstadoRonda &e)
{
    return ronda.estado && ronda.estado->estado == e.estado;
}

} // namespace

HistoryScanner::HistoryScanner(QPointer<eth::ChainClient> client, QPointer<ReadQuorum> quorum,
                               eth::ContractHandle contract, QString jugador, quint64 /*primerBloque*/,
                               std::unique_ptr<HistoryCache> cache, QObject *parent)
    : QObject(parent), m_client(std::move(client)), m_quorum(std::move(quorum)), m_contract(std::move(contract)),
      m_jugador(jugador.toLower()), m_cache(std::move(cache))
{
    // Every node the quorum asks serves the build's chain (it leaves out any other): what the
    // cache holds is of that chain, whatever label was typed beside an endpoint.
    if (m_cache)
        m_cache->usarCadena(quint64(build::chainId));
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

QCoro::Task<QList<eth::AbiValue>> HistoryScanner::llamar(QString funcion, QList<eth::AbiValue> argumentos,
                                                        PinnedBlock enBloque)
{
    co_return co_await requerir(m_quorum).call(m_contract, funcion, argumentos, enBloque);
}

QCoro::Task<qint64> HistoryScanner::tiempoDe(QString bloque, QString hash)
{
    QJsonArray params;
    params << bloque << false;
    const QString metodo = QStringLiteral("eth_getBlockByNumber");
    const QJsonValue respuesta = co_await requerir(m_client).request(metodo, params);
    const QJsonObject objeto = respuesta.toObject();
    const QString tiempo = objeto.value(QStringLiteral("timestamp")).toString();
    if (tiempo.isEmpty())
        throw RespuestaInvalida("the node gave no such block");
    // The pinned block is the one the nodes agreed on, not another at its height.
    if (!hash.isEmpty() && objeto.value(QStringLiteral("hash")).toString().toLower() != hash.toLower())
        throw RespuestaInvalida("the node gave another block at the pinned height");
    co_return qint64(eth::fromQuantity64(tiempo));
}

QCoro::Task<HistoryScanner::Bloque> HistoryScanner::fijar()
{
    QPointer self(this);
    const PinnedBlock pin = co_await requerir(m_quorum).pinFinalized();
    if (!self)
        co_return {};
    const qint64 tiempo = co_await tiempoDe(pin.parameter(), pin.hash);
    co_return Bloque{pin, pin.number, tiempo};
}

QCoro::Task<> HistoryScanner::leerTotales(PinnedBlock enBloque)
{
    QPointer self(this);
    // A wallet cannot have paid more hashes or entered more rounds than it sent transactions.
    const eth::Uint256 nonce = co_await requerir(m_quorum).nonce(m_jugador, enBloque);
    if (!self)
        co_return;
    const QList<eth::AbiValue> direccion{eth::AbiValue::fromAddress(m_jugador)};
    const QList<eth::AbiValue> rondas = co_await llamar(QStringLiteral("totalRondasDeJugador"), direccion, enBloque);
    if (!self)
        co_return;
    const QList<eth::AbiValue> hashes = co_await llamar(QStringLiteral("totalHashesDeJugador"), direccion, enBloque);
    if (!self)
        co_return;
    if (rondas.isEmpty() || hashes.isEmpty())
        throw RespuestaInvalida("a total of the wallet's indexes answered nothing");
    if (rondas.first().toUint() > nonce || hashes.first().toUint() > nonce)
        throw RespuestaInvalida("a total of the wallet's indexes above its account's transactions");
    const Totales totales{quint64(rondas.first().toUint()), quint64(hashes.first().toUint())};
    // A newer pin's totals only grow; an older read's never lower them.
    m_totales.rondas = std::max(m_totales.rondas, totales.rondas);
    m_totales.hashes = std::max(m_totales.hashes, totales.hashes);
    // Positions kept past the index's end were never the contract's: read again when it
    // gets there.
    if (quint64(m_rondas.size()) > m_totales.rondas || quint64(m_hashes.size()) > m_totales.hashes) {
        m_rondas.resize(qsizetype(std::min<quint64>(quint64(m_rondas.size()), m_totales.rondas)));
        m_hashes.resize(qsizetype(std::min<quint64>(quint64(m_hashes.size()), m_totales.hashes)));
        if (m_cache && m_cache->isOpen())
            m_cache->recortar(m_totales.rondas, m_totales.hashes);
    }
}

QCoro::Task<QList<history::Fila>> HistoryScanner::leer()
{
    QPointer self(this);
    cargar();
    ++m_lecturas;
    // Counted down however the read ends, unless this object went away meanwhile.
    const auto fin = qScopeGuard([self] {
        if (self)
            --self->m_lecturas;
    });
    // One block for the whole read: what it holds ended stays ended.
    const Bloque final = co_await fijar();
    if (!self)
        co_return {};
    const PinnedBlock enBloque = final.pin;
    co_await leerTotales(enBloque);
    if (!self)
        co_return {};
    const QList<int> todos;
    co_await leerHashes(enBloque, todos);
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

QCoro::Task<> HistoryScanner::leerRondasNuevas(PinnedBlock enBloque)
{
    QPointer self(this);
    while (quint64(m_rondas.size()) < m_totales.rondas) {
        const quint64 desde = quint64(m_rondas.size());
        const quint64 cuantas = std::min(kPagina, m_totales.rondas - desde);
        QList<eth::AbiValue> argumentos{eth::AbiValue::fromAddress(m_jugador), eth::AbiValue::fromUint(desde),
                                        eth::AbiValue::fromUint(cuantas)};
        const QString funcion = QStringLiteral("rondasDeJugador");
        const QList<eth::AbiValue> salida = co_await llamar(funcion, argumentos, enBloque);
        if (!self)
            co_return;
        if (salida.size() < 2)
            throw RespuestaInvalida("rondasDeJugador answered too few values");
        const QList<eth::AbiValue> &rondas = salida[0].toList();
        const QList<eth::AbiValue> &numeros = salida[1].toList();
        if (numeros.size() != rondas.size() || quint64(rondas.size()) > cuantas)
            throw RespuestaInvalida("rondasDeJugador answered lists that do not match");
        // Short of its own total: one of the two is not the contract's.
        if (quint64(rondas.size()) != cuantas)
            throw RespuestaInvalida("rondasDeJugador answered fewer places than its total");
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
    }
}

QCoro::Task<> HistoryScanner::leerHashes(PinnedBlock enBloque, QList<int> nidosLiberados)
{
    QPointer self(this);
    const quint64 bloque = enBloque.number;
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
    while (desde < m_totales.hashes) {
        const quint64 cuantos = std::min(kPagina, m_totales.hashes - desde);
        QList<eth::AbiValue> argumentos{eth::AbiValue::fromAddress(m_jugador), eth::AbiValue::fromUint(desde),
                                        eth::AbiValue::fromUint(cuantos)};
        const QString funcion = QStringLiteral("hashesDeJugador");
        const QList<eth::AbiValue> salida = co_await llamar(funcion, argumentos, enBloque);
        if (!self)
            co_return;
        const QList<history::HashPagado> pagina = history::hashesDePagina(salida, desde, cuantos);
        // Short of its own total: one of the two is not the contract's.
        if (quint64(pagina.size()) != cuantos)
            throw RespuestaInvalida("hashesDeJugador answered fewer hashes than its total");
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
    const PinnedBlock enBloque = final.pin;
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

QCoro::Task<bool> HistoryScanner::leerEstado(qsizetype indice, PinnedBlock enBloque, Bloque final)
{
    QPointer self(this);
    if (indice >= m_rondas.size())
        co_return false;
    history::RondaDelJugador ronda = m_rondas[indice];
    const std::optional<history::EstadoRonda> vistas = co_await leerVistas(ronda.entrada.ronda, enBloque);
    if (!self)
        co_return false;
    if (!vistas)
        co_return false;
    history::EstadoRonda e = *vistas;
    if (!history::estadoCreible(e, ronda.entrada, m_jugador)) {
        qCWarning(lcHistory) << "a round's state that does not hold together was passed over:" << ronda.entrada.ronda;
        co_return false;
    }
    const bool conMotivo = co_await leerAnulacion(ronda, e, enBloque, final);
    if (!self)
        co_return false;
    if (!conMotivo)
        co_return false;
    co_await fecharRonda(ronda, e);
    if (!self)
        co_return false;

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
        co_await leerHashes(final.pin, nido);
        if (!self)
            co_return false;
    }
    if (indice < m_rondas.size() && m_rondas[indice].posicion == ronda.posicion)
        m_rondas[indice] = ronda;
    guardarRonda(ronda);
    co_return true;
}

QCoro::Task<std::optional<history::EstadoRonda>> HistoryScanner::leerVistas(quint64 ronda, PinnedBlock enBloque)
{
    QPointer self(this);
    QList<eth::AbiValue> argumento{eth::AbiValue::fromUint(ronda)};
    const QString estadoRonda = QStringLiteral("estadoRonda");
    const QList<eth::AbiValue> salida = co_await llamar(estadoRonda, argumento, enBloque);
    if (!self)
        co_return {};
    history::EstadoRonda e = estadoDe(salida);
    if (e.sorteada) {
        const QString ganadorDeRonda = QStringLiteral("ganadorDeRonda");
        const QList<eth::AbiValue> ganador = co_await llamar(ganadorDeRonda, argumento, enBloque);
        if (!self)
            co_return {};
        anotarGanador(ganador, e);
        const QString jugadoresDeRonda = QStringLiteral("jugadoresDeRonda");
        const QList<eth::AbiValue> jugadores = co_await llamar(jugadoresDeRonda, argumento, enBloque);
        if (!self)
            co_return {};
        if (!ganadorEntreJugadores(jugadores, e, m_jugador)) {
            qCWarning(lcHistory) << "a round whose winner did not play it was passed over:" << ronda;
            co_return std::nullopt;
        }
    }
    co_return e;
}

QCoro::Task<bool> HistoryScanner::leerAnulacion(history::RondaDelJugador ronda, history::EstadoRonda &e, PinnedBlock enBloque,
                                                Bloque final)
{
    QPointer self(this);
    // What anulacionDeRonda says changes only with the round's state (and, while it is open,
    // with its nest's price, asked once all rounds are read): the reason of a void without a
    // draw, read once, and from when a round still open, waiting for its draw or not asked
    // can be voided.
    if (mismoEstado(ronda, e)) {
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
        const QList<eth::AbiValue> argumento{eth::AbiValue::fromUint(ronda.entrada.ronda)};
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
    co_return true;
}

QCoro::Task<> HistoryScanner::fecharRonda(history::RondaDelJugador &ronda, history::EstadoRonda e)
{
    QPointer self(this);
    const bool seLleno = e.bloqueSolicitud > 0 && (!ronda.estado || ronda.estado->bloqueSolicitud != e.bloqueSolicitud);
    if (seLleno || (e.bloqueSolicitud > 0 && ronda.entrada.tiempo == 0)) {
        auto guardado = m_tiempos.constFind(e.bloqueSolicitud);
        qint64 tiempo = guardado != m_tiempos.cend() ? *guardado : 0;
        if (!tiempo) {
            tiempo = co_await tiempoDe(eth::toQuantity(e.bloqueSolicitud), {});
            if (!self)
                co_return;
            m_tiempos.insert(e.bloqueSolicitud, tiempo);
        }
        ronda.entrada.tiempo = tiempo;
    } else if (e.estado == history::EstadoContrato::SinSolicitar && (!mismoEstado(ronda, e) || ronda.entrada.tiempo == 0)
               && e.anulableDesde > game::plazoSolicitudSegundos) {
        // Its draw was never asked: it can be voided PLAZO_SOLICITUD after it filled.
        ronda.entrada.tiempo = e.anulableDesde - game::plazoSolicitudSegundos;
    }
}

QCoro::Task<> HistoryScanner::leerAbiertas(Bloque final)
{
    QPointer self(this);
    const PinnedBlock enBloque = final.pin;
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

bool HistoryScanner::olvidar()
{
    if (m_lecturas > 0)
        return false;
    m_rondas.clear();
    m_hashes.clear();
    m_hashLeidoEn.clear();
    m_totales = {};
    m_ultimoBloque.reset();
    m_cargado = false;
    return !m_cache || m_cache->borrar();
}

QList<history::HashPagado> HistoryScanner::hashes()
{
    cargar();
    return m_hashes;
}

} // namespace yemaro
