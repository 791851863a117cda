#pragma once

#include <QByteArray>
#include <QMap>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <chrono>
#include <random>

// Where a run of the program is killed, and where a kill turned out to land. A payment, an
// entry, a refund and a withdrawal mark their steps on the debug log ("payment step: …",
// "entry step: …", "refund step: …", "withdrawal step: …"); each window
// opens at one of those marks, and a kill lands a seeded delay after it, within the time the
// window usually lasts on this machine. The same seed gives the same windows again, and the
// same draws of the delays within them.
namespace e2e {

enum class KillWindow {
    BeforeSend,         // signing, the pending record and the send not yet made
    SendToReceipt,      // the transaction sent or on its way, its hash not yet read back
    ReceiptToKeychain,  // the hash known from the receipt, not yet written to the key chain
    BasketEntry,        // the basket entry under way, from its send to its number
    // The same two moments of a hash's refund from "Mis sorteos", and of the withdrawal of
    // the pending balance ("Retirar").
    RefundBeforeSend,
    RefundSendToReceipt,
    WithdrawalBeforeSend,
    WithdrawalSendToReceipt,
};

class KillPlan
{
public:
    inline static const QList<KillWindow> windows{KillWindow::BeforeSend,          KillWindow::SendToReceipt,
                                                   KillWindow::ReceiptToKeychain,   KillWindow::BasketEntry,
                                                   KillWindow::RefundBeforeSend,    KillWindow::RefundSendToReceipt,
                                                   KillWindow::WithdrawalBeforeSend, KillWindow::WithdrawalSendToReceipt};

    explicit KillPlan(quint32 seed);

    // The window of the n-th kill (from 0): each window once in a seeded order, then again
    // in a new order, so that a few kills already meet different windows.
    KillWindow window(int n);
    // A fresh delay after the window's mark, within the window's usual length.
    std::chrono::milliseconds delay(KillWindow window);
    // The step marks a run passed and when (milliseconds from any start): each window seen
    // from its opening to its closing mark makes its usual length, so that the delays follow
    // how fast this machine runs the program now.
    void observe(const QList<QPair<QString, qint64>> &marks);
    std::chrono::milliseconds usualLength(KillWindow window) const;

    // The debug-log mark that opens the window.
    static QByteArray openingMark(KillWindow window);
    // A short name for the figures ("send-to-receipt").
    static QString name(KillWindow window);
    // Where a killed run's debug log stopped: the window of its last step mark, "after the
    // payment" between a stored hash and the entry, "after the refund" or "after the
    // withdrawal" once its receipt was seen, "elsewhere" before any mark or after the entry's
    // number.
    static QString landedIn(const QByteArray &log);
    // Every name landedIn() gives, the windows' first.
    static QStringList landings();

private:
    std::mt19937 m_random;
    QList<KillWindow> m_order;
    QMap<KillWindow, QList<qint64>> m_lengths;
};

} // namespace e2e
