/*
 * Sorts a nest's stored payment hashes into unspent, spent and malformed by asking the game
 * contract, then leaves the unspent ones in the wallet's list. A run first has EntryPayment settle
 * pending payments, so hashes recovered there are checked too, then asks ReadQuorum about each
 * hash at one pinned block. Results gather in local lists, and the nest's list is replaced only
 * after the last answer. The object can be deleted during a wait, so the coroutine tests a
 * QPointer to itself before going on.
 */
#include "nest/HashVerification.h"

#include "chain/GameContract.h"
#include "chain/ReadQuorum.h"
#include "chain/RpcSelection.h"
#include "nest/EntryPayment.h"
#include "nest/TimeLimit.h"
#include "shell/Dialogs.h"
#include "shell/MessageBar.h"
#include "wallet/NestWallet.h"
#include "wallet/PaymentHash.h"

#include <QCoroTimer>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcVerification, "yemaro.verification")

namespace yemaro {

HashVerification::HashVerification(AppServices services, RpcSelection *rpc, NestWallet *wallet, EntryPayment *payment,
                                   NestTimings timings, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_rpc(rpc), m_wallet(wallet), m_payment(payment),
      m_timings(timings)
{
}

QCoro::Task<> HashVerification::verify(int nido)
{
    QPointer self(this);
    if (!m_wallet || m_wallet->record().publicAddress.isEmpty())
        co_return;
    // The handle is a local of the coroutine, so it is released on each way out, early co_return
    // included.
    std::unique_ptr<ProgressHandle> progress;
    if (m_services.dialogs)
        progress = m_services.dialogs->progress(tr("Verificando si hay un Hash no usado disponible..."),
                                                tr("⏳ Verificando Hash"));
    try {
        co_await m_payment->settlePendingPayments(nido);
        if (!self)
            co_return;
        const QStringList stored = m_wallet->hashesOf(nido);
        if (stored.isEmpty())
            co_return;

        const eth::ContractHandle game = game::loadContract();
        game.function(u"hashesUsados");   // an ABI without it fails the run before any call
        QStringList survivors;
        // What leaves the live list goes to the archive: one node's word costs no record.
        QStringList spentHashes;
        QStringList malformed;
        // Every hash is asked at one finalized block the nodes agree on; without one, no
        // hash is taken as spent.
        std::optional<PinnedBlock> pin;
        QPointer<ReadQuorum> quorum = m_rpc ? m_rpc->readQuorum() : nullptr;
        for (const QString &text : stored) {
            const QString trimmed = text.trimmed();
            if (!payment::isPaymentHash(trimmed)) {
                // The three lists hold the text as stored, not the trimmed copy, so entries are
                // archived or kept in the form the wallet gave them.
                malformed.append(text);
                continue;
            }
            QList<eth::AbiValue> arguments;
            arguments.append(eth::AbiValue::fromFixedBytes(payment::hexToBytes(trimmed)));
            bool spent = false;
            try {
                if (!quorum || !m_rpc || !m_rpc->ethClient())
                    throw std::runtime_error("no hay un nodo RPC en uso");
                if (!pin) {
                    // Pinned for the first well-formed hash and reused for the rest; a failed try
                    // leaves pin empty, so the next hash tries again. With the default limits,
                    // three hashes take at most 3 s for the pin, 3 × 3 s for the calls and 3 s of
                    // pause: 15 s, besides settling and archiving.
                    pin = co_await withinTime(quorum->pinFinalized(), m_timings.hashCheckLimit);
                    if (!self || !quorum)
                        co_return;
                    if (!pin)
                        throw std::runtime_error("no finalized block agreed in time");
                }
                const auto outputs = co_await withinTime(
                    quorum->call(game, QStringLiteral("hashesUsados"), arguments, *pin), m_timings.hashCheckLimit);
                // Only a first output that is a Bool and true counts as spent. A timeout or an
                // empty output list gives false, so the hash joins the survivors.
                spent = outputs && !outputs->isEmpty() && outputs->first().kind() == eth::AbiValue::Kind::Bool
                        && outputs->first().toBool();
            } catch (const std::exception &error) {
                // A hash that cannot be verified counts as not yet spent.
                qCDebug(lcVerification) << "hashesUsados failed:" << error.what();
            }
            if (!self)
                co_return;
            if (spent)
                spentHashes.append(text);
            else
                survivors.append(text);
        }
        co_await QCoro::sleepFor(m_timings.verificationPause);
        if (!self)
            co_return;
        // Archiving comes before the list is replaced: if it throws, the setHashesOf that drops
        // these hashes is not reached.
        co_await m_wallet->archivePaymentHashes(nido, spentHashes, wallet::archiveReason::spent());
        if (!self)
            co_return;
        co_await m_wallet->archivePaymentHashes(nido, malformed, wallet::archiveReason::malformed());
        if (!self)
            co_return;
        m_wallet->setHashesOf(nido, survivors);
        co_await m_wallet->storePaymentHashes();
    } catch (const std::exception &error) {
        qCDebug(lcVerification).noquote() << QStringLiteral("❌ Error verificando Hashes del Nido: ") + QString::fromUtf8(error.what());
        if (self && m_services.messageBar)
            m_services.messageBar->show(tr("⚠️ No se pudo verificar el Hash con la Blockchain. El RPC puede "
                                           "estar ocupado. Intenta nuevamente."));
    }
}

} // namespace yemaro
