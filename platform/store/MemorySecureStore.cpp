/*
 * Serves store calls from a hash, one event-loop turn later or once a hold is lifted. Reads wait
 * in answerLater() directly; writes and removals go through change(), which numbers them and may
 * throw. These coroutines touch the hash only after that wait succeeds, so a failed call leaves it
 * unchanged.
 */
#include "store/MemorySecureStore.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QTimer>

namespace platform {

QCoro::Task<> MemorySecureStore::answerLater()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(0);
    co_await timer;
    while (m_held)
        co_await qCoro(this, &MemorySecureStore::answersReleased);
    if (!m_failure.isEmpty())
        throw SecureStoreError(m_failure.toStdString());
}

QCoro::Task<> MemorySecureStore::change()
{
    // Counted before the wait, so numbers follow the order of the calls, not of the answers.
    const int number = ++m_changes;
    co_await answerLater();
    // failChanges(2, 3) fails changes 2, 3 and 4. Subtracting avoids the overflow that first +
    // count would hit with the default count.
    if (m_failFirst > 0 && number >= m_failFirst && number - m_failFirst < m_failCount)
        throw SecureStoreError(tr("El llavero del sistema rechazó el cambio.").toStdString());
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    try {
        co_await answerLater();
    } catch (...) {
        m_answeredReads.append(key);
        throw;
    }
    m_answeredReads.append(key);
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> MemorySecureStore::write(QString key, QString value)
{
    co_await change();
    m_entries.insert(key, value);
}

QCoro::Task<> MemorySecureStore::remove(QString key)
{
    co_await change();
    m_entries.remove(key);
}

} // namespace platform
