#pragma once

#include "AppExport.h"
#include "baskets/BasketTimings.h"
#include "history/HistoryTimings.h"
#include "incubator/IncubatorTimings.h"
#include "nest/NestTimings.h"

#include <QPointer>

#include <functional>
#include <memory>

class QUrl;

namespace eth {
class ChainClient;
}

namespace platform {
class SecureStore;
class PreferencesStore;
class UrlLauncher;
} // namespace platform

namespace yemaro {

class Navigation;
class Dialogs;
class MessageBar;

// The services a screen's state works with. The window's QML installs the real UI services
// at start; tests hand a state scripted ones directly.
struct APP_EXPORT AppServices
{
    QPointer<platform::SecureStore> secureStore;
    QPointer<platform::PreferencesStore> preferences;
    QPointer<platform::UrlLauncher> urlLauncher;
    QPointer<Navigation> navigation;
    QPointer<Dialogs> dialogs;
    QPointer<MessageBar> messageBar;
    // Builds the chain client of an endpoint URL; when unset, a client of that very URL.
    // Tests point it at nodes of their own so that none reaches a real endpoint by chance.
    std::function<std::unique_ptr<eth::ChainClient>(const QUrl &)> chainClientFactory;
};

// The chain client of an endpoint, through the services' factory when they have one.
APP_EXPORT std::unique_ptr<eth::ChainClient> chainClientFor(const AppServices &services, const QUrl &url);

// The pacing of every screen that talks to the chain: the program's own values unless a
// test that drives the real window shortens them before the screens open.
struct ScreenTimings
{
    NestTimings nest;
    BasketTimings baskets;
    IncubatorTimings incubator;
    HistoryTimings history;
};

// The services and pacing of the running program, for states that QML creates.
class APP_EXPORT AppContext
{
public:
    static AppServices &current();
    static ScreenTimings &timings();
};

} // namespace yemaro
