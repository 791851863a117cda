/*
 * Holds the logic behind the nest screen: it turns button presses into dialogs, wallet calls and
 * payments, and passes the results on to the basket screen. The constructor wires the helper
 * objects and start() sets off the wallet load, the endpoint choice and the balance timer side by
 * side. Work that needs both wallet and endpoint goes through alConocerBilleteraYNodo, which both
 * sides call, so their order of arrival does not matter. A nest button leads through verification,
 * the options dialog, quote, confirmation and payment to openCanastas. The longer flows are
 * coroutines that check a QPointer to the screen after their waits, since it may be closed
 * meanwhile.
 */
#include "nest/NidoScreenState.h"

#include "chain/GameContract.h"
#include "chain/NetworkFee.h"
#include "chain/ReadQuorum.h"
#include "chain/RpcSelection.h"
#include "eth/Amount.h"
#include "eth/ChainClient.h"
#include "nest/EntryPayment.h"
#include "nest/HashVerification.h"
#include "nest/Nests.h"
#include "nest/PaymentFailure.h"
#include "records/HashReconciliation.h"
#include "records/HistoryCache.h"
#include "records/StartupLine.h"
#include "shell/Dialogs.h"
#include "shell/DisplayFormat.h"
#include "shell/LanguageSettings.h"
#include "shell/MessageBar.h"
#include "shell/Navigation.h"
#include "shell/SecretClipboard.h"
#include "wallet/NestWallet.h"
#include "wallet/PaymentHash.h"

#include "BuildSettings.h"

#include <QClipboard>
#include <QCoroTimer>
#include <QGuiApplication>
#include <QWindow>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNido, "yemaro.nido")

using namespace std::chrono_literals;

namespace yemaro {

NidoScreenState::NidoScreenState(QObject *parent) : NidoScreenState(AppContext::current(), AppContext::timings<NestTimings>(), parent) {}

// Members are initialized in the order the class declares them, not the order written here.
// m_services, m_timings, m_rpc, m_wallet, m_reconciliation and m_payment therefore have to be
// declared ahead of the members built from them. The startup line is the program-wide one if there
// is one; otherwise the screen makes its own.
NidoScreenState::NidoScreenState(AppServices services, Timings timings, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_timings(timings),
      m_rpc(new RpcSelection(m_services, m_timings.logPoll, this)),
      m_wallet(new NestWallet(m_services.secureStore, this)),
      m_reconciliation(new HashReconciliation(m_rpc, m_wallet, this)),
      m_payment(new EntryPayment(m_rpc, m_wallet, m_reconciliation, m_timings, this)),
      m_verification(new HashVerification(m_services, m_rpc, m_wallet, m_payment, m_timings, this)),
      m_sorteoEnCurso(StartupLine::programLine() ? StartupLine::programLine() : StartupLine::make(m_services, this))
{
    connect(m_wallet, &NestWallet::changed, this, &NidoScreenState::walletChanged);
    connect(m_payment, &EntryPayment::preciosChanged, this, &NidoScreenState::preciosChanged);
    // The prices are read once the endpoint in use is known, not on later switches.
    connect(m_rpc, &RpcSelection::initialized, this, [this] { _fetchPreciosVisuales(); });
    // The wallet load calls the same method when it ends. Whichever comes second, endpoint or
    // wallet, finds the other in place and gets past the checks there.
    connect(m_rpc, &RpcSelection::initialized, this, &NidoScreenState::alConocerBilleteraYNodo);
    // Needs RpcSelection to have its ReadQuorum from construction on, before any endpoint has been
    // chosen.
    connect(m_rpc->readQuorum(), &ReadQuorum::singleNodeWordChanged, this, &NidoScreenState::avisoUnNodoChanged);
    // The screen stays open while the player switches language in its settings panel: the
    // texts built here are read again at once.
    connect(&LanguageSettings::instance(), &LanguageSettings::idiomaChanged, this, [this] {
        Q_EMIT balanceChanged();
        Q_EMIT preciosChanged();
        Q_EMIT avisoUnNodoChanged();
    });
}

NidoScreenState::~NidoScreenState()
{
    if (m_balanceTimer)
        m_balanceTimer->stop();
}

void NidoScreenState::start()
{
    // The flag is set before any of the steps begins, so a repeated call starts neither a second
    // load nor a second timer.
    if (m_started)
        return;
    m_started = true;
    // None waits for another; they interleave at their waits.
    _loadWalletData();
    m_rpc->_initializeRpcAndClient();
    _startBalanceAutoRefresh();
    m_rpc->_loadRpcList();
}

// ---- Wallet -------------------------------------------------------------------------------

Operation NidoScreenState::generateWallet()
{
    // The screen is handed over as a parameter, not captured: parameters are copied into the
    // coroutine frame, while captures live in the lambda object, a temporary that is gone after
    // the first suspension. _fetchBalance and _mostrarOpcionesNido follow the same pattern.
    return [](QPointer<NidoScreenState> self) -> QCoro::Task<> {
        if (!self->canGenerateWallet())
            co_return;
        // The wallet is marked as generated only after generate() has finished without throwing. A
        // failure goes to the message bar and leaves that mark unset, so the player can try again.
        try {
            co_await self->m_wallet->generate();
            if (!self)
                co_return;   // the wallet is stored; the next opening shows it
            self->m_wallet->markGenerated();
            co_await self->_fetchBalance(self->m_wallet->record().publicAddress);
        } catch (const std::exception &error) {
            if (self)
                self->showMessage(tr("Error al generar billetera: %1").arg(QString::fromUtf8(error.what())),
                                  MessageBar::defaultDuration);
        }
    }(this);
}

// Loading stays true through the wallet read and the first balance query, and is cleared on
// success and failure alike. As canGenerateWallet refuses while it is set, no new wallet can be
// generated over one still being read.
QCoro::Task<> NidoScreenState::_loadWalletData()
{
    QPointer self(this);
    m_wallet->setLoading(true);
    try {
        co_await m_wallet->load();
        if (!self)
            co_return;
        const QString address = m_wallet->record().publicAddress;
        // Called before the balance wait, so the draw search and the reconciliation do not depend
        // on how long the balance takes.
        alConocerBilleteraYNodo();
        // A failed balance query is caught and logged inside _fetchBalance. It does not reach the
        // handler below, where it would be treated as a corrupted wallet.
        if (!address.isEmpty())
            co_await _fetchBalance(address);
    } catch (const std::exception &error) {
        // The stored entries stay as they are: they may hold the only copy of the phrase.
        qCWarning(lcNido) << "wallet load failed:" << error.what();
        if (self)
            m_wallet->clearCorrupted();
    }
    if (self)
        m_wallet->setLoading(false);
}

// These getters read straight from NestWallet. No copy is kept here, so there is nothing to bring
// in line when the wallet reports a change.
QString NidoScreenState::mnemonic() const { return m_wallet->record().mnemonic; }
QString NidoScreenState::privateKey() const { return m_wallet->record().privateKey; }
QString NidoScreenState::publicAddress() const { return m_wallet->record().publicAddress; }
QString NidoScreenState::userId() const { return m_wallet->record().userId; }
QString NidoScreenState::userIdSignature() const { return m_wallet->record().userIdSignature; }
bool NidoScreenState::walletGenerated() const { return m_wallet->walletGenerated(); }
bool NidoScreenState::isLoadingWallet() const { return m_wallet->isLoadingWallet(); }
const wallet::PaymentHashes &NidoScreenState::paymentHashes() const { return m_wallet->paymentHashes(); }
QString NidoScreenState::contractAbiJson() const { return m_wallet->contractAbiJson(); }

// All three conditions count: an existing wallet must not be replaced, a load in progress may
// still turn one up, and a second press must not start a second generation.
bool NidoScreenState::canGenerateWallet() const
{
    return !m_wallet->walletGenerated() && !m_wallet->isLoadingWallet() && !m_wallet->isGenerating();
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

// ---- Balance and prices -------------------------------------------------------------------

eth::ChainClient *NidoScreenState::ethClient() const
{
    return m_rpc->ethClient();
}

// The address is fixed when the call is made: the one given, or else the wallet's at that moment.
// With no address or no client it ends at once, and after a failure the last known balance stays
// on display.
Operation NidoScreenState::_fetchBalance(std::optional<QString> address)
{
    return [](QPointer<NidoScreenState> self, QString target) -> QCoro::Task<> {
        // A reply from a client replaced meanwhile (an endpoint switch) must not land.
        QPointer<eth::ChainClient> client = self->m_rpc->ethClient();
        if (target.isEmpty() || !client)
            co_return;
        try {
            const eth::Uint256 wei = co_await client->getBalance(target);
            // The QPointer catches a deleted client and the comparison catches one that still
            // exists but is no longer in use. Without both, the old endpoint's balance could
            // replace the new one's.
            if (!self || !client || client != self->m_rpc->ethClient())
                co_return;
            self->m_balance = eth::weiToBnb(wei);
            Q_EMIT self->balanceChanged();
        } catch (const std::exception &error) {
            qCDebug(lcNido) << "balance query failed:" << error.what();
        }
    }(this, address.value_or(m_wallet->record().publicAddress));
}

// The first tick comes a full interval after the start, 60 s by default; the balance shown before
// that comes from _loadWalletData. Calling this again replaces the timer, so two never run
// together.
void NidoScreenState::_startBalanceAutoRefresh()
{
    if (m_balanceTimer)
        m_balanceTimer->stop();
    m_balanceTimer = std::make_unique<QTimer>();
    m_balanceTimer->setInterval(m_timings.balanceRefresh);
    connect(m_balanceTimer.get(), &QTimer::timeout, this, [this] {
        if (!publicAddress().isEmpty())
            _fetchBalance(publicAddress());
        else
            m_balanceTimer->stop();
    });
    m_balanceTimer->start();
}

// An unread balance shows as "--", which keeps it apart from a true zero, shown as 0.0000. A
// balance of 0.01 reads "Balance: 0.0100 BNB" in the source language.
QString NidoScreenState::balanceText() const
{
    if (!m_balance)
        return tr("Balance: --");
    return tr("Balance: %1 BNB").arg(*m_balance, 0, 'f', 4);
}

QString NidoScreenState::avisoUnNodo() const
{
    // Without the single-node condition the text is empty. avisoUnNodoChanged, raised by the
    // quorum and by a language switch, tells the display to read it again.
    if (!m_rpc->readQuorum()->singleNodeWord())
        return {};
    return tr("⚠️ Los resultados mostrados son la palabra de un solo nodo, sin comprobar con otro operador.");
}

QCoro::Task<> NidoScreenState::_fetchPreciosVisuales()
{
    return m_payment->refreshPrices();
}

QMap<int, double> NidoScreenState::preciosNido() const
{
    return m_payment->preciosNido();
}

QStringList NidoScreenState::nestLabels() const
{
    const QMap<int, double> prices = preciosNido();
    QStringList labels;
    for (int nido = 1; nido <= nests::nestCount; ++nido)
        labels.append(QStringLiteral("%1 (%2 BNB)").arg(nests::label(nido), nests::priceText(prices.value(nido, 0.0))));
    return labels;
}

QStringList NidoScreenState::nestTitles() const
{
    QStringList titles;
    for (int nido = 1; nido <= nests::nestCount; ++nido)
        titles.append(nests::label(nido));
    return titles;
}

// ---- From a nest button to the basket list ------------------------------------------------

QCoro::Task<> NidoScreenState::_verificarHashesDelNido(int nido)
{
    return m_verification->verify(nido);
}

// Verification runs before the list is read, so the dialog offers what was left after spent hashes
// were taken out and paid ones recovered. verify reports its own failures, and the options open
// even then.
Operation NidoScreenState::_mostrarOpcionesNido(int nido, QString label)
{
    return [](QPointer<NidoScreenState> self, int nido, QString label) -> QCoro::Task<> {
        co_await self->_verificarHashesDelNido(nido);
        if (!self || !self->m_services.dialogs)
            co_return;
        const QStringList hashes = self->m_wallet->hashesOf(nido);
        // The last entry of the list is the one offered: with hashes A and B stored, B is passed
        // on. An empty list gives an empty text, and the entry dialog then opens with nothing
        // filled in.
        const QString offered = hashes.isEmpty() ? QString() : hashes.last();
        QVariantMap properties;
        properties.insert(QStringLiteral("title"), tr("Opciones de Entrada"));
        properties.insert(QStringLiteral("text"),
                          hashes.isEmpty() ? tr("Selecciona una opción para continuar.")
                                           : tr("🎉 Hemos detectado un Hash no usado en tu App. ¿Qué deseas hacer?"));
        const QVariant choice =
            co_await self->m_services.dialogs->open(QStringLiteral("nest/OpcionesNidoDialog"), properties);
        if (!self)
            co_return;
        // An answer that is neither of the two words ends the operation without an action. The
        // payment branch is awaited, so the operation lasts until the payment flow is over.
        if (choice.toString() == QLatin1String("hash"))
            self->_mostrarDialogoIngresarHash(nido, offered);
        else if (choice.toString() == QLatin1String("pagar"))
            co_await self->_mostrarDialogoConfirmarPago(nido, label);
    }(this, nido, label);
}

// The quote comes first because the confirmation states its price and highest fee. A failed quote
// shows its message and no confirmation opens.
QCoro::Task<> NidoScreenState::_mostrarDialogoConfirmarPago(int nido, QString label)
{
    if (!m_services.dialogs)
        co_return;
    QPointer self(this);
    payment::ConfirmedPayment confirmed;
    QString failure;
    try {
        confirmed = co_await _cotizarPago(nido);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    if (!failure.isEmpty()) {
        showMessage(failure, MessageBar::defaultDuration);
        co_return;
    }
    const bool paying = co_await confirmPayment(nido, label, confirmed);
    if (!self || !paying)
        co_return;
    // The same ConfirmedPayment that filled the dialog goes to the payment, so what is paid is
    // checked against the figures the player saw, not against a later quote.
    co_await _procesarPagoYMostrarHash(nido, label, confirmed);
}

// Serves the first confirmation and the renewed one for a raised gas price. Without a dialog
// service the answer is no, and so is an invalid QVariant, which converts to false: nothing is
// paid without a positive answer.
QCoro::Task<bool> NidoScreenState::confirmPayment(int nido, QString label, payment::ConfirmedPayment confirmed)
{
    if (!m_services.dialogs)
        co_return false;
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), tr("Confirmar Pago"));
    properties.insert(QStringLiteral("text"),
                      tr("🔑 Paga %1 BNB para entrar a %2\n\n❗️ Tu billetera paga monto y gas siempre; "
                         "excepto cuando se elige el ganador.\n")
                          .arg(nests::priceText(eth::weiToBnb(confirmed.priceWei)), label));
    // The fee line is worked out from the gas price inside the object passed in, so a renewed
    // confirmation shows the raised fee without further handling.
    properties.insert(QStringLiteral("comision"),
                      fees::maxFeeLine(fees::maxFee(confirmed.gasPriceWei, fees::TransactionKind::PagarEntrada)));
    properties.insert(QStringLiteral("advertencia"),
                      tr("⚠️ Blockchain es IRREVERSIBLE\n\n⚠️ No hay reclamos de ningún tipo."));
    const QVariant answer = co_await m_services.dialogs->open(QStringLiteral("nest/ConfirmarPagoDialog"), properties);
    co_return answer.toBool();
}

QCoro::Task<payment::ConfirmedPayment> NidoScreenState::_cotizarPago(int nido)
{
    return m_payment->quote(nido);
}

QCoro::Task<QString> NidoScreenState::_pagarEntrada(int nido, payment::ConfirmedPayment confirmed,
                                                    payment::Reconfirmation reconfirm)
{
    return m_payment->pay(nido, confirmed, std::move(reconfirm));
}

// The payment has three outcomes here: an exception, whose text is shown; an empty hash, which
// ends quietly; and a hash, which leads on to the baskets. The progress dialog is held until pay
// is over, including while a raised gas price is being confirmed.
QCoro::Task<> NidoScreenState::_procesarPagoYMostrarHash(int nido, QString label, payment::ConfirmedPayment confirmed)
{
    QPointer self(this);
    std::unique_ptr<ProgressHandle> progress;
    if (m_services.dialogs)
        progress = m_services.dialogs->progress(
            tr("⏳ Procesando pago en el contrato...\n\nEspera mientras la red confirma tu pago. "
               "No cierres la aplicación durante este proceso."));
    // A raised gas price is put to the player in the same confirmation, with its new fee line.
    // Not a coroutine itself: it hands back the member's task.
    payment::Reconfirmation reconfirm = [this, nido, label](payment::ConfirmedPayment raised) {
        return confirmPayment(nido, label, raised);
    };
    QString hash;
    QString failure;
    try {
        hash = co_await _pagarEntrada(nido, confirmed, std::move(reconfirm));
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return;
    // Released by hand, since the coroutine goes on after this: otherwise the progress dialog
    // would stay up behind the failure message or the result dialog.
    progress.reset();
    if (!failure.isEmpty()) {
        showMessage(failure, MessageBar::defaultDuration);
        co_return;
    }
    if (hash.isEmpty())
        co_return;   // the player declined a raised fee: nothing was signed
    QVariant choice;
    if (m_services.dialogs) {
        QVariantMap properties;
        properties.insert(QStringLiteral("title"), tr("¡Pago Confirmado!"));
        properties.insert(QStringLiteral("text"), tr("Tu pago ha sido procesado. Este es tu Hash de entrada:"));
        // Shortened for display only; copying and opening the baskets below use the full hash.
        properties.insert(QStringLiteral("hashCorto"), shortText(hash));
        choice = co_await m_services.dialogs->open(QStringLiteral("nest/PagoConfirmadoDialog"), properties);
        if (!self)
            co_return;
    }
    if (choice.toString() == QLatin1String("copiar"))
        _copyToClipboard(hash);
    // Reached whatever the result dialog returned, and also when there is no dialog service: a
    // paid hash leads to the baskets, and "copiar" only adds the copy.
    openCanastas(nido, hash);
}

void NidoScreenState::_mostrarDialogoIngresarHash(int nido, const QString &hash)
{
    if (!m_services.dialogs)
        return;
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), tr("Ingresar Hash"));
    properties.insert(QStringLiteral("nido"), nido);
    properties.insert(QStringLiteral("hash"), hash);
    // The dialog receives this screen itself, through which the typed text can come back to
    // _entrarConHashIngresado.
    properties.insert(QStringLiteral("state"), QVariant::fromValue(this));
    // The dialog calls back on "Entrar"; nothing waits for it to close.
    m_services.dialogs->open(QStringLiteral("nest/IngresarHashDialog"), properties);
}

// Surrounding spaces are removed before the check, and the trimmed text is what is passed on. The
// return value tells the caller whether the hash was accepted; on false the message has already
// been shown and no screen was opened.
bool NidoScreenState::_entrarConHashIngresado(int nido, const QString &text)
{
    const QString hash = text.trimmed();
    if (!payment::isPaymentHash(hash)) {
        showMessage(tr("⚠️ Hash inválido. Debes introducir un HashPago válido de 32 bytes."), 4s);
        return false;
    }
    openCanastas(nido, hash);
    return true;
}

StartupLine::Origen NidoScreenState::origenActual() const
{
    const wallet::WalletRecord &record = m_wallet->record();
    StartupLine::Origen origen;
    origen.rpcUrl = m_rpc->selectedRpcUrlInUse();
    origen.contractAddress = game::contractAddress();
    origen.contractAbi = m_wallet->contractAbiJson();
    origen.jugador = record.publicAddress;
    // A negative chain id must not reach the unsigned cast: -1 would become 18446744073709551615.
    // The lower bound turns it into 0.
    origen.chainId = quint64(std::max<qint64>(0, m_rpc->selectedChainId()));
    origen.primerBloque = build::gameFirstBlock;
    origen.carpetaCache = HistoryCache::defaultFolder();
    origen.userId = record.userId;
    origen.userIdSignature = record.userIdSignature;
    return origen;
}

// Needs the address, the contract ABI and a client, and does nothing until all three are there.
// The draw search runs on each call that gets this far, while the reconciliation starts only once.
void NidoScreenState::alConocerBilleteraYNodo()
{
    if (m_wallet->record().publicAddress.isEmpty() || m_wallet->contractAbiJson().isEmpty() || !m_rpc->ethClient())
        return;
    m_sorteoEnCurso->buscar(origenActual());
    // The key chain is a copy of what the contract knows of the wallet's payments: brought in
    // line once per screen, before the player needs a hash.
    if (!m_reconciledAtStart && m_wallet->walletGenerated()) {
        // Set before the coroutine starts, so a later call, such as another initialized signal,
        // does not begin a second reconciliation beside the first.
        m_reconciledAtStart = true;
        conciliarAlAbrir();
    }
}

QCoro::Task<> NidoScreenState::conciliarAlAbrir()
{
    QPointer self(this);
    // Tries again while there is no outcome or payments are still pending. The pause comes before
    // each try but the first, so the default 6 tries have 5 pauses of 10 s: 50 s plus the time of
    // the tries themselves.
    for (int intento = 0; intento < m_timings.reconcileTries; ++intento) {
        if (intento > 0) {
            co_await QCoro::sleepFor(m_timings.reconcileRetry);
            if (!self)
                co_return;
        }
        const std::optional<HashReconciliation::Outcome> outcome = co_await m_reconciliation->reconcile();
        if (!self)
            co_return;
        if (outcome && outcome->pendingLeft == 0)
            break;
    }
    // Also reached when the tries have run out, so the signal means that the attempts are over,
    // not that everything was settled.
    m_startReconciliationDone = true;
    Q_EMIT startReconciliationFinished();
}

void NidoScreenState::abrirMisSorteos()
{
    if (!m_services.navigation || !m_wallet->walletGenerated())
        return;
    m_services.navigation->push(QStringLiteral("MisSorteosScreen"), StartupLine::parametrosMisSorteos(origenActual()));
}

// Both a fresh payment and a typed hash end here. The parameters are copied into the map, so a
// later endpoint switch on this screen does not alter the values handed over.
void NidoScreenState::openCanastas(int nido, const QString &hashPago)
{
    if (!m_services.navigation)
        return;
    const wallet::WalletRecord &record = m_wallet->record();
    m_services.navigation->push(QStringLiteral("CanastasScreen"),
                                {{QStringLiteral("rpcUrl"), m_rpc->selectedRpcUrlInUse()},
                                 {QStringLiteral("contractAddress"), game::contractAddress()},
                                 {QStringLiteral("contractAbi"), m_wallet->contractAbiJson()},
                                 {QStringLiteral("publicAddress"), record.publicAddress},
                                 {QStringLiteral("nido"), nido},
                                 {QStringLiteral("userId"), record.userId},
                                 {QStringLiteral("userIdSignature"), record.userIdSignature},
                                 {QStringLiteral("hashPago"), hashPago},
                                 {QStringLiteral("chainId"), m_rpc->selectedChainId()}});
}

// ---- Display helpers ----------------------------------------------------------------------

QString NidoScreenState::contractAddress() const
{
    return game::contractAddress();
}

QString NidoScreenState::contractShort() const
{
    return shortText(contractAddress());
}

void NidoScreenState::_copyToClipboard(const QString &text)
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
    showMessage(tr("Copiado al portapapeles"), 4s);
}

// For the recovery phrase and the private key, which stay on the clipboard for a limited time, 30
// s by default; plain texts use _copyToClipboard. The helper is made on first use and kept, so
// later copies go through the same object.
void NidoScreenState::_copySecretToClipboard(const QString &secret)
{
    if (!m_secretClipboard)
        m_secretClipboard = new SecretClipboard(m_timings.secretOnClipboard, this);
    m_secretClipboard->copy(secret);
    showMessage(tr("Copiado al portapapeles"), 4s);
}

void NidoScreenState::copiarContrato()
{
    if (auto *clipboard = QGuiApplication::clipboard())
        clipboard->setText(contractAddress());
    showMessage(tr("Contrato copiado al portapapeles"), 4s);
}

// Without a message bar the text is dropped, so callers need no check of their own.
void NidoScreenState::showMessage(const QString &text, std::chrono::milliseconds duration)
{
    if (m_services.messageBar)
        m_services.messageBar->show(text, duration);
}

} // namespace yemaro
