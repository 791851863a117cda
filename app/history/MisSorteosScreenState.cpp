#include "history/MisSorteosScreenState.h"

#include "history/HistoryCache.h"
#include "history/HistoryTimings.h"
#include "history/HistoryScanner.h"
#include "follow/Withdrawal.h"
#include "shell/Dialogs.h"
#include "nest/NestWallet.h"
#include "nest/PaymentHash.h"
#include "store/SecureStore.h"
#include "shell/DisplayFormat.h"
#include "shell/Navigation.h"

#include "BuildSettings.h"
#include "eth/ChainClient.h"
#include "window/UrlLauncher.h"

#include <QLoggingCategory>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcHistory)

namespace yemaro {

namespace {

const QString sinNodo = QStringLiteral("⚠️ No se pudo leer la Blockchain. Se muestra lo último guardado; se reintentará en un momento.");

} // namespace

MisSorteosScreenState::MisSorteosScreenState(QObject *parent)
    : MisSorteosScreenState(AppContext::current(), Parametros{}, AppContext::timings<HistoryTimings>(),
                            HistoryCache::defaultFolder(), build::gameFirstBlock, parent)
{
}

MisSorteosScreenState::MisSorteosScreenState(AppServices services, Parametros parametros, Timings timings,
                                             QString carpetaCache, quint64 primerBloque, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_parametros(std::move(parametros)), m_timings(timings),
      m_carpetaCache(std::move(carpetaCache)), m_primerBloque(primerBloque), m_sorteos(new HistoryListModel(this))
{
    m_sorteos->setExplorador(build::text(build::explorerTxUrl));
    m_refresco.setSingleShot(true);
    m_refresco.setInterval(m_timings.refresh);
    connect(&m_refresco, &QTimer::timeout, this, [this] { actualizar(); });
}

MisSorteosScreenState::~MisSorteosScreenState()
{
    // It asks this state for the chain client: it goes before the client does.
    delete m_retiro;
    m_refresco.stop();
    m_scanner.reset();
    if (m_client)
        m_client->close();
}

void MisSorteosScreenState::start()
{
    if (m_started)
        return;
    m_started = true;
    try {
        m_client = chainClientFor(m_services, QUrl(m_parametros.rpcUrl));
        m_client->setRequestTimeout(m_timings.requestTimeout);
        const eth::ContractHandle contract(m_parametros.contractAddress, m_parametros.contractAbi);
        auto cache = std::make_unique<HistoryCache>(m_carpetaCache, quint64(std::max(0, m_parametros.chainId)),
                                                    m_parametros.contractAddress, m_parametros.publicAddress);
        m_scanner = std::make_unique<HistoryScanner>(QPointer<eth::ChainClient>(m_client.get()), contract,
                                                     m_parametros.publicAddress, m_primerBloque, std::move(cache));
    } catch (const std::exception &error) {
        qCWarning(lcHistory) << "history screen cannot start:" << error.what();
        setAviso(sinNodo);
        return;
    }
    if (m_services.secureStore) {
        m_wallet = std::make_unique<NestWallet>(m_services.secureStore);
        m_retiro = new Withdrawal([this] { return m_client.get(); }, m_wallet.get(), m_services.dialogs, {}, this);
        connect(m_retiro, &Withdrawal::saldoChanged, this, &MisSorteosScreenState::acreditadoChanged);
        // What the withdrawal moved shows at once, not at the next read.
        connect(m_retiro, &Withdrawal::retirado, this, [this] { actualizar(); });
    }
    // What the cache holds shows before any node answers.
    m_sorteos->setFilas(m_scanner->filas());
    actualizar();
}

Operation MisSorteosScreenState::actualizar()
{
    return [](QPointer<MisSorteosScreenState> self) -> QCoro::Task<> {
        if (!self->m_scanner || self->m_cargando)
            co_return;
        self->m_refresco.stop();
        self->m_cargando = true;
        Q_EMIT self->cargandoChanged();
        try {
            const QList<history::Fila> filas = co_await self->m_scanner->leer();
            if (!self)
                co_return;
            self->m_sorteos->setFilas(filas);
            self->setAviso({});
        } catch (const std::exception &error) {
            if (!self)
                co_return;
            qCDebug(lcHistory) << "history read failed:" << error.what();
            self->m_sorteos->setFilas(self->m_scanner->filas());
            self->setAviso(sinNodo);
        }
        co_await self->leerHashes();
        if (!self)
            co_return;
        if (self->m_retiro) {
            Operation saldo = self->m_retiro->consultarSaldo();
            co_await saldo;
            if (!self)
                co_return;
        }
        self->m_cargando = false;
        Q_EMIT self->cargandoChanged();
        self->m_refresco.start();
    }(this);
}

QCoro::Task<> MisSorteosScreenState::leerHashes()
{
    QPointer self(this);
    if (!m_wallet)
        co_return;
    try {
        co_await m_wallet->load();
        if (!self)
            co_return;
        const wallet::PendingPayments pagos = co_await m_wallet->pendingPayments();
        if (!self)
            co_return;
        const eth::ContractHandle contract(m_parametros.contractAddress, m_parametros.contractAbi);
        QVariantList hashes;
        for (const auto &[nido, lista] : m_wallet->paymentHashes()) {
            for (const QString &texto : lista) {
                const QString hash = texto.trimmed();
                if (!payment::isPaymentHash(hash))
                    continue;
                // Spent hashes leave the list only on the contract's word; an unverifiable
                // one is shown, as the nest's verification keeps it.
                bool usado = false;
                try {
                    QList<eth::AbiValue> argumento;
                    argumento.append(eth::AbiValue::fromFixedBytes(payment::hexToBytes(hash)));
                    const QList<eth::AbiValue> salida =
                        co_await m_client->callFunction(contract, QStringLiteral("hashesUsados"), argumento);
                    if (!self)
                        co_return;
                    usado = !salida.isEmpty() && salida.first().kind() == eth::AbiValue::Kind::Bool && salida.first().toBool();
                } catch (const std::exception &error) {
                    if (!self)
                        co_return;
                    qCDebug(lcHistory) << "hashesUsados failed:" << error.what();
                }
                if (usado)
                    continue;
                hashes.append(QVariantMap{{QStringLiteral("nido"), nido},
                                          {QStringLiteral("hash"), hash},
                                          {QStringLiteral("texto"), QStringLiteral("Nido %1 · Hash %2").arg(nido).arg(shortText(hash))}});
            }
        }
        QVariantList pendientes;
        for (const wallet::PendingPayment &pago : pagos) {
            pendientes.append(QVariantMap{
                {QStringLiteral("nido"), pago.nido},
                {QStringLiteral("texto"), QStringLiteral("⏳ Pago pendiente en Nido %1 · %2").arg(pago.nido).arg(shortText(pago.transaction))},
                {QStringLiteral("enlace"), history::enlaceExplorador(build::text(build::explorerTxUrl), pago.transaction)}});
        }
        m_hashes = hashes;
        m_pendientes = pendientes;
        Q_EMIT hashesChanged();
    } catch (const std::exception &error) {
        if (self)
            qCDebug(lcHistory) << "stored hashes unreadable:" << error.what();
    }
}

void MisSorteosScreenState::abrirSorteo(int fila)
{
    const QList<history::Fila> &filas = m_sorteos->filas();
    if (fila < 0 || fila >= filas.size() || !history::enCurso(filas.at(fila).estado) || !m_services.navigation)
        return;
    m_services.navigation->push(QStringLiteral("Incubadora"),
                                history::parametrosIncubadora(filas.at(fila).entrada, m_parametros.rpcUrl,
                                                              m_parametros.contractAddress, m_parametros.contractAbi,
                                                              m_parametros.publicAddress));
}

void MisSorteosScreenState::entrarConHash(int nido, const QString &hash)
{
    if (!m_services.navigation || !payment::isPaymentHash(hash.trimmed()))
        return;
    m_services.navigation->push(QStringLiteral("CanastasScreen"),
                                {{QStringLiteral("rpcUrl"), m_parametros.rpcUrl},
                                 {QStringLiteral("contractAddress"), m_parametros.contractAddress},
                                 {QStringLiteral("contractAbi"), m_parametros.contractAbi},
                                 {QStringLiteral("publicAddress"), m_parametros.publicAddress},
                                 {QStringLiteral("nido"), nido},
                                 {QStringLiteral("userId"), m_parametros.userId},
                                 {QStringLiteral("userIdSignature"), m_parametros.userIdSignature},
                                 {QStringLiteral("hashPago"), hash.trimmed()},
                                 {QStringLiteral("chainId"), m_parametros.chainId}});
}

void MisSorteosScreenState::abrirEnlace(const QString &enlace)
{
    // Only the build's own explorer is ever opened from here.
    const QString base = build::text(build::explorerTxUrl);
    if (base.isEmpty() || !enlace.startsWith(base) || !m_services.urlLauncher)
        return;
    m_services.urlLauncher->open(QUrl(enlace));
}

Operation MisSorteosScreenState::retirar()
{
    if (!m_retiro)
        return {};
    return m_retiro->retirar();
}

bool MisSorteosScreenState::acreditadoVisible() const
{
    return m_retiro && m_retiro->haySaldo();
}

QString MisSorteosScreenState::acreditadoTexto() const
{
    if (!acreditadoVisible())
        return {};
    return QStringLiteral("💰 El contrato guarda %1 BNB para ti (un premio o reembolso que no pudo entregarse).")
        .arg(m_retiro->saldoPendiente());
}

void MisSorteosScreenState::setAviso(const QString &aviso)
{
    if (m_aviso == aviso)
        return;
    m_aviso = aviso;
    Q_EMIT avisoChanged();
}

} // namespace yemaro
