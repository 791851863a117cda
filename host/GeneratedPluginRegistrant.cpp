/*
 * Installs the platform services in the registry, one plug-in per block. Each block asks for a
 * registrar under the plug-in's own key and hands it to that plug-in's registerWith, which
 * installs the service through it.
 */
#include "GeneratedPluginRegistrant.h"

#include "PluginRegistry.h"
#include "store/KeychainSecureStore.h"
#include "store/SettingsPreferencesStore.h"
#include "store/StandardFolders.h"
#include "window/QtWindowManager.h"
#include "window/ScreenInfo.h"
#include "window/UrlLauncher.h"

void RegisterGeneratedPlugins(platform::PluginRegistry &registry, QWindow *window)
{
    {
        auto registrar = registry.registrarFor(QStringLiteral("SecureStorePlugin"));
        platform::KeychainSecureStore::registerWith(registrar);
    }
    {
        auto registrar = registry.registrarFor(QStringLiteral("StandardFoldersPlugin"));
        platform::StandardFolders::registerWith(registrar);
    }
    {
        auto registrar = registry.registrarFor(QStringLiteral("ScreenInfoPlugin"));
        platform::QtScreenInfo::registerWith(registrar);
    }
    {
        auto registrar = registry.registrarFor(QStringLiteral("PreferencesPlugin"));
        platform::SettingsPreferencesStore::registerWith(registrar);
    }
    {
        auto registrar = registry.registrarFor(QStringLiteral("UrlLauncherPlugin"));
        platform::UrlLauncher::registerWith(registrar);
    }
    {
        // This block must stay behind ScreenInfoPlugin: registry.screenInfo() is read during this
        // call and is null until a ScreenInfo has been provided.
        auto registrar = registry.registrarFor(QStringLiteral("WindowManagerPlugin"));
        platform::QtWindowManager::registerWith(registrar, window, registry.screenInfo());
    }
}
