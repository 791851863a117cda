#pragma once

#include "AppExport.h"

#include <QString>

#include <exception>
#include <stdexcept>

namespace yemaro::payment {

// A failure the payment raises itself, carrying the player's message as its text; it is
// shown unchanged, without classification.
class PaymentError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The receipt of a sent payment did not come within the receipt wait's limit.
class ReceiptWaitExpired : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A send whose reply left open whether the node took the transaction, and whose look-up
// found nothing: it may still be mined, so the player must not pay again yet.
class SendUnsettled : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A payment that may have gone through and may not: it was handed to a node, and neither its
// receipt nor the contract's index has told yet. The player is told to wait, not to pay again;
// the next payment settles it first.
class OutcomeUnknown : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Where in the payment a failure happened. The send phase (gas price, estimate, nonce,
// signing, the raw send) is classified in two stages, everything else in the second only.
// A time-out tells the player that the transaction was sent only once the raw send began.
enum class PaymentStage { BeforeSend, Send, RawSend, AfterSend };

// The message shown to the player for a failure of the payment.
APP_EXPORT QString paymentFailureMessage(const std::exception &failure, PaymentStage stage);
APP_EXPORT QString paymentFailureMessage(std::exception_ptr failure, PaymentStage stage);

// What the payment information tells the player to expect of a payment still on its way.
APP_EXPORT QString stillInProgressMessage();

// The general message, for failures that match no phrase.
APP_EXPORT QString generalPaymentFailureMessage();

} // namespace yemaro::payment
