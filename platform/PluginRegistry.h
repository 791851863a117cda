#pragma once

#include "PlatformExport.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

namespace platform {

class SecureStore;
class StandardFolders;
class ScreenInfo;
class PreferencesStore;
class UrlLauncher;
class WindowManager;
class PluginRegistry;

// What one plug-in receives to install itself: a handle that records the services it
// provides under its registration key. The registry owns every provided service.
class PluginRegistrar
{
public:
    PluginRegistrar(PluginRegistry &registry, QString key) : m_registry(registry), m_key(std::move(key)) {}

    void provide(SecureStore *service);
    void provide(StandardFolders *service);
    void provide(ScreenInfo *service);
    void provide(PreferencesStore *service);
    void provide(UrlLauncher *service);
    void provide(WindowManager *service);

    const QString &key() const { return m_key; }

private:
    void adopt(QObject *service);

    PluginRegistry &m_registry;
    QString m_key;
};

// The host's registry of platform services. The App library reaches the platform only
// through the interfaces it hands out.
class PLATFORM_EXPORT PluginRegistry
{
public:
    PluginRegistry() = default;
    ~PluginRegistry();
    PluginRegistry(const PluginRegistry &) = delete;
    PluginRegistry &operator=(const PluginRegistry &) = delete;

    PluginRegistrar registrarFor(const QString &pluginKey);

    // Registration keys in the order the plug-ins asked for their registrar.
    const QStringList &registeredKeys() const { return m_keys; }

    SecureStore *secureStore() const { return m_secureStore; }
    StandardFolders *standardFolders() const { return m_standardFolders; }
    ScreenInfo *screenInfo() const { return m_screenInfo; }
    PreferencesStore *preferences() const { return m_preferences; }
    UrlLauncher *urlLauncher() const { return m_urlLauncher; }
    WindowManager *windowManager() const { return m_windowManager; }

private:
    friend class PluginRegistrar;

    QStringList m_keys;
    std::vector<std::unique_ptr<QObject>> m_owned;
    SecureStore *m_secureStore = nullptr;
    StandardFolders *m_standardFolders = nullptr;
    ScreenInfo *m_screenInfo = nullptr;
    PreferencesStore *m_preferences = nullptr;
    UrlLauncher *m_urlLauncher = nullptr;
    WindowManager *m_windowManager = nullptr;
};

} // namespace platform
