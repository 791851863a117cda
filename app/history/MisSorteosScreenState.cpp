/*
 * Holds the state behind a screen with a wallet's rounds, unspent payment hashes, pending payments
 * and contract credit. start() builds the chain client, the scanner and, given a secure store, the
 * helpers that withdraw, refund and push rounds; then it shows the cached rows and begins the
 * first read. actualizar() is the road for reads: m_cargando lets one run at a time, and a
 * single-shot timer starts the next after it ends. Signals from the helpers lead back to it. Rows
 * reach the model through mostrarFilas(), which also keeps the actions of just pushed rounds
 * hidden until the row changes or the rereads give up.
 */
#include "history/MisSorteosScreenState.h"

#include "chain/ReadQuorum.h"
#include "chain/RoundPush.h"
#include "history/HashRefund.h"
#include "records/HistoryCache.h"
#include "records/HistoryScanner.h"
#include "records/HistoryTimings.h"
#include "shell/Dialogs.h"
#include "shell/MessageBar.h"
#include "shell/DisplayFormat.h"
#include "shell/Navigation.h"
#include "store/SecureStore.h"
#include "wallet/NestWallet.h"
#include "wallet/PaymentHash.h"
#include "wallet/Withdrawal.h"

#include "BuildSettings.h"
#include "eth/ChainClient.h"
#include "eth/WalletKey.h"
#include "window/UrlLauncher.h"

#include <QLoggingCategory>
#include <QUrl>
#include <QCoro/QCoroTimer>

Q_DECLARE_LOGGING_CATEGORY(lcHistory)

namespace yemaro {

namespace {
// Reads of the history that look for a round a call was just made for: the finalized block
// has it a moment after the call's own receipt.
constexpr int kLecturasTrasEmpujar = 5;
}

MisSorteosScreenState::MisSorteosScreenState(QObject *parent)
    : MisSorteosScreenState(AppContext::current(), Parametros{}, AppContext::timings<HistoryTimings>(),
                            HistoryCache::defaultFolder(), parent)
{
}

MisSorteosScreenState::MisSorteosScreenState(AppServices services, Parametros parametros, Timings timings,
                                             QString carpetaCache, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_parametros(std::move(parametros)), m_timings(timings),
      m_carpetaCache(std::move(carpetaCache)), m_sorteos(new HistoryListModel(this))
{
    m_sorteos->setExplorador(build::text(build::explorerTxUrl));
    // Single shot, because actualizar() starts it again when a read ends: the interval counts from
    // the end of one read to the start of the next, however long a read takes.
    m_refresco.setSingleShot(true);
    m_refresco.setInterval(m_timings.refresh);
    connect(&m_refresco, &QTimer::timeout, this, [this] { actualizar(); });
}

QString MisSorteosScreenState::sinNodo()
{
    return tr("⚠️ No se pudo leer la Blockchain. Se muestra lo último guardado; se reintentará en un momento.");
}

MisSorteosScreenState::~MisSorteosScreenState()
{
    // They ask this state for the chain client: they go before the client does.
    delete m_empuje;
    // Left to their parent, these would be deleted in QObject's destructor, after the members
    // m_quorum and m_wallet whose raw pointers they were given.
    delete m_reembolso;
    delete m_retiro;
    m_refresco.stop();
    // The scanner was given a pointer to the client too, so it goes before the client is closed.
    m_scanner.reset();
    if (m_client)
        m_client->close();
}

void MisSorteosScreenState::start()
{
    if (m_started)
        return;
    // Set before anything can fail, so a second call does nothing even when the first one ended in
    // the catch below.
    m_started = true;
    try {
        m_client = chainClientFor(m_services, QUrl(m_parametros.rpcUrl));
        m_client->setRequestTimeout(m_timings.requestTimeout);
        const eth::ContractHandle contract(m_parametros.contractAddress, m_parametros.contractAbi);
        // The endpoint in use first, checked against the build's endpoints of other operators.
        m_quorum = std::make_unique<ReadQuorum>([services = m_services, timeout = m_timings.requestTimeout](const QUrl &url) {
            // Services and timeout are copied into the lambda, so making a further client does not
            // depend on this object.
            auto client = chainClientFor(services, url);
            client->setRequestTimeout(timeout);
            return client;
        });
        const rpc::RpcEndpoint enUso{m_parametros.rpcUrl, QString::number(m_parametros.chainId)};
        m_quorum->setEndpoints(rpc::builtInRpcList(), enUso);
        // A negative chain id would wrap around in the unsigned conversion, -1 becoming
        // 18446744073709551615; it is taken as 0 instead.
        auto cache = std::make_unique<HistoryCache>(m_carpetaCache, quint64(std::max(0, m_parametros.chainId)),
                                                    m_parametros.contractAddress, m_parametros.publicAddress);
        m_scanner = std::make_unique<HistoryScanner>(QPointer<eth::ChainClient>(m_client.get()), m_quorum.get(), contract,
                                                     m_parametros.publicAddress, 0, std::move(cache));
        connect(m_scanner.get(), &HistoryScanner::progreso, this, &MisSorteosScreenState::alProgresar);
    } catch (const std::exception &error) {
        qCWarning(lcHistory) << "history screen cannot start:" << error.what();
        m_lecturaFallida = true;
        setAviso(sinNodo());
        // The helpers below stay null in this case, and retirar(), reembolsar() and empujar() then
        // answer with an empty Operation.
        return;
    }
    // Without a secure store there is no wallet: the rounds are still read, while leerHashes()
    // returns at once and the helpers are not made.
    if (m_services.secureStore) {
        m_wallet = std::make_unique<NestWallet>(m_services.secureStore);
        m_retiro = new Withdrawal([this] { return m_client.get(); }, m_quorum.get(), m_wallet.get(), m_services.dialogs,
                                  {}, this);
        connect(m_retiro, &Withdrawal::saldoChanged, this, &MisSorteosScreenState::acreditadoChanged);
        // totalPorRetirar() takes its amount from the withdrawal's balance and not from m_totales,
        // so the totals have to be announced from here as well.
        connect(m_retiro, &Withdrawal::saldoChanged, this, &MisSorteosScreenState::totalesChanged);
        connect(m_retiro, &Withdrawal::retirandoChanged, this, &MisSorteosScreenState::retirandoChanged);
        // What the withdrawal moved shows at once, not at the next read.
        connect(m_retiro, &Withdrawal::retirado, this, [this] { actualizar(); });
        m_reembolso = new HashRefund([this] { return m_client.get(); }, m_quorum.get(), m_wallet.get(),
                                     m_services.dialogs, {}, this);
        connect(m_reembolso, &HashRefund::reembolsandoChanged, this, &MisSorteosScreenState::reembolsandoChanged);
        connect(m_reembolso, &HashRefund::reembolsado, this, &MisSorteosScreenState::alReembolsar);
        NestWallet *wallet = m_wallet.get();
        // The key is given as a function and looked up when a push needs it: the wallet is not
        // loaded yet here, leerHashes() does that during a read. Until then the record may have no
        // key, and the function answers with nullopt.
        m_empuje = new chains::RoundPush(
            [this] { return m_client.get(); }, m_quorum.get(),
            [wallet]() -> std::optional<eth::WalletKey> {
                if (!wallet || wallet->record().privateKey.isEmpty())
                    return std::nullopt;
                return eth::WalletKey::fromPrivateKeyHex(wallet->record().privateKey);
            },
            m_services.dialogs, {}, this);
        connect(m_empuje, &chains::RoundPush::enCursoChanged, this, &MisSorteosScreenState::empujandoChanged);
        connect(m_empuje, &chains::RoundPush::hecho, this, [this](quint64 ronda) { alEmpujar(ronda); });
    }
    // What the cache holds shows before any node answers.
    mostrarFilas(m_scanner->filas());
    actualizar();
}

// Marks of pushed rounds are dropped before ocultarAcciones() runs, so a row that moved gets its
// new state and its actions in the same update. The state and anulable are compared together,
// because a round can become voidable, or stop being so, while its state stays the same. Callers
// also pass the model's own rows back in to apply a change of the marks alone.
void MisSorteosScreenState::mostrarFilas(const QList<history::Fila> &filas)
{
    // A round a call was made for offers it again only once its row moved, or stays as it
    // was after the reads that looked for the change.
    for (const history::Fila &fila : filas) {
        const auto empujada = m_empujadas.constFind(fila.entrada.ronda);
        if (empujada != m_empujadas.cend() && *empujada != std::pair(fila.estado, fila.anulable))
            m_empujadas.erase(empujada);
    }
    ocultarAcciones();
    m_sorteos->setFilas(filas);
    const history::Totales totales = history::totalesDe(filas, m_scanner ? m_scanner->hashes() : QList<history::HashPagado>{});
    // The totals are announced just when they differ, but the empty text below is announced on
    // each call, since it also depends on m_leido and m_lecturaFallida, which callers change
    // beforehand.
    if (totales != m_totales) {
        m_totales = totales;
        Q_EMIT totalesChanged();
    }
    Q_EMIT vacioTextoChanged();
}

void MisSorteosScreenState::setCargando(bool cargando)
{
    if (cargando == m_cargando)
        return;
    m_cargando = cargando;
    // Cleared at the start and at the end, so a new read does not open with the counts of the last
    // one.
    m_hechas = m_porLeer = 0;
    Q_EMIT cargandoChanged();
    Q_EMIT vacioTextoChanged();
}

void MisSorteosScreenState::alProgresar(int hechas, int total)
{
    m_hechas = hechas;
    m_porLeer = total;
    // progreso() is built from these counters, and cargandoChanged stands for a change in them
    // too.
    Q_EMIT cargandoChanged();
}

QString MisSorteosScreenState::progreso() const
{
    // Empty until a total is known, so the text does not show a count out of 0.
    if (!m_cargando || m_porLeer <= 0)
        return {};
    return tr("⏳ Leyendo tus sorteos de la Blockchain... (%1 de %2)").arg(m_hechas).arg(m_porLeer);
}

QString MisSorteosScreenState::vacioTexto() const
{
    // The order of the tests decides the text: a read under way hides the outcome of the one
    // before, and a failure goes ahead of m_leido, which stays true from an earlier good read.
    // Before the first read ends, none of them may hold and the text is empty.
    if (m_cargando)
        return tr("⏳ Leyendo tus sorteos de la Blockchain...");
    // An empty list after a failed read says nothing about the wallet's entries.
    if (m_lecturaFallida)
        return tr("No se pudo leer tu historial. Revisa tu conexión e inténtalo de nuevo.");
    if (m_leido)
        return tr("Todavía no has entrado a ningún sorteo con esta billetera.");
    return {};
}

QString MisSorteosScreenState::totalPagado() const
{
    return _formatearBnb(m_totales.pagado) + QStringLiteral(" BNB");
}

QString MisSorteosScreenState::totalGanado() const
{
    return _formatearBnb(m_totales.ganado) + QStringLiteral(" BNB");
}

QString MisSorteosScreenState::totalReembolsado() const
{
    return _formatearBnb(m_totales.reembolsado) + QStringLiteral(" BNB");
}

QString MisSorteosScreenState::totalPorRetirar() const
{
    return _formatearBnb(m_retiro ? m_retiro->saldoPendienteWei() : eth::Uint256(0)) + QStringLiteral(" BNB");
}

bool MisSorteosScreenState::retirando() const
{
    return m_retiro && m_retiro->retirando();
}

// A call made while a read runs returns at once and is not queued. The guarded pointer is passed
// as an argument and not captured, because a coroutine keeps its parameters in its own frame,
// while the lambda object is gone as soon as this function returns. A failed read is handled
// inside: callers learn of it from m_lecturaFallida.
Operation MisSorteosScreenState::actualizar()
{
    return [](QPointer<MisSorteosScreenState> self) -> QCoro::Task<> {
        if (!self->m_scanner || self->m_cargando)
            co_return;
        // A call from a button or a helper's signal can come before the timer fires; stopping it
        // keeps that pending tick from starting another read soon after this one.
        self->m_refresco.stop();
        self->setCargando(true);
        try {
            const QList<history::Fila> filas = co_await self->m_scanner->leer();
            if (!self)
                co_return;
            self->m_lecturaFallida = false;
            self->m_leido = true;
            self->mostrarFilas(filas);
            self->setAviso({});
        } catch (const std::exception &error) {
            // The await can also end in an exception after this object is gone, so the guard is
            // needed here as well as after a good read.
            if (!self)
                co_return;
            qCDebug(lcHistory) << "history read failed:" << error.what();
            // What was read before the failure shows, and stays for the next read.
            self->m_lecturaFallida = true;
            self->mostrarFilas(self->m_scanner->filas());
            // Nodes that disagree are told as such: nothing of that read was kept.
            const bool desacuerdo = dynamic_cast<const NodesDisagree *>(&error) != nullptr;
            self->setAviso(desacuerdo ? QString::fromStdString(error.what()) : sinNodo());
        }
        // Runs after a failed read too: hashes and credit do not depend on the rows having been
        // read. m_cargando is still set, so no second read can change the lists meanwhile.
        co_await self->leerHashes();
        if (!self)
            co_return;
        if (self->m_retiro) {
            Operation saldo = self->m_retiro->consultarSaldo();
            co_await saldo;
            if (!self)
                co_return;
        }
        // Cleared before the timer starts, or the next tick would find a read under way and do
        // nothing. Both steps follow a failure as well, which is how the screen tries again.
        self->setCargando(false);
        self->m_refresco.start();
    }(this);
}

// olvidar() stands last in the condition, so nothing is dropped unless there is a scanner and no
// read is running; when it answers false, the rows and messages stay as they are.
Operation MisSorteosScreenState::volverALeer()
{
    return [](QPointer<MisSorteosScreenState> self) -> QCoro::Task<> {
        // A read under way would store again what is being dropped.
        if (!self->m_scanner || self->m_cargando || !self->m_scanner->olvidar())
            co_return;
        // Nothing of what the cache held stays on the screen: it may be what a node lied.
        self->m_leido = false;
        // m_leido is already off here, so the emptied list is not described as a wallet that has
        // entered no rounds.
        self->mostrarFilas(self->m_scanner->filas());
        self->mostrarMensaje(tr("⏳ Volviendo a leer tus sorteos desde la Blockchain..."));
        Operation lectura = self->actualizar();
        co_await lectura;
        if (!self)
            co_return;
        // actualizar() does not throw for a failed read, so the flag it leaves tells which message
        // fits.
        self->mostrarMensaje(self->m_lecturaFallida
                                 ? tr("⚠️ No se pudieron volver a leer tus sorteos desde la Blockchain.")
                                 : tr("✅ Tus sorteos se leyeron de nuevo desde la Blockchain."));
    }(this);
}

void MisSorteosScreenState::mostrarMensaje(const QString &texto)
{
    if (m_services.messageBar)
        m_services.messageBar->show(texto);
}

// Joins two sources: the hashes the wallet lists, and those the scanner knows from the contract.
// The wallet's come first and are taken out of the index as they pass; what remains in the index
// and is unused is then added. Everything is collected in locals and put in place at the end, so a
// failure on the way leaves the lists shown before.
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
        IndiceDeHashes indice;
        // Lookups use the hash in lower case, so the index relies on the scanner giving its hashes
        // that way.
        for (const history::HashPagado &h : m_scanner->hashes())
            indice.insert(h.hash, h);
        const eth::ContractHandle contract(m_parametros.contractAddress, m_parametros.contractAbi);
        HashesMostrados mostrados;
        for (const auto &[nido, lista] : m_wallet->paymentHashes()) {
            for (const QString &texto : lista) {
                const QString hash = texto.trimmed();
                if (!payment::isPaymentHash(hash))
                    continue;
                // Spent hashes leave the list only on the contract's word; an unverifiable one
                // is shown, as the nest's verification keeps it.
                const bool usado = co_await hashUsado(hash, indice, contract);
                if (!self)
                    co_return;
                if (!usado)
                    mostrarHash(mostrados, nido, hash, indice);
                // Taken out whether it was shown or not, so the loop over the rest of the index
                // does not list it a second time.
                indice.remove(hash.toLower());
            }
        }
        // What the key chain no longer lists and the contract holds unused: a hash a round
        // voided by a deadline gave back after the nest had archived it as used.
        for (auto it = indice.cbegin(); it != indice.cend(); ++it) {
            if (it->estado == history::EstadoHash::SinUsar)
                mostrarHash(mostrados, it->nido, it.key(), indice);
        }
        m_hashes = mostrados.hashes;
        m_montos = mostrados.montos;
        m_pendientes = pendientesDe(pagos);
        Q_EMIT hashesChanged();
    } catch (const std::exception &error) {
        if (self)
            qCDebug(lcHistory) << "stored hashes unreadable:" << error.what();
    }
}

// Asks the contract just for hashes the index does not know; for the others, any state but SinUsar
// counts as used. A failed call, an empty answer or one that is not a bool gives false, which
// keeps the hash on the screen. The index is a reference and is read before the first await; the
// hash and the contract are copies.
QCoro::Task<bool> MisSorteosScreenState::hashUsado(QString hash, const IndiceDeHashes &indice, eth::ContractHandle contract)
{
    if (const auto enIndice = indice.constFind(hash.toLower()); enIndice != indice.cend())
        co_return enIndice->estado != history::EstadoHash::SinUsar;
    QPointer self(this);
    try {
        QList<eth::AbiValue> argumento;
        argumento.append(eth::AbiValue::fromFixedBytes(payment::hexToBytes(hash)));
        const QList<eth::AbiValue> salida = co_await m_client->callFunction(contract, QStringLiteral("hashesUsados"), argumento);
        if (!self)
            co_return false;
        co_return !salida.isEmpty() && salida.first().kind() == eth::AbiValue::Kind::Bool && salida.first().toBool();
    } catch (const std::exception &error) {
        if (!self)
            co_return false;
        qCDebug(lcHistory) << "hashesUsados failed:" << error.what();
    }
    co_return false;
}

void MisSorteosScreenState::mostrarHash(HashesMostrados &mostrados, int nido, const QString &hash,
                                        const IndiceDeHashes &indice) const
{
    // A hash refunded here stays hidden even while the wallet or the scanner still lists it.
    if (m_reembolsados.contains(hash.toLower()))
        return;
    const auto enIndice = indice.constFind(hash.toLower());
    QString texto;
    if (enIndice != indice.cend()) {
        // Amounts are stored for indexed hashes alone; for the others the text has no amount and
        // reembolsar() passes nullopt.
        mostrados.montos.insert(hash.toLower(), enIndice->monto);
        texto = tr("Nido %1 · Hash %2 · %3 BNB").arg(nido).arg(shortText(hash), _formatearBnb(enIndice->monto));
    } else {
        texto = tr("Nido %1 · Hash %2").arg(nido).arg(shortText(hash));
    }
    mostrados.hashes.append(QVariantMap{{QStringLiteral("nido"), nido},
                                        {QStringLiteral("hash"), hash},
                                        {QStringLiteral("texto"), texto}});
}

QVariantList MisSorteosScreenState::pendientesDe(const wallet::PendingPayments &pagos) const
{
    QVariantList pendientes;
    for (const wallet::PendingPayment &pago : pagos) {
        pendientes.append(QVariantMap{
            {QStringLiteral("nido"), pago.nido},
            {QStringLiteral("texto"), tr("⏳ Pago pendiente en Nido %1 · %2").arg(pago.nido).arg(shortText(pago.transaction))},
            {QStringLiteral("enlace"), history::enlaceExplorador(build::text(build::explorerTxUrl), pago.transaction)}});
    }
    return pendientes;
}

void MisSorteosScreenState::abrirSorteo(int fila)
{
    const QList<history::Fila> &filas = m_sorteos->filas();
    // The row number comes from the view and may be older than the list, so its range is tested
    // before filas.at() is reached.
    if (fila < 0 || fila >= filas.size() || !history::enCurso(filas.at(fila).estado) || !m_services.navigation)
        return;
    m_services.navigation->push(QStringLiteral("Incubadora"),
                                history::parametrosIncubadora(filas.at(fila).entrada, m_parametros.rpcUrl,
                                                              m_parametros.contractAddress, m_parametros.contractAbi,
                                                              m_parametros.publicAddress));
}

void MisSorteosScreenState::entrarConHash(int nido, const QString &hash)
{
    // Checked in trimmed form and passed on in trimmed form below, so the next screen gets the
    // same text that was tested.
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
    // The empty base has to be ruled out first: any string starts with an empty one, so the prefix
    // test would let every link through.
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
    // The key is trimmed and in lower case, as mostrarHash() stored it; a lookup with the raw text
    // could miss the amount.
    const auto monto = m_montos.constFind(hash.trimmed().toLower());
    return m_reembolso->reembolsar(nido, hash, monto != m_montos.cend() ? std::optional(*monto) : std::nullopt);
}

bool MisSorteosScreenState::reembolsando() const
{
    return m_reembolso && m_reembolso->reembolsando();
}

// Gives the model the whole set of marked rounds, not a difference. A change to m_empujadas shows
// on the screen only after this has run, directly or through mostrarFilas().
void MisSorteosScreenState::ocultarAcciones()
{
    QSet<quint64> sinAcciones;
    for (auto it = m_empujadas.cbegin(); it != m_empujadas.cend(); ++it)
        sinAcciones.insert(it.key());
    m_sorteos->setSinAcciones(sinAcciones);
}

bool MisSorteosScreenState::empujando() const
{
    return m_empuje && m_empuje->enCurso();
}

Operation MisSorteosScreenState::empujar(int fila, int accion)
{
    const QList<history::Fila> &filas = m_sorteos->filas();
    // One push at a time, and none for a round already marked, whose row may not show the effect
    // of the earlier call yet.
    if (!m_empuje || m_empuje->enCurso() || fila < 0 || fila >= filas.size()
        || m_empujadas.contains(filas.at(fila).entrada.ronda))
        return {};
    // The call and its round come from the row as the contract last gave it, never from the view.
    const history::Fila &elegida = filas.at(fila);
    const QList<chains::RoundCall> acciones = history::accionesDe(elegida);
    const auto llamada = std::find_if(acciones.cbegin(), acciones.cend(),
                                      [accion](chains::RoundCall a) { return int(a) == accion; });
    // An action number the row does not offer at present ends here, for instance one tapped just
    // before a read changed the row.
    if (llamada == acciones.cend())
        return {};
    // Marked before the call begins, so the row's actions disappear at once and a second tap is
    // refused above. The stored pair is what mostrarFilas() compares later rows with.
    m_empujadas.insert(elegida.entrada.ronda, {elegida.estado, elegida.anulable});
    ocultarAcciones();
    // The coroutine gets copies of the call, the round and the basket name: elegida refers to a
    // row of the model, and a read may replace the rows while the push is awaited.
    return [](QPointer<MisSorteosScreenState> self, chains::RoundCall llamada, quint64 ronda,
              QString canasta) -> QCoro::Task<> {
        // alEmpujar() puts the round in m_releyendo when the helper reports it done. A round that
        // is not there when the operation ends is taken as not pushed, and its mark is removed.
        Operation hecha = self->m_empuje->ejecutar(llamada, ronda, canasta);
        if (!hecha.isDone()) {
            co_await hecha;
            if (!self)
                co_return;
        }
        // Not done (declined, refused, failed): the row offers its calls again, unless the
        // call's news already came and a read looks for the change.
        if (!self->m_releyendo.contains(ronda)) {
            self->m_empujadas.remove(ronda);
            self->mostrarFilas(self->m_sorteos->filas());
        }
    }(this, *llamada, elegida.entrada.ronda, history::nombreCanasta(elegida.entrada.nido, elegida.entrada.canasta));
}

void MisSorteosScreenState::alEmpujar(quint64 ronda)
{
    // From here until releerTrasEmpujar() ends, the mark belongs to the rereads, and empujar()
    // leaves it alone when its operation finishes.
    m_releyendo.insert(ronda);
    mostrarFilas(m_sorteos->filas());
    releerTrasEmpujar(ronda);
}

// Pauses and reads up to kLecturasTrasEmpujar times. The reads go through mostrarFilas(), which
// drops the mark once the row differs from the stored pair, and that ends the loop early. The
// pause comes before the read because the change takes a moment to reach the finalized block.
QCoro::Task<> MisSorteosScreenState::releerTrasEmpujar(quint64 ronda)
{
    QPointer self(this);
    for (int intento = 0; intento < kLecturasTrasEmpujar && m_empujadas.contains(ronda); ++intento) {
        co_await QCoro::sleepFor(m_timings.finalityPause);
        if (!self)
            co_return;
        Operation lectura = actualizar();
        co_await lectura;
        if (!self)
            co_return;
    }
    // Taken out whichever way the loop ended, so a later push of this round is judged anew.
    m_releyendo.remove(ronda);
    // The rows never showed it move: what they show now offers its calls again.
    if (m_empujadas.remove(ronda))
        mostrarFilas(m_sorteos->filas());
}

void MisSorteosScreenState::alReembolsar(const QString &hash)
{
    // Remembered in the form mostrarHash() looks up, so the read started below does not bring the
    // hash back.
    m_reembolsados.insert(hash.trimmed().toLower());
    // The hash goes and the credit comes at once, not at the next read.
    QVariantList hashes;
    for (const QVariant &item : std::as_const(m_hashes)) {
        if (item.toMap().value(QStringLiteral("hash")).toString().compare(hash, Qt::CaseInsensitive) != 0)
            hashes.append(item);
    }
    // A different size means the hash was on the list; otherwise the list is left alone and
    // nothing is announced.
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
    // This also covers a null m_retiro, which the line below dereferences.
    if (!acreditadoVisible())
        return {};
    return tr("💰 El contrato guarda %1 BNB para ti (un premio o reembolso que no pudo entregarse, o un Hash reembolsado).")
        .arg(m_retiro->saldoPendiente());
}

void MisSorteosScreenState::setAviso(const QString &aviso)
{
    // lecturaFallida changes with it.
    m_aviso = aviso;
    // Sent even when the text is unchanged, since the failure flag may have changed under it.
    // Callers therefore set m_lecturaFallida before they call this.
    Q_EMIT avisoChanged();
}

} // namespace yemaro
