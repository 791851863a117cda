#pragma once

#include "AppExport.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <typeindex>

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
class Notifier;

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
    // The desktop's notifications; none in tests, where nothing is raised.
    QPointer<Notifier> notifier;
    // Builds the chain client of an endpoint URL; when unset, a client of that very URL.
    // Tests point it at nodes of their own so that none reaches a real endpoint by chance.
    std::function<std::unique_ptr<eth::ChainClient>(const QUrl &)> chainClientFactory;
};

// The chain client of an endpoint, through the services' factory when they have one.
APP_EXPORT std::unique_ptr<eth::ChainClient> chainClientFor(const AppServices &services, const QUrl &url);

// The services and pacing of the running program, for states that QML creates.
class APP_EXPORT AppContext
{
public:
    static AppServices &current();

    // The pacing of one screen, by its timings type: one instance per type for the whole
    // program, holding the program's own values (the type's defaults) unless a test that
    // drives the real window shortens them before the screen opens. A screen brings its own
    // type; nothing here knows it.
    template<typename Timings>
    static Timings &timings()
    {
        return *static_cast<Timings *>(
            timingsOf(std::type_index(typeid(Timings)), [] { return std::shared_ptr<void>(std::make_shared<Timings>()); }));
    }

private:
    // The one store behind timings<T>(): it lives in this library, so the program, its
    // plugins and tests all reach the same instance of a type.
    static void *timingsOf(std::type_index type, std::shared_ptr<void> (*make)());
};

} // namespace yemaro
