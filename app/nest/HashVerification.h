#pragma once

#include "AppExport.h"
#include "nest/NestTimings.h"
#include "shell/AppContext.h"

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

namespace yemaro {

class EntryPayment;
class NestWallet;
class RpcSelection;

// Asks the game contract which of a nest's stored payment hashes are spent and keeps only
// the others, behind a progress dialog.
class APP_EXPORT HashVerification : public QObject
{
    Q_OBJECT
public:
    HashVerification(AppServices services, RpcSelection *rpc, NestWallet *wallet, EntryPayment *payment,
                     NestTimings timings, QObject *parent = nullptr);

    // Recovers the nest's pending payments first, then checks each well-formed hash (one call,
    // bounded in time); malformed ones leave without a call, unverifiable ones are kept. What
    // leaves the list goes to the archive. Writes the whole map afterwards. Failures are
    // reported here and never thrown.
    QCoro::Task<> verify(int nido);

private:
    AppServices m_services;
    QPointer<RpcSelection> m_rpc;
    QPointer<NestWallet> m_wallet;
    QPointer<EntryPayment> m_payment;
    NestTimings m_timings;
};

} // namespace yemaro
