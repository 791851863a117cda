#pragma once

#include "store/SecureStore.h"

#include <QHash>

namespace platform {

// In-memory SecureStore for tests: answers on the next turn of the event loop, like the
// real backend, and can be told to fail every call with a given message.
class MemorySecureStore final : public SecureStore
{
    Q_OBJECT
public:
    using SecureStore::SecureStore;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Direct access for test set-up and checks, without the asynchronous hop.
    QHash<QString, QString> &entries() { return m_entries; }
    void setFailure(QString message) { m_failure = std::move(message); }

private:
    QCoro::Task<> answerLater();

    QHash<QString, QString> m_entries;
    QString m_failure;
};

} // namespace platform
