#include "history/SorteoEnCurso.h"

#include "follow/DesktopNotifier.h"
#include "follow/DrawFollower.h"
#include "follow/FollowedRound.h"

#include "history/HistoryCache.h"
#include "history/HistoryScanner.h"
#include "shell/Navigation.h"

#include "eth/ChainClient.h"

#include <QCoroTimer>
#include <QLoggingCategory>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcHistory)

namespace yemaro {

SorteoEnCurso::SorteoEnCurso(AppServices services, HistoryTimings timings, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_timings(timings)
{
}

SorteoEnCurso::~SorteoEnCurso()
{
    m_follower.reset();
    m_scanner.reset();
    if (m_client)
        m_client->close();
}

QString SorteoEnCurso::texto() const
{
    return m_entrada ? history::lineaEnCurso(*m_entrada) : QString();
}

QCoro::Task<> SorteoEnCurso::buscar(Origen origen)
{
    if (m_buscando || origen.jugador.isEmpty() || origen.rpcUrl.isEmpty() || (m_leido && origen == m_origen))
        co_return;
    QPointer self(this);
    m_buscando = true;
    co_await QCoro::sleepFor(m_timings.startupDelay);
    if (!self)
        co_return;
    m_origen = origen;
    try {
        m_follower.reset();
        m_scanner.reset();
        m_porBuscar.clear();
        if (m_client)
            m_client->close();
        m_client = chainClientFor(m_services, QUrl(origen.rpcUrl));
        m_client->setRequestTimeout(m_timings.requestTimeout);
        const eth::ContractHandle contract(origen.contractAddress, origen.contractAbi);
        auto cache = std::make_unique<HistoryCache>(origen.carpetaCache, origen.chainId, origen.contractAddress, origen.jugador);
        m_scanner = std::make_unique<HistoryScanner>(QPointer<eth::ChainClient>(m_client.get()), contract, origen.jugador,
                                                     origen.primerBloque, std::move(cache));
        const QList<history::Fila> filas = co_await m_scanner->leer();
        if (!self)
            co_return;
        m_entrada.reset();
        QList<FollowedRound> rondas;
        for (const history::Fila &fila : filas) {
            if (!history::enCurso(fila.estado))
                continue;
            if (!m_entrada)
                m_entrada = fila.entrada;
            rondas.append({fila.entrada.nido, fila.entrada.canasta, fila.entrada.ronda, int(fila.entrada.numero)});
        }
        m_leido = true;
        // Also without a round in progress: the player may enter one while this screen waits
        // under the basket list and the incubator.
        m_follower = std::make_unique<DrawFollower>(m_client.get(), origen.jugador, m_services.notifier,
                                                    DrawFollower::applicationActive());
        connect(m_follower.get(), &DrawFollower::mostrarMisSorteos, this, &SorteoEnCurso::mostrarMisSorteos);
        connect(m_follower.get(), &DrawFollower::resultadoDeOtraRonda, this, &SorteoEnCurso::buscarRondaNueva);
        // A draw that ended (drawn, or void after a deadline) is no longer in progress.
        connect(m_follower.get(), &DrawFollower::rondaTerminada, this, [this](quint64 ronda) {
            if (m_entrada && m_entrada->ronda == ronda) {
                m_entrada.reset();
                Q_EMIT changed();
            }
        });
        m_follower->setRounds(rondas);
        m_follower->start();
        Q_EMIT changed();
    } catch (const std::exception &error) {
        qCDebug(lcHistory) << "start-up history read failed:" << error.what();
    }
    if (self)
        m_buscando = false;
}

QCoro::Task<> SorteoEnCurso::buscarRondaNueva(quint64 ronda, quint64 bloque)
{
    if (!m_scanner || !m_follower)
        co_return;
    const std::optional<quint64> leido = m_scanner->ultimoBloque();
    // An entry comes before its round's results: a read past the log's block has them all.
    if (leido && bloque <= *leido)
        co_return;
    m_porBuscar.insert(ronda, bloque);
    if (m_buscandoRonda)
        co_return;   // the read under way looks for it as well
    QPointer self(this);
    m_buscandoRonda = true;
    // A node whose head is behind its own log gets a few reads, not a loop.
    for (int lectura = 0; lectura < 3 && !m_porBuscar.isEmpty() && m_scanner && m_follower; ++lectura) {
        QList<history::Fila> filas;
        try {
            filas = co_await m_scanner->leer();
        } catch (const std::exception &error) {
            // The rounds stay asked for: the next result log reads again.
            qCDebug(lcHistory) << "history read for a new round failed:" << error.what();
            break;
        }
        if (!self)
            co_return;
        if (!m_scanner || !m_follower)
            break;
        QList<FollowedRound> nuevas;
        for (const history::Fila &fila : std::as_const(filas)) {
            if (m_porBuscar.contains(fila.entrada.ronda))
                nuevas.append({fila.entrada.nido, fila.entrada.canasta, fila.entrada.ronda, int(fila.entrada.numero)});
        }
        m_follower->addRounds(nuevas);
        const std::optional<quint64> hasta = m_scanner->ultimoBloque();
        for (auto it = m_porBuscar.begin(); it != m_porBuscar.end();) {
            if (hasta && it.value() <= *hasta)
                it = m_porBuscar.erase(it);
            else
                ++it;
        }
    }
    m_buscandoRonda = false;
}

void SorteoEnCurso::ver()
{
    if (!m_entrada || !m_services.navigation)
        return;
    m_services.navigation->push(QStringLiteral("Incubadora"),
                                history::parametrosIncubadora(*m_entrada, m_origen.rpcUrl, m_origen.contractAddress,
                                                              m_origen.contractAbi, m_origen.jugador));
}

} // namespace yemaro
