/*
 * Answers key store calls from a hash after a turn of the event loop. Reads wait in answerLater(),
 * writes and removals in change(), which calls it too; entries are touched only afterwards. While
 * answers are held, calls park their timers until wakeWaiting() starts them.
 */
#include "store/MemorySecureStore.h"

#include <QCoroSignal>
#include <QCoroTimer>
#include <QTimer>

#include <utility>

namespace platform {

namespace {

SecureStoreError storeGone()
{
    return SecureStoreError(MemorySecureStore::tr("El llavero del sistema ya no está disponible.").toStdString());
}

} // namespace

MemorySecureStore::~MemorySecureStore()
{
    wakeWaiting();
}

void MemorySecureStore::holdAnswers(bool held)
{
    m_held = held;
    if (held)
        return;
    wakeWaiting();
    Q_EMIT answersReleased();
}

void MemorySecureStore::wakeWaiting()
{
    // Taking the list leaves m_waiting empty, so a call held again before its turn can queue anew.
    const QList<QPointer<QTimer>> waiting = std::exchange(m_waiting, {});
    for (const QPointer<QTimer> &turn : waiting) {
        if (turn)
            turn->start(0);
    }
}

QCoro::Task<> MemorySecureStore::answerLater()
{
    QPointer self(this);
    // The timer is the call's, not the store's: when it fires the store may be gone, and
    // only `self` may be looked at before knowing.
    QTimer turn;
    turn.setSingleShot(true);
    turn.start(0);
    co_await turn;
    if (!self)
        throw storeGone();
    while (m_held) {
        m_waiting.append(&turn);
        co_await qCoro(&turn, &QTimer::timeout);
        if (!self)
            throw storeGone();
    }
    if (!m_failure.isEmpty())
        throw SecureStoreError(m_failure.toStdString());
}

QCoro::Task<> MemorySecureStore::change()
{
    // Numbered before the wait, so failures follow the order of the calls.
    const int number = ++m_changes;
    co_await answerLater();
    // With first 2 and count 1, change 2 fails (0 < 1) and change 3 passes (1 < 1 is false);
    // subtracting avoids overflowing first + count.
    if (m_failFirst > 0 && number >= m_failFirst && number - m_failFirst < m_failCount)
        throw SecureStoreError(tr("El llavero del sistema rechazó el cambio.").toStdString());
}

QCoro::Task<std::optional<QString>> MemorySecureStore::read(QString key)
{
    QPointer self(this);
    try {
        co_await answerLater();
    } catch (...) {
        // A failed read counts as answered too, but can be recorded only while the store exists.
        if (self)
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
