/*
 * Holds the basket screen's state: it sets up chain access, keeps the balance fresh, runs basket
 * entries and shows the welcome notice. start() creates the client, quorum and contract first,
 * then launches the key, preference and balance reads without waiting for them. A tap goes through
 * _entrarCanasta to BasketEntry, which reads the contract, client and key back from here and
 * returns counts and notices through setParticipantes and _mostrarDialogo. The screen can be
 * destroyed during a wait, so coroutines that go on using the state check a QPointer first.
 */
#include "baskets/CanastasScreenState.h"

#include "BuildSettings.h"
#include "baskets/BasketEntry.h"
#include "baskets/BasketTile.h"
#include "chain/ReadQuorum.h"
#include "chain/RpcEndpoints.h"
#include "eth/Amount.h"
#include "eth/ChainClient.h"
#include "shell/Dialogs.h"
#include "store/SecureStore.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcCanastas, "yemaro.canastas")

namespace yemaro {

namespace {
const QString privateKeyKey = QStringLiteral("privateKey");
const QString noMostrarMensajeBienvenidaKey = QStringLiteral("noMostrarMensajeBienvenida");
const QString sinCredenciales = QStringLiteral("No se pudieron cargar las credenciales. Por favor, inténtalo nuevamente.");

// The tick box reports true/false, or a Qt::CheckState; an undetermined box is unticked.
bool ticked(const QVariant &value)
{
    // Bool has to be tested before int: true converts to 1, while Qt::Checked is 2, so a ticked
    // bool would otherwise read as unticked.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.isValid() && !value.isNull() && value.canConvert<int>())
        return value.toInt() == Qt::Checked;
    return false;
}
} // namespace

CanastasScreenState::CanastasScreenState(QObject *parent)
    : CanastasScreenState(AppContext::current(), Parametros{}, AppContext::timings<BasketTimings>(), parent)
{
}

// BasketEntry receives *this before construction has finished; that works because its constructor
// only stores the reference.
CanastasScreenState::CanastasScreenState(AppServices services, Parametros parametros, Timings timings, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_parametros(std::move(parametros)), m_timings(timings),
      m_entrada(std::make_unique<BasketEntry>(*this))
{
}

// Both pointers are still null when start() was not called.
CanastasScreenState::~CanastasScreenState()
{
    if (m_balanceTimer)
        m_balanceTimer->stop();
    if (m_ethClient)
        m_ethClient->close();
}

void CanastasScreenState::start()
{
    // A second call must not replace the client and quorum that a running entry may be using.
    if (m_started)
        return;
    m_started = true;
    m_ethClient = chainClientFor(m_services, QUrl(m_parametros.rpcUrl));
    // The factory captures a copy of the services rather than this, so it does not depend on the
    // state's lifetime.
    m_quorum = std::make_unique<ReadQuorum>(
        [services = m_services](const QUrl &url) { return chainClientFor(services, url); });
    const rpc::RpcEndpoint enUso{m_parametros.rpcUrl, QString::number(m_parametros.chainId)};
    m_quorum->setEndpoints(rpc::builtInRpcList(), enUso);
    _initContract();
    // None waits for another. A failed key load is only felt by the next entry.
    _loadCredentials();
    _cargarPreferenciaMensajeBienvenida();
    _fetchBalance();
    _startBalanceAutoRefresh();
}

// ---- Chain set-up ---------------------------------------------------------------------------

void CanastasScreenState::_initContract()
{
    try {
        // The address comes from the build settings, while the ABI comes from the screen's
        // parameters.
        m_contract.emplace(build::text(build::gameContractAddress), m_parametros.contractAbi);
    } catch (const std::exception &error) {
        // Without a contract every entry ends in the generic error dialog; the balance still works.
        qCWarning(lcCanastas) << "the contract ABI does not parse:" << error.what();
        m_contract.reset();
    }
}

// Fills m_credentials, or leaves it empty and throws one and the same text for a missing store, a
// failed read, a missing key or a malformed one. start() does not await the task, so that
// exception reaches nobody there; BasketEntry finds the key missing and raises its own error.
QCoro::Task<> CanastasScreenState::_loadCredentials()
{
    QPointer self(this);
    QPointer<platform::SecureStore> store = m_services.secureStore;
    std::optional<QString> privateKey;
    try {
        // Caught just below, so a missing store is logged and reported like a failed read.
        if (!store)
            throw std::runtime_error("no key chain");
        privateKey = co_await store->read(privateKeyKey);
    } catch (const std::exception &error) {
        qCDebug(lcCanastas) << "key chain read failed:" << error.what();
        throw std::runtime_error(sinCredenciales.toStdString());
    }
    if (!self)
        co_return;
    if (!privateKey || privateKey->isEmpty()) {
        qCDebug(lcCanastas) << "No hay privateKey en Secure Storage";
        throw std::runtime_error(sinCredenciales.toStdString());
    }
    try {
        m_credentials = eth::WalletKey::fromPrivateKeyHex(*privateKey);
    } catch (const std::exception &) {
        // The message would not quote the key, but there is nothing more to tell either.
        throw std::runtime_error(sinCredenciales.toStdString());
    }
}

// ---- Balance ------------------------------------------------------------------------------

Operation CanastasScreenState::_fetchBalance()
{
    // self is a parameter, not a capture: parameters are copied into the coroutine's frame,
    // whereas captures would die with the temporary lambda at the first wait.
    return [](QPointer<CanastasScreenState> self) -> QCoro::Task<> {
        if (!self->m_ethClient || self->m_parametros.publicAddress.isEmpty())
            co_return;
        try {
            const eth::Uint256 wei = co_await self->m_ethClient->getBalance(self->m_parametros.publicAddress);
            if (!self)
                co_return;
            // Only a successful query replaces the balance; after a failure the last known value
            // stays on show.
            self->m_balance = eth::weiToBnb(wei);
            Q_EMIT self->balanceChanged();
        } catch (const std::exception &error) {
            qCDebug(lcCanastas) << "balance query failed:" << error.what();
        }
    }(this);
}

void CanastasScreenState::_startBalanceAutoRefresh()
{
    if (m_balanceTimer)
        m_balanceTimer->stop();
    m_balanceTimer = std::make_unique<QTimer>();
    // The first tick comes a full interval after the start, 60 seconds by default, which is why
    // start() also fetches once directly.
    m_balanceTimer->setInterval(m_timings.balanceRefresh);
    connect(m_balanceTimer.get(), &QTimer::timeout, this, [this] { _fetchBalance(); });
    m_balanceTimer->start();
}

QString CanastasScreenState::balanceText() const
{
    // No query has succeeded yet. Afterwards 1.5 BNB reads "Balance: 1.5000 BNB".
    if (!m_balance)
        return tr("Balance: --");
    return tr("Balance: %1 BNB").arg(*m_balance, 0, 'f', 4);
}

// ---- Baskets ------------------------------------------------------------------------------

QVariantList CanastasScreenState::canastas() const
{
    QVariantList tiles;
    // Baskets are numbered from 1 to 10, not from 0, and the same number is the key for their
    // counts.
    for (int numero = 1; numero <= baskets::canastasPorNido; ++numero) {
        const baskets::BasketTile tile = baskets::basketTile(numero, participantes(numero));
        tiles.append(QVariantMap{{QStringLiteral("numero"), tile.numero},
                                 {QStringLiteral("relleno"), tile.relleno},
                                 {QStringLiteral("etiqueta"), tile.etiqueta},
                                 {QStringLiteral("colorBorde"), tile.colorBorde},
                                 {QStringLiteral("colorRelleno"), tile.colorRelleno}});
    }
    return tiles;
}

void CanastasScreenState::setParticipantes(int canasta, int count)
{
    // BasketEntry stores the fresh count here before its question, which reads it back to show the
    // places taken.
    m_participantesPorCanasta.insert(canasta, count);
    Q_EMIT participantesChanged();
}

Operation CanastasScreenState::_entrarCanasta(int canasta)
{
    return [](QPointer<CanastasScreenState> self, int canasta) -> QCoro::Task<> {
        // One entry at a time for the whole screen: while basket 3 is being entered, a tap on
        // basket 4 ends here, so two runs cannot use the same payment hash at once.
        if (self->m_entrando)
            co_return;
        self->m_entrando = true;
        Q_EMIT self->entrandoChanged();
        try {
            co_await self->m_entrada->entrar(canasta);
        } catch (const std::exception &error) {
            // The run shows its own failures; whatever escapes must not leave the baskets locked.
            qCWarning(lcCanastas) << "basket entry ended abnormally:" << error.what();
        }
        // With the state gone there is no flag left to clear; otherwise both the normal and the
        // failed run reach the reset below.
        if (!self)
            co_return;
        self->m_entrando = false;
        Q_EMIT self->entrandoChanged();
    }(this, canasta);
}

// Answers true only when an extra action was offered and the player chose it. The texts are taken
// by value so that they outlive the wait.
QCoro::Task<bool> CanastasScreenState::_mostrarDialogo(QString titulo, QString mensaje, QString color,
                                                       QString accionExtra)
{
    QPointer<Dialogs> dialogs = m_services.dialogs;
    if (!dialogs)
        co_return false;
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), titulo);
    properties.insert(QStringLiteral("text"), mensaje);
    properties.insert(QStringLiteral("color"), color);
    if (!accionExtra.isEmpty())
        properties.insert(QStringLiteral("accionExtra"), accionExtra);
    const QVariant answer = co_await dialogs->open(QStringLiteral("baskets/MensajeCanastaDialog"), properties);
    // With accionExtra "Ver sorteo", the answer "Ver sorteo" gives true and anything else false.
    // The emptiness test keeps an empty answer from matching an action that was not offered.
    co_return !accionExtra.isEmpty() && answer.toString() == accionExtra;
}

// ---- Welcome notice -----------------------------------------------------------------------

QCoro::Task<> CanastasScreenState::_cargarPreferenciaMensajeBienvenida()
{
    QPointer self(this);
    QPointer<platform::SecureStore> store = m_services.secureStore;
    try {
        if (!store)
            co_return;
        const std::optional<QString> value = co_await store->read(noMostrarMensajeBienvenidaKey);
        if (!self)
            co_return;
        // An absent value compares unequal to "true", so the notice shows until the player has
        // opted out. If the read throws, both flags keep their earlier values.
        m_noVolverAMostrar = value == QStringLiteral("true");
        m_mostrarMensajeBienvenida = !m_noVolverAMostrar;
        Q_EMIT mensajeBienvenidaChanged();
    } catch (const std::exception &error) {
        qCDebug(lcCanastas) << "notice preference read failed:" << error.what();
    }
}

void CanastasScreenState::setNoVolverAMostrar(const QVariant &value)
{
    // Changes memory only; the choice is stored when the player closes the notice through
    // entendido().
    m_noVolverAMostrar = ticked(value);
    Q_EMIT mensajeBienvenidaChanged();
}

Operation CanastasScreenState::entendido()
{
    return [](QPointer<CanastasScreenState> self) -> QCoro::Task<> {
        QPointer<platform::SecureStore> store = self->m_services.secureStore;
        // Only a ticked box is written; an unticked one leaves the stored preference as it was.
        if (self->m_noVolverAMostrar && store) {
            try {
                co_await store->write(noMostrarMensajeBienvenidaKey, QStringLiteral("true"));
            } catch (const std::exception &error) {
                // The notice still closes; it comes back on the next opening.
                qCWarning(lcCanastas) << "notice preference write failed:" << error.what();
            }
            if (!self)
                co_return;
        }
        // Closing comes after the write, so the notice stays up while the store is working.
        self->m_mostrarMensajeBienvenida = false;
        Q_EMIT self->mensajeBienvenidaChanged();
    }(this);
}

// ---- Leaving ------------------------------------------------------------------------------

QCoro::Task<bool> CanastasScreenState::allowLeave()
{
    QPointer<Dialogs> dialogs = m_services.dialogs;
    // Without dialogs the question cannot be asked, and the answer is to stay.
    if (!dialogs)
        co_return false;
    // Named: g++ 12 may destroy a temporary of a co_await expression twice.
    const QString titulo = tr("¿Quieres salir?");
    const QString texto = tr("Recuerda que puedes usar tu Hash más tarde si no eliminas la App ni tu billetera actual.\n\n");
    const QString salir = tr("Salir");
    const QString cancelar = tr("Cancelar");
    // Nothing of the state is used after this wait, so no QPointer check on the screen is needed.
    co_return co_await dialogs->confirm(titulo, texto, salir, cancelar);
}

} // namespace yemaro
