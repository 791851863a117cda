#pragma once

#include "AppExport.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QCoro/QCoroTask>

#include <memory>

namespace yemaro::chains {

// One signer at a time per account, across the payment, the basket entry, the withdrawal and
// the refund: each reads the account's next nonce from the node's pending count, so two that
// read it before either has sent would sign the same nonce, and one of the two would never be
// mined (or would replace the other). A flow holds the account from reading the nonce until
// its send has been answered; a second one waits for it.
class APP_EXPORT AccountSigningLock : public QObject
{
    Q_OBJECT
public:
    // Frees the account when the last copy goes.
    using Hold = std::shared_ptr<void>;

    // Waits while another flow holds this account, then holds it.
    static QCoro::Task<Hold> acquire(QString address);
    static bool isHeld(const QString &address);
    // Flows waiting for this account to be let go.
    static int waiting(const QString &address);

Q_SIGNALS:
    void released(const QString &address);

private:
    static AccountSigningLock &instance();
    QSet<QString> m_held;
    QHash<QString, int> m_waiting;
};

} // namespace yemaro::chains
