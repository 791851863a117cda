#include "KillPlan.h"

#include <algorithm>
#include <optional>

using namespace std::chrono_literals;

namespace e2e {

namespace {

struct WindowMarks
{
    KillWindow window;
    const char *name;
    const char *opening;
    const char *closing;
    // How long the window lasted here on the devnet at 0.45 s blocks, until runs show
    // otherwise (see observe()).
    std::chrono::milliseconds measured;
};

const WindowMarks windowMarks[] = {
    {KillWindow::BeforeSend, "before-send", "payment step: signing", "payment step: sending", 45ms},
    {KillWindow::SendToReceipt, "send-to-receipt", "payment step: sending", "payment step: hash known", 470ms},
    {KillWindow::ReceiptToKeychain, "receipt-to-key-chain", "payment step: hash known", "payment step: stored", 12ms},
    {KillWindow::BasketEntry, "basket-entry", "entry step: sending", "entry step: entered", 560ms},
    {KillWindow::RefundBeforeSend, "refund-before-send", "refund step: signing", "refund step: sending", 25ms},
    {KillWindow::RefundSendToReceipt, "refund-send-to-receipt", "refund step: sending", "refund step: receipt seen", 470ms},
    {KillWindow::WithdrawalBeforeSend, "withdrawal-before-send", "withdrawal step: signing", "withdrawal step: sending", 25ms},
    {KillWindow::WithdrawalSendToReceipt, "withdrawal-send-to-receipt", "withdrawal step: sending",
     "withdrawal step: receipt seen", 470ms},
};

// The delay is drawn below this share of the window's usual length, so that a window a
// little shorter than usual still holds most kills.
constexpr double kWithin = 0.8;
// The lengths a window's usual one is the lower quartile of: the latest ones, as the
// machine's load changes during a long run. A key-chain write takes 8 to 30 ms, and a delay
// drawn within the median would put half the kills of that window after it.
constexpr qsizetype kLengthsKept = 9;

const WindowMarks &marksOf(KillWindow window)
{
    return *std::find_if(std::begin(windowMarks), std::end(windowMarks),
                         [window](const WindowMarks &marks) { return marks.window == window; });
}

const char *const afterPayment = "after-payment";
const char *const afterRefund = "after-refund";
const char *const afterWithdrawal = "after-withdrawal";
const char *const elsewhere = "elsewhere";

// Every step mark, and where a log that stops right after it was killed.
struct StepMark
{
    const char *mark;
    const char *landing;
};

const StepMark stepMarks[] = {
    {"payment step: signing", "before-send"},
    {"payment step: sending", "send-to-receipt"},
    {"payment step: sent", "send-to-receipt"},
    {"payment step: hash known", "receipt-to-key-chain"},
    {"payment step: stored", afterPayment},
    {"entry step: signing", "basket-entry"},
    {"entry step: sending", "basket-entry"},
    {"entry step: sent", "basket-entry"},
    {"entry step: entered", elsewhere},
    {"refund step: signing", "refund-before-send"},
    {"refund step: sending", "refund-send-to-receipt"},
    {"refund step: sent", "refund-send-to-receipt"},
    {"refund step: receipt seen", afterRefund},
    {"withdrawal step: signing", "withdrawal-before-send"},
    {"withdrawal step: sending", "withdrawal-send-to-receipt"},
    {"withdrawal step: sent", "withdrawal-send-to-receipt"},
    {"withdrawal step: receipt seen", afterWithdrawal},
};

} // namespace

KillPlan::KillPlan(quint32 seed) : m_random(seed) {}

KillWindow KillPlan::window(int n)
{
    while (m_order.size() <= n) {
        QList<KillWindow> round = windows;
        std::shuffle(round.begin(), round.end(), m_random);
        m_order += round;
    }
    return m_order.at(n);
}

std::chrono::milliseconds KillPlan::delay(KillWindow window)
{
    std::uniform_int_distribution<qint64> within(0, qint64(kWithin * double(usualLength(window).count())));
    return std::chrono::milliseconds(within(m_random));
}

std::chrono::milliseconds KillPlan::usualLength(KillWindow window) const
{
    QList<qint64> lengths = m_lengths.value(window);
    if (lengths.isEmpty())
        return marksOf(window).measured;
    std::sort(lengths.begin(), lengths.end());
    return std::chrono::milliseconds(lengths.at(lengths.size() / 4));
}

void KillPlan::observe(const QList<QPair<QString, qint64>> &marks)
{
    for (const WindowMarks &window : windowMarks) {
        std::optional<qint64> opened;
        for (const auto &[mark, atMs] : marks) {
            if (!opened && mark.startsWith(QLatin1String(window.opening))) {
                opened = atMs;
            } else if (opened && mark.startsWith(QLatin1String(window.closing))) {
                QList<qint64> &lengths = m_lengths[window.window];
                lengths.append(atMs - *opened);
                if (lengths.size() > kLengthsKept)
                    lengths.removeFirst();
                break;
            }
        }
    }
}

QByteArray KillPlan::openingMark(KillWindow window)
{
    return QByteArray(marksOf(window).opening);
}

QString KillPlan::name(KillWindow window)
{
    return QString::fromLatin1(marksOf(window).name);
}

QStringList KillPlan::landings()
{
    QStringList names;
    for (const WindowMarks &window : windowMarks)
        names << QString::fromLatin1(window.name);
    return names << QString::fromLatin1(afterPayment) << QString::fromLatin1(afterRefund)
                 << QString::fromLatin1(afterWithdrawal) << QString::fromLatin1(elsewhere);
}

QString KillPlan::landedIn(const QByteArray &log)
{
    QString landing = QString::fromLatin1(elsewhere);
    qsizetype last = -1;
    for (const StepMark &step : stepMarks) {
        const qsizetype at = log.lastIndexOf(step.mark);
        if (at > last) {
            last = at;
            landing = QString::fromLatin1(step.landing);
        }
    }
    return landing;
}

} // namespace e2e
