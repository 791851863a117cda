/*
 * Keeps lists and booleans in one hash of QVariants, so a key written as a list and then as a
 * boolean holds only the later value.
 */
#pragma once

#include "PlatformExport.h"

#include "store/PreferencesStore.h"

#include <QHash>
#include <QVariant>

namespace platform {

// In-memory PreferencesStore for tests.
class PLATFORM_EXPORT MemoryPreferencesStore final : public PreferencesStore
{
    Q_OBJECT
public:
    using PreferencesStore::PreferencesStore;

    std::optional<QStringList> stringList(const QString &key) const override
    {
        const auto it = m_values.constFind(key);
        // Only a missing key gives nullopt; a stored empty list comes back as an empty list.
        if (it == m_values.cend())
            return std::nullopt;
        return it->toStringList();
    }
    void setStringList(const QString &key, const QStringList &value) override
    {
        m_values.insert(key, value);
    }
    std::optional<bool> boolValue(const QString &key) const override
    {
        const auto it = m_values.constFind(key);
        if (it == m_values.cend())
            return std::nullopt;
        // A key last written as a list converts to false here, not to nullopt.
        return it->toBool();
    }
    void setBool(const QString &key, bool value) override { m_values.insert(key, value); }

    QHash<QString, QVariant> &values() { return m_values; }

private:
    QHash<QString, QVariant> m_values;
};

} // namespace platform
