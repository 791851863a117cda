#pragma once

#include "PlatformExport.h"

#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>

#include <optional>
#include <stdexcept>

namespace platform {

// A failure of the key chain. what() is a sentence the player can act on; the backend's own
// text goes to the debug log only.
class PLATFORM_EXPORT SecureStoreError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The OS key chain as a store of text values by key. Every call is asynchronous because the
// real backends answer over IPC (Secret Service, Keychain Services) and may prompt the user.
class PLATFORM_EXPORT SecureStore : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The stored text, or nothing when the key has no entry. Throws SecureStoreError.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Creates or overwrites the entry. Throws SecureStoreError.
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    // Removes the entry; removing a missing key is not an error. Throws SecureStoreError.
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace platform
