#pragma once

#include "PlatformExport.h"

#include "store/PreferencesStore.h"

#include <QSettings>

namespace platform {

class PluginRegistrar;

// PreferencesStore over QSettings in the platform's native place (plist, registry, ini),
// under the build's names (StoreNames).
class PLATFORM_EXPORT SettingsPreferencesStore final : public PreferencesStore
{
    Q_OBJECT
public:
    explicit SettingsPreferencesStore(QObject *parent = nullptr);
    // For tests: a settings file of their own.
    explicit SettingsPreferencesStore(const QString &iniPath, QObject *parent = nullptr);

    std::optional<QStringList> stringList(const QString &key) const override;
    void setStringList(const QString &key, const QStringList &value) override;
    std::optional<bool> boolValue(const QString &key) const override;
    void setBool(const QString &key, bool value) override;

    static void registerWith(PluginRegistrar &registrar);

private:
    mutable QSettings m_settings;
};

} // namespace platform
