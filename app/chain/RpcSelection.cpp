/*
 * Keeps the player's endpoint list, the endpoint in use and its chain client, and carries out
 * loading, adding, switching and deleting. _loadRpcList should finish before
 * _initializeRpcAndClient, which picks the endpoint from the list as it then stands. Adding an
 * endpoint, or deleting the one in use, ends in _updateRpc, which replaces the client. A change to
 * the list or the selection must be followed by rpcChanged, since that signal also refreshes the
 * read quorum. The operations are coroutines: after a wait they check a QPointer to this object
 * before touching it, and look again at a list that may have changed.
 */
#include "chain/RpcSelection.h"

#include "BuildSettings.h"
#include "chain/ExpectedChain.h"
#include "chain/ReadQuorum.h"
#include "eth/ChainClient.h"
#include "shell/Dialogs.h"
#include "shell/MessageBar.h"
#include "store/PreferencesStore.h"
#include "store/SecureStore.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcRpc, "yemaro.rpc")

using namespace std::chrono_literals;

namespace yemaro {

namespace {
// The list and the read check are kept in the preferences, the two selectedRpc keys in the secure
// store. Values saved under a key are no longer found once its text changes.
const QString rpcListKey = QStringLiteral("rpcList");
const QString selectedRpcUrlKey = QStringLiteral("selectedRpcUrl");
const QString selectedRpcChainIdKey = QStringLiteral("selectedRpcChainId");
const QString readCheckKey = QStringLiteral("readQuorumCheck");
} // namespace

// Starts on the built-in list with the first built-in URL, but with no selected endpoint and no
// client: ethClient() is null until _initializeRpcAndClient or _updateRpc builds one.
RpcSelection::RpcSelection(AppServices services, std::chrono::milliseconds logPollInterval, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_logPollInterval(logPollInterval),
      m_rpcList(rpc::builtInRpcList()), m_selectedRpcUrl(build::text(build::builtInRpcUrls.front())),
      m_selectedChainId(build::chainId)
{
    // The factory captures a copy of the services rather than this object, so it can make clients
    // without reaching back into the selection.
    m_readQuorum = new ReadQuorum(
        [services = m_services](const QUrl &url) { return chainClientFor(services, url); }, this);
    if (m_services.preferences)
        m_readCheckEnabled = m_services.preferences->boolValue(readCheckKey).value_or(true);
    m_readQuorum->setCheckEnabled(m_readCheckEnabled);
    updateReadQuorum();
    connect(this, &RpcSelection::rpcChanged, this, &RpcSelection::updateReadQuorum);
}

void RpcSelection::updateReadQuorum()
{
    // m_selectedRpc is empty before the first pick and just after the selected endpoint is
    // deleted, so the quorum must accept a list with no selection.
    m_readQuorum->setEndpoints(m_rpcList, m_selectedRpc);
}

void RpcSelection::setReadCheckEnabled(bool enabled)
{
    // An unchanged value returns early, which avoids a needless write and a signal that would set
    // off the property's bindings again.
    if (enabled == m_readCheckEnabled)
        return;
    m_readCheckEnabled = enabled;
    if (m_services.preferences)
        m_services.preferences->setBool(readCheckKey, enabled);
    m_readQuorum->setCheckEnabled(enabled);
    Q_EMIT readCheckChanged();
}

RpcSelection::~RpcSelection()
{
    if (m_ethClient)
        m_ethClient->close();
}

std::unique_ptr<eth::ChainClient> RpcSelection::buildClient(const QString &url) const
{
    auto client = chainClientFor(m_services, QUrl(url));
    client->setPollInterval(m_logPollInterval);
    return client;
}

void RpcSelection::useClient(std::unique_ptr<eth::ChainClient> client)
{
    // Closing fails what the old client still has in flight; its replies never land.
    if (m_ethClient)
        m_ethClient->close();
    // The assignment destroys the old client, so a pointer taken earlier from ethClient() dangles
    // from here on. Callers must ask for it again after a switch rather than keep it across one.
    m_ethClient = std::move(client);
}

void RpcSelection::showMessage(const QString &text, std::chrono::milliseconds duration)
{
    if (m_services.messageBar)
        m_services.messageBar->show(text, duration);
}

void RpcSelection::setCheckingRpc(bool checking)
{
    if (checking == m_checkingRpc)
        return;
    m_checkingRpc = checking;
    Q_EMIT checkingRpcChanged();
}

// Takes the URL by value because the frame outlives the caller's argument. No member is read after
// the wait, so this object may go in the meantime; the caller then checks its own pointer. A
// standard exception, a timeout included, ends as an empty result.
QCoro::Task<std::optional<quint64>> RpcSelection::askChainId(QString url) const
{
    // A client of its own, owned by this frame: the question outlives nothing else.
    std::unique_ptr<eth::ChainClient> client = buildClient(url);
    client->setRequestTimeout(m_chainCheckTimeout);
    client->setReadRetryPauses({});
    try {
        const quint64 id = co_await client->knownChainId();
        co_return id;
    } catch (const std::exception &error) {
        qCDebug(lcRpc) << "no chain id from" << eth::urlForLog(QUrl(url)) << ":" << error.what();
    }
    co_return std::nullopt;
}

QCoro::Task<> RpcSelection::_loadRpcList()
{
    QPointer self(this);
    try {
        if (!m_services.preferences)
            co_return;
        const std::optional<QStringList> stored = m_services.preferences->stringList(rpcListKey);
        if (!stored)
            co_return;   // first run: the built-in list, nothing written
        // Cleaning first means that no URL is asked about twice below, and that the comparisons by
        // URL work on the normalised form.
        const auto cleaned = rpc::eliminarRpcDuplicados(rpc::fromStoredList(*stored));
        if (!self)
            co_return;
        // Only entries the add dialog would take stay without a question; the others are
        // left out of the list until their node has told its chain.
        QList<rpc::RpcEndpoint> kept;
        QList<rpc::RpcEndpoint> doubtful;
        QStringList dropped;
        for (const auto &entry : cleaned) {
            if (!rpc::isUsableRpcUrl(entry.url))
                dropped.append(entry.url);
            else if (rpc::isBuildChainId(entry.chainId))
                kept.append(entry);
            else
                doubtful.append(entry);
        }
        // The stored list replaces the built-in one rather than being merged with it. It is
        // published before any node is asked, so slow nodes do not hold back the usable entries.
        m_rpcList = kept;
        Q_EMIT rpcChanged();
        for (const auto &entry : doubtful) {
            const std::optional<quint64> nodeChainId = co_await askChainId(entry.url);
            if (!self)
                co_return;
            // A node on this build's chain is a working endpoint with a wrong label; any other
            // answer, or none, leaves an entry whose switch would sign for another chain.
            const bool sameUrlListed = std::any_of(m_rpcList.cbegin(), m_rpcList.cend(),
                                                   [&](const rpc::RpcEndpoint &e) { return e.url == entry.url; });
            // An empty answer never equals the signing chain id, so silence counts as a refusal.
            // An entry whose URL was added during the wait is neither appended again nor reported
            // as dropped.
            if (nodeChainId == chains::signingChainId() && !sameUrlListed)
                m_rpcList.append({entry.url, QString::number(*nodeChainId)});
            else if (!sameUrlListed)
                dropped.append(entry.url);
        }
        if (!doubtful.isEmpty())
            Q_EMIT rpcChanged();
        if (!dropped.isEmpty())
            showMessage(tr("⚠️ Se quitaron RPC guardados que no usan https o no son de BNB Chain Mainnet "
                           "(Chain ID %1): %2")
                            .arg(QString::number(chains::signingChainId()), dropped.join(QStringLiteral(", "))),
                        6s);
        // Writes the result back, so dropped entries stay out and relabelled ones are not asked
        // about at the next load.
        co_await _saveRpcList();
    } catch (const std::exception &error) {
        qCDebug(lcRpc) << "endpoint list load failed:" << error.what();
    }
}

// Writes the whole list over the stored one. Nothing here suspends, and a QCoro task starts
// running when called, so callers that do not await it still have the list written on return. A
// failed write is only logged and the list in memory stays as it is.
QCoro::Task<> RpcSelection::_saveRpcList()
{
    try {
        if (m_services.preferences)
            m_services.preferences->setStringList(rpcListKey, rpc::toStoredList(m_rpcList));
    } catch (const std::exception &error) {
        qCDebug(lcRpc) << "endpoint list save failed:" << error.what();
    }
    // The only coroutine keyword in the body; without it this would be an ordinary function that
    // returns no task.
    co_return;
}

QCoro::Task<> RpcSelection::_initializeRpcAndClient()
{
    QPointer self(this);
    // The store is held weakly as well, because it may be destroyed during either read. Without a
    // store, or when a read throws, no client is built here and initialized() is not emitted.
    QPointer<platform::SecureStore> store = m_services.secureStore;
    try {
        if (!store)
            co_return;
        const std::optional<QString> storedUrl = co_await store->read(selectedRpcUrlKey);
        if (!self || !store)
            co_return;
        const std::optional<QString> storedChainId = co_await store->read(selectedRpcChainIdKey);
        if (!self)
            co_return;
        const QString url = storedUrl.value_or(m_selectedRpcUrl);
        const QString chainId = storedChainId.value_or(QString::number(build::chainId));

        // Three choices in order: the entry matching both the stored URL and chain id, then the
        // entry with the default URL, then the first of the list. If the stored URL has since been
        // deleted, the first search finds nothing and the default is taken when it is still
        // listed.
        const rpc::RpcEndpoint *picked = nullptr;
        for (const auto &entry : m_rpcList) {
            if (entry.url == url && entry.chainId == chainId) {
                picked = &entry;
                break;
            }
        }
        for (qsizetype i = 0; !picked && i < m_rpcList.size(); ++i) {
            if (m_rpcList.at(i).url == m_selectedRpcUrl)
                picked = &m_rpcList.at(i);
        }
        if (!picked && !m_rpcList.isEmpty())
            picked = &m_rpcList.first();
        if (!picked)
            co_return;   // no endpoint at all: the screen runs without a chain client

        // A copy, because picked points into m_rpcList and a slot of the signals below may change
        // that list.
        const rpc::RpcEndpoint endpoint = *picked;
        m_selectedRpcUrl = endpoint.url;
        m_selectedRpc = endpoint;
        // The client is in place before either signal, so slots that call ethClient() already get
        // the new one.
        useClient(buildClient(m_selectedRpcUrl));
        Q_EMIT rpcChanged();
        Q_EMIT initialized();
    } catch (const std::exception &error) {
        qCDebug(lcRpc) << "endpoint resolution failed:" << error.what();
    }
}

Operation RpcSelection::_updateRpc(QString url, QString chainId)
{
    // The lambda captures nothing and takes its values as parameters: parameters are copied into
    // the coroutine's frame, while captures would die with the lambda object at the end of this
    // statement, before the first wait is over.
    return [](QPointer<RpcSelection> self, QString url, QString chainId) -> QCoro::Task<> {
        if (!rpc::isUsableRpcUrl(url)) {
            self->showMessage(tr("❌ Datos incorrectos, no te funcionarán. Asegúrate de incluir "
                                 "\"https://\" y un ChainId válidos."),
                              5s);
            co_return;
        }
        QPointer<platform::SecureStore> store = self->m_services.secureStore;
        try {
            // Selection, client and signal change together before anything is stored, so the new
            // endpoint is in use without waiting for the secure store. The number and the text are
            // kept apart: "056" gives m_selectedChainId 56 while m_selectedRpc keeps "056".
            self->m_selectedRpcUrl = url;
            self->m_selectedChainId = rpc::chainIdOrDefault(chainId);
            self->m_selectedRpc = rpc::RpcEndpoint{url, chainId};
            self->useClient(self->buildClient(url));
            Q_EMIT self->rpcChanged();

            // Throwing sends a missing store down the same path as a failed write, with the same
            // message.
            if (!store)
                throw std::runtime_error("no key chain");
            co_await store->write(selectedRpcUrlKey, url);
            if (!self || !store)
                co_return;
            // The next start looks for URL and chain id as a pair, so both must be written for
            // this endpoint to be found again.
            co_await store->write(selectedRpcChainIdKey, chainId);
            if (self)
                self->showMessage(tr("✅ RPC actualizado a: %1").arg(url), 2s);
        } catch (const std::exception &error) {
            qCDebug(lcRpc) << "endpoint switch failed:" << error.what();
            if (self)
                self->showMessage(tr("❌ Error al conectar con el nodo RPC."), 5s);
        }
    }(this, url, chainId);
}

Operation RpcSelection::_guardarRpc()
{
    return [](QPointer<RpcSelection> self) -> QCoro::Task<> {
        if (self->m_checkingRpc)
            co_return;   // a second press while the node is being asked
        // Copies, because the player can go on editing the fields while the node is being asked.
        const QString url = self->m_rpcUrlText.trimmed();
        const QString chainId = self->m_chainIdText.trimmed();
        if (const auto rejection = rpc::checkNewRpc(url, chainId, self->m_rpcList)) {
            self->showMessage(rejection->message, rejection->duration);
            co_return;
        }
        const QString normalised = rpc::normalizarRpcUrl(url);
        self->setCheckingRpc(true);
        const std::optional<quint64> nodeChainId = co_await self->askChainId(normalised);
        if (!self)
            co_return;
        // Cleared before the answer is judged, so that no refusal below leaves the dialog waiting
        // and later presses ignored.
        self->setCheckingRpc(false);
        if (!nodeChainId) {
            self->showMessage(tr("❌ El RPC no respondió al consultar su red; no se agregó."), 5s);
            co_return;
        }
        // The typed id has already passed checkNewRpc; this compares what the node itself says,
        // which a typed label cannot prove.
        if (*nodeChainId != chains::signingChainId()) {
            self->showMessage(tr("❌ Este RPC es de otra red (Chain ID %1). Solo se permiten RPC de BNB "
                                 "Chain Mainnet (Chain ID %2).")
                                  .arg(*nodeChainId)
                                  .arg(chains::signingChainId()),
                              5s);
            co_return;
        }
        // The list may have changed while the node was asked.
        if (const auto rejection = rpc::checkNewRpc(url, chainId, self->m_rpcList)) {
            self->showMessage(rejection->message, rejection->duration);
            co_return;
        }
        // The entry must be listed before _updateRpc selects it, since selectedRpcIndex looks the
        // selection up in the list. Neither call below is awaited: the save completes within its
        // call, and the switch has replaced the client by the time it first waits for the store.
        self->m_rpcList.append({normalised, chainId});
        Q_EMIT self->rpcChanged();
        self->_saveRpcList();
        self->_updateRpc(normalised, chainId);
        self->m_rpcUrlText.clear();
        self->m_chainIdText.clear();
        Q_EMIT self->rpcFieldsChanged();
        Q_EMIT self->rpcAgregado();
        self->showMessage(tr("✅ RPC agregado correctamente: %1").arg(normalised), 2s);
    }(this);
}

Operation RpcSelection::_eliminarRpc(int index)
{
    return [](QPointer<RpcSelection> self, int index) -> QCoro::Task<> {
        // Positions 0 to 8 are refused, so 9 is the first that can be deleted. Without dialogs
        // nothing is deleted, as the player could not be asked.
        if (index < rpc::builtInCount || index >= self->m_rpcList.size() || !self->m_services.dialogs)
            co_return;
        const rpc::RpcEndpoint entry = self->m_rpcList.at(index);
        // Named: g++ 12 may destroy a temporary of a co_await expression twice, and a
        // translated text lives on the heap.
        const QString titulo = tr("Confirmar eliminación");
        const QString pregunta = tr("¿Seguro que deseas eliminar este RPC?\n\n%1").arg(entry.url);
        const QString eliminar = tr("Eliminar");
        const QString cancelar = tr("Cancelar");
        const bool yes = co_await self->m_services.dialogs->confirm(titulo, pregunta, eliminar, cancelar);
        if (!yes || !self)
            co_return;
        auto &list = self->m_rpcList;
        // Clears only the selected entry. m_selectedRpcUrl still holds the deleted URL, and the
        // test after the signal relies on that to switch to the first entry left.
        if (self->m_selectedRpc && self->m_selectedRpc->url == entry.url)
            self->m_selectedRpc.reset();
        // The list may have changed while the player was being asked.
        const qsizetype at = index < list.size() && list.at(index) == entry ? index : list.indexOf(entry);
        if (at >= 0)
            list.removeAt(at);
        Q_EMIT self->rpcChanged();
        if (entry.url == self->m_selectedRpcUrl && !list.isEmpty())
            self->_updateRpc(list.first().url, list.first().chainId);
        self->_saveRpcList();
        self->showMessage(tr("RPC eliminado correctamente"), 2s);
    }(this, index);
}

QString RpcSelection::chainIdOf(const QString &url) const
{
    for (const auto &entry : m_rpcList) {
        if (entry.url == url)
            return entry.chainId;
    }
    return {};
}

void RpcSelection::setRpcUrlText(const QString &text)
{
    // Stops a text field bound both ways from setting off a new signal with its own text.
    if (text == m_rpcUrlText)
        return;
    m_rpcUrlText = text;
    Q_EMIT rpcFieldsChanged();
}

void RpcSelection::setChainIdText(const QString &text)
{
    if (text == m_chainIdText)
        return;
    m_chainIdText = text;
    Q_EMIT rpcFieldsChanged();
}

// Keeps the order of m_rpcList, so a position here is the one selectedRpcIndex gives and
// _eliminarRpc takes.
QStringList RpcSelection::rpcUrls() const
{
    QStringList urls;
    for (const auto &entry : m_rpcList)
        urls.append(entry.url);
    return urls;
}

int RpcSelection::selectedRpcIndex() const
{
    if (!m_selectedRpc)
        return -1;
    for (qsizetype i = 0; i < m_rpcList.size(); ++i) {
        // Compares the URL alone, so a different chain id text for the same URL does not lose the
        // selection. An entry no longer listed gives -1, as does no selection.
        if (m_rpcList.at(i).url == m_selectedRpc->url)
            return int(i);
    }
    return -1;
}

QStringList RpcSelection::addedRpcUrls() const
{
    // Positions here start after the built-in ones: item 0 is index 9 for _eliminarRpc, so callers
    // must add builtInCount. A list of nine or fewer gives an empty result.
    return rpcUrls().mid(rpc::builtInCount);
}

} // namespace yemaro
