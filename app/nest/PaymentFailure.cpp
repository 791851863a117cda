/*
 * Turns an exception raised during a payment, together with the stage it happened in, into the one
 * message the player sees. The tests run from the most certain to the vaguest: the program's own
 * exception types first, then phrases in the node's text and the kind of chain error, and the
 * general message last. The first match wins, so the order of the tests is part of the behaviour.
 * Every message is translated when it is asked for, in the language then in use.
 */
#include "nest/PaymentFailure.h"

#include "chain/ExpectedChain.h"
#include "chain/NetworkFee.h"
#include "eth/ChainError.h"

#include <QCoreApplication>

namespace yemaro::payment {

namespace {

bool containsAny(const QString &text, std::initializer_list<const char16_t *> phrases)
{
    for (const char16_t *phrase : phrases) {
        if (text.contains(QStringView(phrase), Qt::CaseSensitive))
            return true;
    }
    return false;
}

// Accepts null, which is what the cast yields for a failure that is not a chain error.
bool isSocketFailure(const eth::ChainError *chain)
{
    return chain && chain->kind() == eth::ChainError::Kind::Socket;
}

// Node and transport failures of the send itself that say nothing useful to the player
// beyond "it did not go through".
bool sendFailsAtOnce(const QString &text, const eth::ChainError *chain)
{
    if (containsAny(text, {u"insufficient funds", u"is not available", u"Too many requests", u"rate limit"}))
        return true;
    if (!chain)
        return false;
    using K = eth::ChainError::Kind;
    return chain->kind() == K::NotJson || chain->kind() == K::ClosedBeforeHeaders || chain->kind() == K::Socket;
}

} // namespace

// Besides being the last resort, this is the answer to send failures that sendFailsAtOnce
// recognises.
QString generalPaymentFailureMessage()
{
    return QCoreApplication::translate("PaymentFailure",
                                       "⚠️ No se pudo completar el pago. Verifica que tengas suficiente BNB para cubrir "
                                       "el monto de entrada y el gas de la transacción. Si tienes fondos suficientes, "
                                       "intenta nuevamente o cambia de RPC.");
}

QString stillInProgressMessage()
{
    return QCoreApplication::translate("PaymentFailure", "Sigue en proceso, revísalo en un momento...");
}

QString paymentFailureMessage(const std::exception &failure, PaymentStage stage)
{
    // Tested first so that the exception's own text is not shown: the player gets the advice to
    // wait instead.
    if (dynamic_cast<const OutcomeUnknown *>(&failure))
        return stillInProgressMessage();
    // The program's own refusals already carry the player's message, in the language in use.
    // The phrases matched below are the node's own, never translated; only what is shown is.
    if (dynamic_cast<const PaymentError *>(&failure) || dynamic_cast<const fees::FeeRefused *>(&failure)
        || dynamic_cast<const chains::WrongChain *>(&failure))
        return QString::fromUtf8(failure.what());
    const QString text = QString::fromUtf8(failure.what());
    // Null for other exception types; those can still match by their text.
    const auto *chain = dynamic_cast<const eth::ChainError *>(&failure);

    const bool sendPhase = stage == PaymentStage::Send || stage == PaymentStage::RawSend;
    // The same text can give different messages by stage. "insufficient funds" ends here during
    // Send or RawSend, but before the send it reaches the next test and names the missing balance.
    // "insufficient balance" is not in the first list, so it gets that message in every stage.
    if (sendPhase && sendFailsAtOnce(text, chain))
        return generalPaymentFailureMessage();

    if (containsAny(text, {u"insufficient funds", u"insufficient balance"}))
        return QCoreApplication::translate("PaymentFailure", "⛽ BNB insuficiente para completar la transacción. "
                                                             "Necesitas cubrir el pago de entrada y el gas.");
    // A text such as "rate limit exceeded" arrives here only outside the send phase; within it,
    // "rate limit" has already matched above.
    if (containsAny(text, {u"-32005", u"limit exceeded"}))
        return QCoreApplication::translate("PaymentFailure",
                                           "⚠️ No se pudo consultar la blockchain. El RPC seleccionado rechazó la "
                                           "consulta por exceder su límite. Cambia de RPC e inténtalo nuevamente.");
    if (isSocketFailure(chain) || containsAny(text, {u"Connection reset by peer"}))
        return QCoreApplication::translate("PaymentFailure", "⚠️ Verifica que hayas colocado el RPC de forma correcta.");
    // Send is left out on purpose of the test: a time-out while estimating or signing falls to the
    // general message, whereas one in RawSend warns against paying again, because the node may
    // hold the transaction.
    const bool sent = stage == PaymentStage::RawSend || stage == PaymentStage::AfterSend;
    const bool timedOut = chain && chain->kind() == eth::ChainError::Kind::Timeout;
    if ((sent && timedOut) || dynamic_cast<const ReceiptWaitExpired *>(&failure)
        || dynamic_cast<const SendUnsettled *>(&failure))
        return QCoreApplication::translate("PaymentFailure",
                                           "La transacción fue enviada, pero todavía no pudo confirmarse en la "
                                           "aplicación.\n\n⚠️ No vuelvas a pagar por ahora. Espera unos momentos y "
                                           "revisa nuevamente.");
    return generalPaymentFailureMessage();
}

// For callers that kept the exception to handle it later. Rethrowing restores its dynamic type, on
// which the casts in the other overload depend. The pointer must not be null, which
// rethrow_exception does not allow. Anything not derived from std::exception gets the general
// message.
QString paymentFailureMessage(std::exception_ptr failure, PaymentStage stage)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &error) {
        return paymentFailureMessage(error, stage);
    } catch (...) {
        return generalPaymentFailureMessage();
    }
}

} // namespace yemaro::payment
