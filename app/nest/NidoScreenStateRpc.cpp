// The endpoint list, the chain client built on the endpoint in use, and the settings
// panel's operations, as operations of the nest screen's state.

#include "nest/NidoScreenState.h"

#include "eth/ChainClient.h"
#include "shell/Dialogs.h"
#include "shell/MessageBar.h"
#include "store/PreferencesStore.h"
#include "store/SecureStore.h"

#include <QLoggingCategory>

// The category is declared here because the failures of loading, saving and switching endpoints
// are logged through it rather than thrown to the caller.
Q_DECLARE_LOGGING_CATEGORY(lcNido)

using namespace std::chrono_literals;

namespace yemaro {

namespace {
// rpcListKey belongs to the preferences, the two selected keys to the secure store. Changing a
// text here makes values already stored under the old one unreachable.
const QString rpcListKey = QStringLiteral("rpcList");
const QString selectedRpcUrlKey = QStringLiteral("selectedRpcUrl");
const QString selectedRpcChainIdKey = QStringLiteral("selectedRpcChainId");
} // namespace

// A factory supplied in the services takes precedence over the plain client. Callers close the
// client in use themselves before they replace it with this one.
std::unique_ptr<eth::ChainClient> NidoScreenState::buildClient(const QString &url) const
{
    if (m_services.chainClientFactory)
        return m_services.chainClientFactory(QUrl(url));
    return std::make_unique<eth::ChainClient>(QUrl(url));
}

// Replaces the list in memory with the stored one after removing duplicates, then saves the
// result, so duplicates also disappear from the preferences. A failure leaves the current list as
// it was.
QCoro::Task<> NidoScreenState::_loadRpcList()
{
    QPointer self(this);
    try {
        if (!m_services.preferences)
            co_return;
        const std::optional<QStringList> stored = m_services.preferences->stringList(rpcListKey);
        if (!stored)
            co_return;   // first run: the built-in list, nothing written
        const auto cleaned = rpc::eliminarRpcDuplicados(rpc::fromStoredList(*stored));
        if (!self || !shown())
            co_return;
        m_rpcList = cleaned;
        Q_EMIT rpcChanged();
        co_await _saveRpcList();
    } catch (const std::exception &error) {
        qCDebug(lcNido) << "endpoint list load failed:" << error.what();
    }
}

// Writes the whole list each time. It never suspends, so callers may start it without awaiting and
// the write is done when the call returns. A failed write is logged and the list in memory stays
// in use.
QCoro::Task<> NidoScreenState::_saveRpcList()
{
    try {
        if (m_services.preferences)
            m_services.preferences->setStringList(rpcListKey, rpc::toStoredList(m_rpcList));
    } catch (const std::exception &error) {
        qCDebug(lcNido) << "endpoint list save failed:" << error.what();
    }
    co_return;
}

// Turns the stored selection into a live client. It searches m_rpcList, so the list has to be
// loaded first for an added endpoint to be found again.
QCoro::Task<> NidoScreenState::_initializeRpcAndClient()
{
    QPointer self(this);
    // The screen and the store can each be destroyed while a read is suspended, so both are held
    // weakly and tested after the reads before they are used again.
    QPointer<platform::SecureStore> store = m_services.secureStore;
    try {
        if (!store)
            co_return;
        const std::optional<QString> storedUrl = co_await store->read(selectedRpcUrlKey);
        if (!self || !store)
            co_return;
        const std::optional<QString> storedChainId = co_await store->read(selectedRpcChainIdKey);
        if (!self || !shown())
            co_return;
        const QString url = storedUrl.value_or(m_selectedRpcUrl);
        const QString chainId = storedChainId.value_or(QStringLiteral("56"));

        // Three choices in falling order: the entry matching both stored URL and chain id, the
        // entry with the current m_selectedRpcUrl, then the first of the list. A stored URL that
        // is no longer listed therefore falls through to the second choice instead of being used
        // directly.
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

        // picked points into m_rpcList, so the entry is copied before signals are emitted whose
        // handlers could change the list.
        const rpc::RpcEndpoint endpoint = *picked;
        m_selectedRpcUrl = endpoint.url;
        m_selectedRpc = endpoint;
        if (m_ethClient)
            m_ethClient->close();
        m_ethClient = buildClient(m_selectedRpcUrl);
        Q_EMIT rpcChanged();
        // Started without co_await: the endpoint counts as resolved without waiting for the
        // prices.
        _fetchPreciosVisuales();
    } catch (const std::exception &error) {
        qCDebug(lcNido) << "endpoint resolution failed:" << error.what();
    }
}

// Both texts are taken by value because the coroutine outlives the caller's arguments, which may
// be references into m_rpcList.
QCoro::Task<> NidoScreenState::_updateRpc(QString url, QString chainId)
{
    QPointer self(this);
    if (!rpc::isUsableRpcUrl(url)) {
        showMessage(QStringLiteral("❌ Datos incorrectos, no te funcionarán. Asegúrate de incluir \"https://\" y un ChainId válidos."), 5s);
        co_return;
    }
    QPointer<platform::SecureStore> store = m_services.secureStore;
    try {
        // The new client is built before any member changes, so if building it throws, the
        // previous endpoint and its client stay in use.
        auto client = buildClient(url);
        if (!shown())
            co_return;
        // The selection and the client change together before rpcChanged, so that a reader of the
        // signal does not see the new URL with the old client.
        m_selectedRpcUrl = url;
        m_selectedChainId = rpc::chainIdOrDefault(chainId);
        m_selectedRpc = rpc::RpcEndpoint{url, chainId};
        if (m_ethClient)
            m_ethClient->close();
        m_ethClient = std::move(client);
        Q_EMIT rpcChanged();

        // A missing store is thrown rather than returned, so it ends in the same message as a
        // failed write. It is tested again after the first write because it may have gone
        // meanwhile.
        if (!store)
            throw std::runtime_error("no key chain");
        co_await store->write(selectedRpcUrlKey, url);
        if (!store)
            throw std::runtime_error("no key chain");
        co_await store->write(selectedRpcChainIdKey, chainId);
        if (self && shown())
            showMessage(QStringLiteral("✅ RPC actualizado a: ") + url, 2s);
    } catch (const std::exception &error) {
        qCDebug(lcNido) << "endpoint switch failed:" << error.what();
        if (self && shown())
            showMessage(QStringLiteral("❌ Error al conectar con el nodo RPC."), 5s);
    }
}

// Adds the endpoint typed into the two fields and switches to it at once. The fields are cleared
// only on success, so after a refusal the player can correct what was typed.
bool NidoScreenState::_guardarRpc()
{
    const QString url = m_rpcUrlText.trimmed();
    const QString chainId = m_chainIdText.trimmed();
    if (const auto rejection = rpc::checkNewRpc(url, chainId, m_rpcList)) {
        showMessage(rejection->message, rejection->duration);
        return false;
    }
    if (!shown())
        return false;
    // The normalised form is what gets stored, selected and shown, so later comparisons by URL
    // work on one spelling.
    const QString normalised = rpc::normalizarRpcUrl(url);
    m_rpcList.append({normalised, chainId});
    Q_EMIT rpcChanged();
    _saveRpcList();
    _updateRpc(normalised, chainId);
    m_rpcUrlText.clear();
    m_chainIdText.clear();
    Q_EMIT rpcFieldsChanged();
    showMessage(QStringLiteral("✅ RPC agregado correctamente: ") + normalised, 2s);
    return true;
}

void NidoScreenState::cancelarRpc()
{
    m_rpcUrlText.clear();
    m_chainIdText.clear();
    Q_EMIT rpcFieldsChanged();
}

void NidoScreenState::setRpcUrlText(const QString &text)
{
    // Setting the same text again emits nothing, which keeps a field bound in both directions from
    // triggering itself.
    if (text == m_rpcUrlText)
        return;
    m_rpcUrlText = text;
    Q_EMIT rpcFieldsChanged();
}

void NidoScreenState::setChainIdText(const QString &text)
{
    if (text == m_chainIdText)
        return;
    m_chainIdText = text;
    Q_EMIT rpcFieldsChanged();
}

void NidoScreenState::elegirRpc(int index)
{
    if (index < 0 || index >= m_rpcList.size())
        return;
    const QString url = m_rpcList.at(index).url;
    // The first entry with that URL, as the picker shows one item per entry.
    for (const auto &entry : m_rpcList) {
        if (entry.url == url) {
            _updateRpc(entry.url, entry.chainId);
            return;
        }
    }
}

// addedIndex counts from the first entry after the built-in ones, as addedRpcUrls lists them: 0 is
// the entry at rpc::builtInCount. A negative index lands among the built-in entries and is refused
// below.
void NidoScreenState::eliminarRpc(int addedIndex)
{
    _eliminarRpc(rpc::builtInCount + addedIndex);
}

QCoro::Task<> NidoScreenState::_eliminarRpc(int index)
{
    if (index < rpc::builtInCount || index >= m_rpcList.size() || !m_services.dialogs)
        co_return;
    QPointer self(this);
    // A copy, since the list can change during the dialog and the index alone would no longer
    // identify the entry.
    const rpc::RpcEndpoint entry = m_rpcList.at(index);
    const bool yes = co_await m_services.dialogs->confirm(
        QStringLiteral("Confirmar eliminación"),
        QStringLiteral("¿Seguro que deseas eliminar este RPC?\n\n") + entry.url,
        QStringLiteral("Eliminar"), QStringLiteral("Cancelar"));
    if (!yes || !self || !shown())
        co_return;
    // Until another endpoint is chosen, selectedRpcIndex returns -1.
    if (m_selectedRpc && m_selectedRpc->url == entry.url)
        m_selectedRpc.reset();
    // The list may have changed while the player was being asked.
    const qsizetype at = index < m_rpcList.size() && m_rpcList.at(index) == entry ? index : m_rpcList.indexOf(entry);
    // indexOf gives -1 when the entry was already removed during the dialog; nothing more is taken
    // out then.
    if (at >= 0)
        m_rpcList.removeAt(at);
    Q_EMIT rpcChanged();
    // Removing the endpoint in use moves the screen to the first remaining one; with an empty list
    // the present client is kept.
    if (entry.url == m_selectedRpcUrl && !m_rpcList.isEmpty())
        _updateRpc(m_rpcList.first().url, m_rpcList.first().chainId);
    _saveRpcList();
    showMessage(QStringLiteral("RPC eliminado correctamente"), 2s);
}

QStringList NidoScreenState::rpcUrls() const
{
    QStringList urls;
    for (const auto &entry : m_rpcList)
        urls.append(entry.url);
    return urls;
}

// Matches by URL alone and returns the first hit, or -1 when nothing is selected or the URL is no
// longer listed.
int NidoScreenState::selectedRpcIndex() const
{
    if (!m_selectedRpc)
        return -1;
    for (qsizetype i = 0; i < m_rpcList.size(); ++i) {
        if (m_rpcList.at(i).url == m_selectedRpc->url)
            return int(i);
    }
    return -1;
}

// Relies on the built-in entries standing first in m_rpcList. A list with nothing beyond them
// gives an empty result.
QStringList NidoScreenState::addedRpcUrls() const
{
    return rpcUrls().mid(rpc::builtInCount);
}

} // namespace yemaro
