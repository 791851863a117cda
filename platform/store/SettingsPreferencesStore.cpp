/*
 * Maps the preferences interface onto one QSettings object, opened under the build's names or on a
 * given INI file. Getters check that a key exists before converting its value. Setters call sync()
 * at once instead of leaving the write to the event loop.
 */
#include "store/SettingsPreferencesStore.h"

#include "PluginRegistry.h"
#include "store/StoreNames.h"

namespace platform {

SettingsPreferencesStore::SettingsPreferencesStore(QObject *parent)
    : PreferencesStore(parent),
      m_settings(StoreNames::thisBuild().preferencesOrganization(), StoreNames::thisBuild().preferencesApplication())
{
}

SettingsPreferencesStore::SettingsPreferencesStore(const QString &iniPath, QObject *parent)
    : PreferencesStore(parent), m_settings(iniPath, QSettings::IniFormat)
{
}

std::optional<QStringList> SettingsPreferencesStore::stringList(const QString &key) const
{
    if (!m_settings.contains(key))
        return std::nullopt;
    // QSettings keeps a one-element list as a plain string in INI files; toStringList()
    // turns it back into a list either way.
    return m_settings.value(key).toStringList();
}

void SettingsPreferencesStore::setStringList(const QString &key, const QStringList &value)
{
    m_settings.setValue(key, value);
    m_settings.sync();
}

std::optional<bool> SettingsPreferencesStore::boolValue(const QString &key) const
{
    // A missing key would convert to false, which callers could not tell from a stored false.
    if (!m_settings.contains(key))
        return std::nullopt;
    // An INI file gives the value back as text: "false", "0" and an empty string convert to false,
    // other text to true.
    return m_settings.value(key).toBool();
}

void SettingsPreferencesStore::setBool(const QString &key, bool value)
{
    m_settings.setValue(key, value);
    m_settings.sync();
}

void SettingsPreferencesStore::registerWith(PluginRegistrar &registrar)
{
    registrar.provide(new SettingsPreferencesStore());
}

} // namespace platform
