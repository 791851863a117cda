#include "shell/AppContext.h"

#include "shell/Dialogs.h"
#include "shell/MessageBar.h"
#include "shell/Navigation.h"
#include "store/PreferencesStore.h"
#include "store/SecureStore.h"
#include "window/UrlLauncher.h"

#include "eth/ChainClient.h"

#include <QUrl>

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

ScreenTimings &AppContext::timings()
{
    static ScreenTimings timings;
    return timings;
}

} // namespace yemaro
