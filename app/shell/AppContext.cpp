/*
 * Holds the program-wide service set and the per-type timings, both created on first use and kept
 * until the program exits, and picks how a chain client is built.
 */
#include "shell/AppContext.h"

#include "shell/Dialogs.h"
#include "shell/MessageBar.h"
#include "shell/Navigation.h"
#include "store/PreferencesStore.h"
#include "store/SecureStore.h"
#include "window/UrlLauncher.h"

#include "eth/ChainClient.h"

#include <QUrl>

#include <unordered_map>

namespace yemaro {

AppServices &AppContext::current()
{
    static AppServices services;
    return services;
}

std::unique_ptr<eth::ChainClient> chainClientFor(const AppServices &services, const QUrl &url)
{
    return services.chainClientFactory ? services.chainClientFactory(url) : std::make_unique<eth::ChainClient>(url);
}

void *AppContext::timingsOf(std::type_index type, std::shared_ptr<void> (*make)())
{
    static std::unordered_map<std::type_index, std::shared_ptr<void>> store;
    auto found = store.find(type);
    // make runs only for a type's first request; entries are never erased, so references handed
    // out earlier stay valid.
    if (found == store.end())
        found = store.emplace(type, make()).first;
    return found->second.get();
}

} // namespace yemaro
