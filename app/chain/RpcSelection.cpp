#include "chain/RpcSelection.h"

#include "BuildSettings.h"
#include "eth/ChainClient.h"
#include "shell/Dialogs.h"
#include "shell/MessageBar.h"
#include "store/PreferencesStore.h"
#include "store/SecureStore.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRpc, "yemaro.rpc")

using namespace std::chrono_literals;

namespace yemaro {

namespace {
const QString rpcListKey = QStringLiteral("rpcList");
const QString selectedRpcUrlKey = QStringLiteral("selectedRpcUrl");
const QString selectedRpcChainIdKey = QStringLiteral("selectedRpcChainId");
} // namespace

RpcSelection::RpcSelection(AppServices services, std::chrono::milliseconds logPollInterval, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_logPollInterval(logPollInterval),
      m_rpcList(rpc::builtInRpcList()), m_selectedRpcUrl(build::text(build::builtInRpcUrls.front())),
      m_selectedChainId(build::chainId)
{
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
    m_ethClient = std::move(client);
}

void RpcSelection::showMessage(const QString &text, std::chrono::milliseconds duration)
{
    if (m_services.messageBar)
        m_services.messageBar->show(text, duration);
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
        const auto cleaned = rpc::eliminarRpcDuplicados(rpc::fromStoredList(*stored));
        if (!self)
            co_return;
        m_rpcList = cleaned;
        Q_EMIT rpcChanged();
        co_await _saveRpcList();
    } catch (const std::exception &error) {
        qCDebug(lcRpc) << "endpoint list load failed:" << error.what();
    }
}

QCoro::Task<> RpcSelection::_saveRpcList()
{
    try {
        if (m_services.preferences)
            m_services.preferences->setStringList(rpcListKey, rpc::toStoredList(m_rpcList));
    } catch (const std::exception &error) {
        qCDebug(lcRpc) << "endpoint list save failed:" << error.what();
    }
    co_return;
}

QCoro::Task<> RpcSelection::_initializeRpcAndClient()
{
    QPointer self(this);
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

        const rpc::RpcEndpoint endpoint = *picked;
        m_selectedRpcUrl = endpoint.url;
        m_selectedRpc = endpoint;
        useClient(buildClient(m_selectedRpcUrl));
        Q_EMIT rpcChanged();
        Q_EMIT initialized();
    } catch (const std::exception &error) {
        qCDebug(lcRpc) << "endpoint resolution failed:" << error.what();
    }
}

Operation RpcSelection::_updateRpc(QString url, QString chainId)
{
    return [](QPointer<RpcSelection> self, QString url, QString chainId) -> QCoro::Task<> {
        if (!rpc::isUsableRpcUrl(url)) {
            self->showMessage(QStringLiteral("❌ Datos incorrectos, no te funcionarán. Asegúrate de incluir "
                                             "\"https://\" y un ChainId válidos."),
                              5s);
            co_return;
        }
        QPointer<platform::SecureStore> store = self->m_services.secureStore;
        try {
            self->m_selectedRpcUrl = url;
            self->m_selectedChainId = rpc::chainIdOrDefault(chainId);
            self->m_selectedRpc = rpc::RpcEndpoint{url, chainId};
            self->useClient(self->buildClient(url));
            Q_EMIT self->rpcChanged();

            if (!store)
                throw std::runtime_error("no key chain");
            co_await store->write(selectedRpcUrlKey, url);
            if (!self || !store)
                co_return;
            co_await store->write(selectedRpcChainIdKey, chainId);
            if (self)
                self->showMessage(QStringLiteral("✅ RPC actualizado a: ") + url, 2s);
        } catch (const std::exception &error) {
            qCDebug(lcRpc) << "endpoint switch failed:" << error.what();
            if (self)
                self->showMessage(QStringLiteral("❌ Error al conectar con el nodo RPC."), 5s);
        }
    }(this, url, chainId);
}

bool RpcSelection::_guardarRpc()
{
    const QString url = m_rpcUrlText.trimmed();
    const QString chainId = m_chainIdText.trimmed();
    if (const auto rejection = rpc::checkNewRpc(url, chainId, m_rpcList)) {
        showMessage(rejection->message, rejection->duration);
        return false;
    }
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

Operation RpcSelection::_eliminarRpc(int index)
{
    return [](QPointer<RpcSelection> self, int index) -> QCoro::Task<> {
        if (index < rpc::builtInCount || index >= self->m_rpcList.size() || !self->m_services.dialogs)
            co_return;
        const rpc::RpcEndpoint entry = self->m_rpcList.at(index);
        const bool yes = co_await self->m_services.dialogs->confirm(
            QStringLiteral("Confirmar eliminación"),
            QStringLiteral("¿Seguro que deseas eliminar este RPC?\n\n") + entry.url,
            QStringLiteral("Eliminar"), QStringLiteral("Cancelar"));
        if (!yes || !self)
            co_return;
        auto &list = self->m_rpcList;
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
        self->showMessage(QStringLiteral("RPC eliminado correctamente"), 2s);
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
        if (m_rpcList.at(i).url == m_selectedRpc->url)
            return int(i);
    }
    return -1;
}

QStringList RpcSelection::addedRpcUrls() const
{
    return rpcUrls().mid(rpc::builtInCount);
}

} // namespace yemaro
