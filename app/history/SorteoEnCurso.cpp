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
        if (!rondas.isEmpty()) {
            m_follower = std::make_unique<DrawFollower>(m_client.get(), origen.jugador, m_services.notifier,
                                                        DrawFollower::applicationActive());
            connect(m_follower.get(), &DrawFollower::mostrarMisSorteos, this, &SorteoEnCurso::mostrarMisSorteos);
            m_follower->setRounds(rondas);
            m_follower->start();
        }
        Q_EMIT changed();
    } catch (const std::exception &error) {
        qCDebug(lcHistory) << "start-up history read failed:" << error.what();
    }
    if (self)
        m_buscando = false;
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
