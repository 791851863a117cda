#pragma once

#include "eth/ChainHead.h"

#include <chrono>

namespace yemaro {

// Every duration of the nest screen in one place, so tests can shorten them; the defaults
// are the program's own.
struct NestTimings
{
    std::chrono::milliseconds balanceRefresh{60'000};
    // How often a log subscription asks the node for new logs.
    std::chrono::milliseconds logPoll{2'000};
    // How long a copied recovery phrase or private key stays on the clipboard.
    std::chrono::milliseconds secretOnClipboard{30'000};

    // The payment: the pause between opening the event subscription and sending, how long
    // the payment hash may take after the send, the pause after a hash that came before its
    // receipt, and the receipt requests of that late wait.
    std::chrono::milliseconds beforeSend{3'000};
    std::chrono::milliseconds eventWait{30'000};
    std::chrono::milliseconds afterEvent{1'000};
    std::chrono::milliseconds receiptPoll{5'000};
    // Once sent, the payment's own receipt (which carries its hash) is asked for at the
    // chain's block rhythm.
    std::chrono::milliseconds paymentReceiptPoll{eth::kBlockTime};
    // A node that never gives the receipt ends the payment after this long; the paid hash is
    // stored by then.
    std::chrono::milliseconds receiptWaitLimit{10 * 60'000};

    // After a payment whose outcome was unknown: how far apart its settlement is tried again,
    // and how often.
    std::chrono::milliseconds unknownOutcomeRecheck{15'000};
    int unknownOutcomeRechecks = 8;

    // The look at the contract's record when the screen opens is tried again this far apart,
    // this often, while it fails or leaves a sent payment unsettled (not final yet).
    std::chrono::milliseconds reconcileRetry{10'000};
    int reconcileTries = 6;

    // The verification: the limit of each hash's check and the pause after all of them.
    std::chrono::milliseconds hashCheckLimit{3'000};
    std::chrono::milliseconds verificationPause{3'000};
};

} // namespace yemaro
