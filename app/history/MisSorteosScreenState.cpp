#include "history/MisSorteosScreenState.h"

#include "history/HashRefund.h"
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

// Hashes asked of the contract's index per call.
constexpr quint64 kHashesPorConsulta = 100;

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
    // They ask this state for the chain client: they go before the client does.
    delete m_reembolso;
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
        m_reembolso = new HashRefund([this] { return m_client.get(); }, m_wallet.get(), m_services.dialogs, {}, this);
        connect(m_reembolso, &HashRefund::reembolsandoChanged, this, &MisSorteosScreenState::reembolsandoChanged);
        connect(m_reembolso, &HashRefund::reembolsado, this, &MisSorteosScreenState::alReembolsar);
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

QCoro::Task<QHash<QString, HashDelIndice>> MisSorteosScreenState::leerIndiceDeHashes()
{
    QPointer self(this);
    QHash<QString, HashDelIndice> indice;
    try {
        const eth::ContractHandle contract(m_parametros.contractAddress, m_parametros.contractAbi);
        QList<eth::AbiValue> jugador;
        jugador.append(eth::AbiValue::fromAddress(m_parametros.publicAddress));
        const QList<eth::AbiValue> total =
            co_await m_client->callFunction(contract, QStringLiteral("totalHashesDeJugador"), jugador);
        if (!self)
            co_return {};
        const quint64 cuantos = total.isEmpty() ? 0 : total.first().toUInt64();
        for (quint64 desde = 0; desde < cuantos; desde += kHashesPorConsulta) {
            QList<eth::AbiValue> tramo = jugador;
            tramo << eth::AbiValue::fromUint(desde) << eth::AbiValue::fromUint(kHashesPorConsulta);
            const QList<eth::AbiValue> salida =
                co_await m_client->callFunction(contract, QStringLiteral("hashesDeJugador"), tramo);
            if (!self)
                co_return {};
            // (hashes, nidos, montos, estados), one item each per hash.
            if (salida.size() < 4)
                throw std::runtime_error("hashesDeJugador answered too few values");
            const QList<eth::AbiValue> &hashes = salida[0].toList();
            const QList<eth::AbiValue> &nidos = salida[1].toList();
            const QList<eth::AbiValue> &montos = salida[2].toList();
            const QList<eth::AbiValue> &estados = salida[3].toList();
            if (hashes.isEmpty() || nidos.size() != hashes.size() || montos.size() != hashes.size()
                || estados.size() != hashes.size())
                throw std::runtime_error("hashesDeJugador answered lists that do not match");
            for (qsizetype i = 0; i < hashes.size(); ++i)
                indice.insert(eth::toHex(hashes[i].toBytes()),
                              {int(nidos[i].toUInt64()), montos[i].toUint(), int(estados[i].toUInt64())});
        }
    } catch (const std::exception &error) {
        if (!self)
            co_return {};
        qCDebug(lcHistory) << "the contract's index of hashes not read:" << error.what();
        co_return {};
    }
    co_return indice;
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
        QHash<QString, HashDelIndice> indice = co_await leerIndiceDeHashes();
        if (!self)
            co_return;
        const eth::ContractHandle contract(m_parametros.contractAddress, m_parametros.contractAbi);
        QVariantList hashes;
        QHash<QString, eth::Uint256> montos;
        auto mostrar = [&](int nido, const QString &hash) {
            const auto enIndice = indice.constFind(hash.toLower());
            QString texto = QStringLiteral("Nido %1 · Hash %2").arg(nido).arg(shortText(hash));
            if (enIndice != indice.cend()) {
                montos.insert(hash.toLower(), enIndice->monto);
                texto += QStringLiteral(" · %1 BNB").arg(_formatearBnb(enIndice->monto));
            }
            hashes.append(QVariantMap{{QStringLiteral("nido"), nido},
                                      {QStringLiteral("hash"), hash},
                                      {QStringLiteral("texto"), texto}});
        };
        for (const auto &[nido, lista] : m_wallet->paymentHashes()) {
            for (const QString &texto : lista) {
                const QString hash = texto.trimmed();
                if (!payment::isPaymentHash(hash))
                    continue;
                // Spent hashes leave the list only on the contract's word (its index, else
                // hashesUsados); an unverifiable one is shown, as the nest's verification
                // keeps it.
                bool usado = false;
                if (const auto enIndice = indice.constFind(hash.toLower()); enIndice != indice.cend()) {
                    usado = enIndice->estado != 0;
                } else {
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
                }
                if (!usado)
                    mostrar(nido, hash);
                indice.remove(hash.toLower());
            }
        }
        // What the key chain no longer lists and the contract holds unused: a hash a round
        // voided by a deadline gave back after the nest had archived it as used.
        for (auto it = indice.cbegin(); it != indice.cend(); ++it) {
            if (it->estado == 0)
                mostrar(it->nido, it.key());
        }
        QVariantList pendientes;
        for (const wallet::PendingPayment &pago : pagos) {
            pendientes.append(QVariantMap{
                {QStringLiteral("nido"), pago.nido},
                {QStringLiteral("texto"), QStringLiteral("⏳ Pago pendiente en Nido %1 · %2").arg(pago.nido).arg(shortText(pago.transaction))},
                {QStringLiteral("enlace"), history::enlaceExplorador(build::text(build::explorerTxUrl), pago.transaction)}});
        }
        m_hashes = hashes;
        m_montos = montos;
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

Operation MisSorteosScreenState::reembolsar(int nido, const QString &hash)
{
    if (!m_reembolso)
        return {};
    const auto monto = m_montos.constFind(hash.trimmed().toLower());
    return m_reembolso->reembolsar(nido, hash, monto != m_montos.cend() ? std::optional(*monto) : std::nullopt);
}

bool MisSorteosScreenState::reembolsando() const
{
    return m_reembolso && m_reembolso->reembolsando();
}

void MisSorteosScreenState::alReembolsar(const QString &hash)
{
    // The hash goes and the credit comes at once, not at the next read.
    QVariantList hashes;
    for (const QVariant &item : std::as_const(m_hashes)) {
        if (item.toMap().value(QStringLiteral("hash")).toString().compare(hash, Qt::CaseInsensitive) != 0)
            hashes.append(item);
    }
    if (hashes.size() != m_hashes.size()) {
        m_hashes = hashes;
        Q_EMIT hashesChanged();
    }
    // The next read brings the credit, as after a withdrawal.
    actualizar();
}

bool MisSorteosScreenState::acreditadoVisible() const
{
    return m_retiro && m_retiro->haySaldo();
}

QString MisSorteosScreenState::acreditadoTexto() const
{
    if (!acreditadoVisible())
        return {};
    return QStringLiteral("💰 El contrato guarda %1 BNB para ti (un premio o reembolso que no pudo entregarse, o un Hash reembolsado).")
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
