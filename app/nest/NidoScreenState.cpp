#include "nest/NidoScreenState.h"

#include "BuildSettings.h"
#include "eth/Amount.h"
#include "eth/ChainClient.h"
#include "eth/ContractHandle.h"
#include "shell/Dialogs.h"
#include "shell/MessageBar.h"
#include "shell/ShellTexts.h"
#include "store/PreferencesStore.h"
#include "store/SecureStore.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNido, "yemaro.nido")

using namespace std::chrono_literals;

namespace yemaro {

namespace {

using StoredEntries = QList<std::optional<QString>>;

// Puts the wallet entries from index 0 up to `last` back as they were before generation:
// the old text where there was one, no entry where there was none. Every entry is tried
// even when one fails; a record left mixed anyway fails the check on the next load.
QCoro::Task<> restoreWalletEntries(QPointer<platform::SecureStore> store, StoredEntries previous, qsizetype last)
{
    for (qsizetype i = last; i >= 0; --i) {
        if (!store)
            co_return;
        const QString &key = wallet::walletKeys.at(i);
        try {
            if (previous.at(i))
                co_await store->write(key, *previous.at(i));
            else
                co_await store->remove(key);
        } catch (const std::exception &error) {
            qCWarning(lcNido) << "could not put back the wallet entry" << key << ":" << error.what();
        }
    }
}

// Writes the five wallet entries in their fixed order; a failed write puts back what the
// store held before, so the words never end up beside another wallet's key and address.
// A free coroutine: the wallet must reach the key chain even when the screen that asked
// for it has gone meanwhile.
QCoro::Task<> saveWalletData(QPointer<platform::SecureStore> store, wallet::WalletRecord record,
                             StoredEntries previous)
{
    const QStringList values = record.values();
    qsizetype attempted = -1;
    std::exception_ptr failure;
    try {
        for (qsizetype i = 0; i < wallet::walletKeys.size(); ++i) {
            if (!store)
                throw std::runtime_error("el llavero del sistema ya no está disponible");
            attempted = i;
            co_await store->write(wallet::walletKeys.at(i), values.at(i));
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure)
        co_return;
    if (attempted >= 0)
        co_await restoreWalletEntries(store, previous, attempted);
    std::rethrow_exception(failure);
}

// Generation must never destroy the only copy of a stored wallet: every wallet entry that
// exists is first copied under a backup key, which nothing ever deletes. Hands back what
// each entry held, for putting it back if the new wallet cannot be written whole.
QCoro::Task<StoredEntries> backUpExistingWallet(QPointer<platform::SecureStore> store)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    StoredEntries previous;
    for (const QString &key : wallet::walletKeys) {
        if (!store)
            throw std::runtime_error("el llavero del sistema ya no está disponible");
        const std::optional<QString> old = co_await store->read(key);
        if (old && store)
            co_await store->write(wallet::backupKey(key, now), *old);
        previous.append(old);
    }
    co_return previous;
}

} // namespace

NidoScreenState::NidoScreenState(QObject *parent) : NidoScreenState(AppContext::current(), Timings{}, parent) {}

NidoScreenState::NidoScreenState(AppServices services, Timings timings, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_timings(timings),
      m_selectedRpcUrl(build::text(build::builtInRpcUrls.front())), m_rpcList(rpc::builtInRpcList())
{
}

NidoScreenState::~NidoScreenState()
{
    m_disposed = true;
    if (m_balanceTimer)
        m_balanceTimer->stop();
    if (m_ethClient)
        m_ethClient->close();
}

void NidoScreenState::start()
{
    if (m_started)
        return;
    m_started = true;
    // None waits for another; they interleave at their waits.
    _loadWalletData();
    _initializeRpcAndClient();
    _startBalanceAutoRefresh();
    _loadRpcList();
}

// ---- Wallet vault -------------------------------------------------------------------------

QCoro::Task<> NidoScreenState::generateWallet()
{
    QPointer self(this);
    QPointer<platform::SecureStore> store = m_services.secureStore;
    try {
        if (!store)
            throw std::runtime_error("el llavero del sistema no está disponible");
        wallet::WalletRecord record = wallet::createWallet();
        m_wallet = record;
        Q_EMIT walletChanged();
        StoredEntries previous = co_await backUpExistingWallet(store);
        co_await saveWalletData(store, record, std::move(previous));
        if (!self || !self->shown())
            co_return;   // the wallet is stored; the next opening shows it
        m_walletGenerated = true;
        Q_EMIT walletChanged();
        co_await _fetchBalance(record.publicAddress);
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        m_wallet = {};
        m_walletGenerated = false;
        if (shown()) {
            Q_EMIT walletChanged();
            showMessage(QStringLiteral("Error al generar billetera: ") + QString::fromUtf8(error.what()),
                        MessageBar::defaultDuration);
        }
    }
}

QCoro::Task<> NidoScreenState::_loadWalletData()
{
    QPointer self(this);
    QPointer<platform::SecureStore> store = m_services.secureStore;
    m_isLoadingWallet = true;
    Q_EMIT walletChanged();
    try {
        if (!store)
            throw std::runtime_error("no key chain");
        QString *fields[] = {&m_wallet.mnemonic, &m_wallet.privateKey, &m_wallet.publicAddress,
                             &m_wallet.userId, &m_wallet.userIdSignature};
        for (qsizetype i = 0; i < wallet::walletKeys.size(); ++i) {
            const std::optional<QString> value = co_await store->read(wallet::walletKeys.at(i));
            if (!self)
                co_return;
            *fields[i] = value.value_or(QString());
        }
        const std::optional<QString> hashes = co_await store->read(wallet::paymentHashesKey);
        if (!self)
            co_return;
        if (hashes) {
            auto parsed = wallet::parsePaymentHashes(*hashes);
            if (!parsed)
                throw std::runtime_error("paymentHashes is not a map of nests to hash lists");
            m_paymentHashes = *parsed;
        }
        m_contractAbiJson = ShellTexts::asset(QStringLiteral("contract_abi.json"));
        if (m_contractAbiJson.isEmpty())
            throw std::runtime_error("the contract ABI asset cannot be read");
        // Words beside another wallet's key, address or signature would show the player a
        // phrase that does not control the funds: such a record is not loaded.
        if (!m_wallet.mnemonic.isEmpty()) {
            const QString fault = wallet::walletRecordFault(m_wallet);
            if (!fault.isEmpty())
                throw std::runtime_error("the stored wallet is not one wallet: " + fault.toStdString());
        }
        m_walletGenerated = !m_wallet.mnemonic.isEmpty();
        if (!m_wallet.publicAddress.isEmpty())
            co_await _fetchBalance(m_wallet.publicAddress);
        if (self && shown())
            Q_EMIT walletChanged();
    } catch (const std::exception &error) {
        // The stored entries stay as they are: they may hold the only copy of the phrase.
        qCWarning(lcNido) << "wallet load failed:" << error.what();
        if (self)
            _clearCorruptedData();
    }
    if (self && shown()) {
        m_isLoadingWallet = false;
        Q_EMIT walletChanged();
    }
}

void NidoScreenState::_clearCorruptedData()
{
    m_walletGenerated = false;
    m_paymentHashes.clear();
    if (shown())
        Q_EMIT walletChanged();
}

// ---- Balance ------------------------------------------------------------------------------

QCoro::Task<> NidoScreenState::_fetchBalance(std::optional<QString> address)
{
    const QString target = address.value_or(m_wallet.publicAddress);
    if (target.isEmpty())
        co_return;
    QPointer self(this);
    try {
        if (!m_ethClient)
            co_return;
        const eth::Uint256 wei = co_await m_ethClient->getBalance(target);
        if (!self || !self->shown())
            co_return;
        m_balance = eth::weiToBnb(wei);
        Q_EMIT balanceChanged();
    } catch (const std::exception &error) {
        qCDebug(lcNido) << "balance query failed:" << error.what();
    }
}

void NidoScreenState::_startBalanceAutoRefresh()
{
    if (m_balanceTimer)
        m_balanceTimer->stop();
    m_balanceTimer = std::make_unique<QTimer>();
    m_balanceTimer->setInterval(m_timings.balanceRefresh);
    connect(m_balanceTimer.get(), &QTimer::timeout, this, [this] {
        if (shown() && !m_wallet.publicAddress.isEmpty())
            _fetchBalance(m_wallet.publicAddress);
        else
            m_balanceTimer->stop();
    });
    m_balanceTimer->start();
}

QString NidoScreenState::balanceText() const
{
    if (!m_balance)
        return QStringLiteral("Balance: --");
    return QStringLiteral("Balance: %1 BNB").arg(*m_balance, 0, 'f', 4);
}

// ---- Prices -------------------------------------------------------------------------------

QCoro::Task<> NidoScreenState::_fetchPreciosVisuales()
{
    if (!m_ethClient)
        co_return;
    QPointer self(this);
    try {
        const eth::ContractHandle contract(contractAddress(), ShellTexts::asset(QStringLiteral("contract_abi.json")));
        for (int nido = 1; nido <= 3; ++nido) {
            if (!m_ethClient)
                co_return;
            // Arguments built outside the await: g++ 12 rejects braced lists inside one.
            QList<eth::AbiValue> arguments;
            arguments.append(eth::AbiValue::fromUint(nido));
            const auto outputs = co_await m_ethClient->callFunction(contract, QStringLiteral("precioNido"), arguments);
            if (!self)
                co_return;
            if (outputs.isEmpty())
                throw std::runtime_error("precioNido returned nothing");
            if (shown()) {
                m_preciosNido.insert(nido, eth::weiToBnb(outputs.first().toUint()));
                Q_EMIT preciosChanged();
            }
        }
    } catch (const std::exception &error) {
        qCDebug(lcNido) << "Error al sincronizar precios: " << error.what();
    }
}

QStringList NidoScreenState::nestLabels() const
{
    QStringList labels;
    for (int nido = 1; nido <= 3; ++nido)
        labels.append(QStringLiteral("Nido Cripto %1 (%2 BNB)").arg(nido).arg(m_preciosNido.value(nido, 0.0), 0, 'f', 3));
    return labels;
}

void NidoScreenState::mostrarOpcionesNido(int nido)
{
    // The nest options (enter with a stored hash or pay) arrive with the payment flow.
    Q_UNUSED(nido);
}

// ---- Display helpers ----------------------------------------------------------------------

QString NidoScreenState::contractAddress() const
{
    return build::text(build::gameContractAddress);
}

QString NidoScreenState::contractShort() const
{
    return shortText(contractAddress());
}

QString NidoScreenState::shortText(const QString &text)
{
    if (text.size() <= 10)
        return text;
    return text.left(6) + QStringLiteral("...") + text.right(4);
}

void NidoScreenState::_copyToClipboard(const QString &text)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    showMessage(QStringLiteral("Copiado al portapapeles"), 4s);
}

void NidoScreenState::copiarContrato()
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(contractAddress());
    showMessage(QStringLiteral("Contrato copiado al portapapeles"), 4s);
}

void NidoScreenState::showMessage(const QString &text, std::chrono::milliseconds duration)
{
    if (m_services.messageBar)
        m_services.messageBar->show(text, duration);
}

void NidoScreenState::generarBilletera()
{
    if (canGenerateWallet())
        generateWallet();
}

void NidoScreenState::refrescarBalance()
{
    _fetchBalance(m_wallet.publicAddress);
}

void NidoScreenState::alternarMnemonic()
{
    m_showMnemonic = !m_showMnemonic;
    Q_EMIT visibilityChanged();
}

void NidoScreenState::alternarPrivateKey()
{
    m_showPrivateKey = !m_showPrivateKey;
    Q_EMIT visibilityChanged();
}

} // namespace yemaro
