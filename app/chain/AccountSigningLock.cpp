#include "chain/AccountSigningLock.h"

#include <QScopeGuard>
#include <QCoroSignal>

namespace yemaro::chains {

AccountSigningLock &AccountSigningLock::instance()
{
    // Never destroyed: a hold may be let go while the program ends.
    static auto *lock = new AccountSigningLock;
    return *lock;
}

bool AccountSigningLock::isHeld(const QString &address)
{
    return instance().m_held.contains(address.toLower());
}

int AccountSigningLock::waiting(const QString &address)
{
    return instance().m_waiting.value(address.toLower());
}

QCoro::Task<AccountSigningLock::Hold> AccountSigningLock::acquire(QString address)
{
    AccountSigningLock &lock = instance();
    const QString account = address.toLower();
    while (lock.m_held.contains(account)) {
        // Named: g++ 12 may destroy a temporary of a co_await expression twice.
        auto freed = qCoro(&lock, &AccountSigningLock::released);
        // Counted until it resumes, or until its flow is dropped while it waits.
        ++lock.m_waiting[account];
        const auto counted = qScopeGuard([&lock, account] {
            if (--lock.m_waiting[account] == 0)
                lock.m_waiting.remove(account);
        });
        co_await freed;
    }
    lock.m_held.insert(account);
    co_return Hold(nullptr, [account](void *) {
        AccountSigningLock &held = instance();
        held.m_held.remove(account);
        Q_EMIT held.released(account);
    });
}

} // namespace yemaro::chains
