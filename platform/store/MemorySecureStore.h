#pragma once

#include "PlatformExport.h"

#include "store/SecureStore.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <limits>

namespace platform {

// In-memory SecureStore for tests: answers on the next turn of the event loop, like the
// real backend, and can be told to fail every call with a given message. A store destroyed
// with calls waiting fails them on a later turn, without touching what it was.
class PLATFORM_EXPORT MemorySecureStore final : public SecureStore
{
    Q_OBJECT
public:
    using SecureStore::SecureStore;
    ~MemorySecureStore() override;

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // Direct access for test set-up and checks, without the asynchronous hop.
    QHash<QString, QString> &entries() { return m_entries; }
    void setFailure(QString message) { m_failure = std::move(message); }
    // The keys of the reads answered so far, in order.
    const QStringList &answeredReads() const { return m_answeredReads; }
    // While held, no call is answered; letting go answers the waiting ones in turn.
    void holdAnswers(bool held);
    // Fails `count` writes or removals from the `first`-th one after this call (counting
    // from 1), leaving the entry as it was; reads keep working.
    void failChanges(int first, int count = std::numeric_limits<int>::max())
    {
        m_changes = 0;
        m_failFirst = first;
        m_failCount = count;
    }

Q_SIGNALS:
    void answersReleased();

private:
    QCoro::Task<> answerLater();
    QCoro::Task<> change();
    // Starts the turns of the calls waiting while answers were held, in the order they came.
    void wakeWaiting();

    QHash<QString, QString> m_entries;
    QString m_failure;
    QStringList m_answeredReads;
    bool m_held = false;
    // Each waiting call's own timer: it lives in the call, so it outlives the store.
    QList<QPointer<QTimer>> m_waiting;
    int m_changes = 0;
    int m_failFirst = 0;
    int m_failCount = 0;
};

} // namespace platform
