#include "history/SorteoEnCurso.h"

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
        for (const history::Fila &fila : filas) {
            if (history::enCurso(fila.estado)) {
                m_entrada = fila.entrada;
                break;
            }
        }
        m_leido = true;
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
