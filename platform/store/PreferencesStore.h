#pragma once

#include "PlatformExport.h"

#include <QObject>
#include <QStringList>

#include <optional>

namespace platform {

// Local preferences: a list of texts and a boolean by key. Reads and writes are cheap and
// local (QSettings caches them), so the interface is synchronous.
class PLATFORM_EXPORT PreferencesStore : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Nothing when the key was never written (callers tell "first run" from "empty list").
    virtual std::optional<QStringList> stringList(const QString &key) const = 0;
    virtual void setStringList(const QString &key, const QStringList &value) = 0;
    virtual std::optional<bool> boolValue(const QString &key) const = 0;
    virtual void setBool(const QString &key, bool value) = 0;
};

} // namespace platform
