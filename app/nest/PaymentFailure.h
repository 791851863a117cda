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

// Where in the payment a failure happened: the send phase (gas price, estimate, nonce,
// signing, sending) is classified in two stages, everything else in the second only.
enum class PaymentStage { Other, Send };

// The message shown to the player for a failure of the payment.
APP_EXPORT QString paymentFailureMessage(const std::exception &failure, PaymentStage stage);
APP_EXPORT QString paymentFailureMessage(std::exception_ptr failure, PaymentStage stage);

// The general message, for failures that match no phrase.
APP_EXPORT QString generalPaymentFailureMessage();

} // namespace yemaro::payment
