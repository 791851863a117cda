/*
 * Hands out registrars and takes over the services given to them. Each provide call stores the
 * object as an owning entry in m_owned and as the typed raw pointer that the registry's getter
 * returns.
 */
#include "PluginRegistry.h"

#include "store/PreferencesStore.h"
#include "store/SecureStore.h"
#include "store/StandardFolders.h"
#include "window/ScreenInfo.h"
#include "window/UrlLauncher.h"
#include "window/WindowManager.h"

namespace platform {

// A vector does not promise to destroy its elements last to first, so they are popped one by one.
PluginRegistry::~PluginRegistry()
{
    // Later plug-ins may use earlier ones (the window manager uses screen information).
    while (!m_owned.empty())
        m_owned.pop_back();
}

PluginRegistrar PluginRegistry::registrarFor(const QString &pluginKey)
{
    m_keys.append(pluginKey);
    return PluginRegistrar(*this, pluginKey);
}

// A second service of the same interface replaces the typed pointer, but the first stays owned
// until the registry goes.
void PluginRegistrar::adopt(QObject *service)
{
    service->setObjectName(m_key);
    m_registry.m_owned.emplace_back(service);
}

void PluginRegistrar::provide(SecureStore *s) { adopt(s); m_registry.m_secureStore = s; }
void PluginRegistrar::provide(StandardFolders *s) { adopt(s); m_registry.m_standardFolders = s; }
void PluginRegistrar::provide(ScreenInfo *s) { adopt(s); m_registry.m_screenInfo = s; }
void PluginRegistrar::provide(PreferencesStore *s) { adopt(s); m_registry.m_preferences = s; }
void PluginRegistrar::provide(UrlLauncher *s) { adopt(s); m_registry.m_urlLauncher = s; }
void PluginRegistrar::provide(WindowManager *s) { adopt(s); m_registry.m_windowManager = s; }

void StandardFolders::registerWith(PluginRegistrar &registrar)
{
    registrar.provide(new StandardFolders());
}

} // namespace platform
