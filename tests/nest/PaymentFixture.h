#pragma once

#include "NestFixture.h"

#include "AnvilNode.h"
#include "chain/RpcEndpoints.h"
#include "nest/PaymentFailure.h"
#include "wallet/PendingPayment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

using namespace std::chrono_literals;

// The key chain of the nest fixture, with writes of chosen keys failing as a locked or
// full key chain fails them.
class KeyFailingStore final : public platform::SecureStore
{
public:
    explicit KeyFailingStore(platform::MemorySecureStore &inner) : m_inner(inner) {}
    QSet<QString> failingWrites;
    // Keys whose next writes fail, this many of them; the writes after go through.
    QHash<QString, int> failingNextWrites;
    QSet<QString> failingRemoves;
    QStringList writes;   // keys in the order they were written

    QCoro::Task<std::optional<QString>> read(QString key) override { return m_inner.read(key); }
    QCoro::Task<> write(QString key, QString value) override
    {
        writes.append(key);
        const bool failsNext = failingNextWrites.value(key) > 0;
        if (failsNext)
            --failingNextWrites[key];
        if (failingWrites.contains(key) || failsNext) {
            co_await m_inner.read(key);   // answers later, like the real one
            throw platform::SecureStoreError("No se pudo guardar en el llavero del sistema.");
        }
        co_await m_inner.write(key, value);
    }
    QCoro::Task<> remove(QString key) override
    {
        if (failingRemoves.contains(key)) {
            co_await m_inner.read(key);
            throw platform::SecureStoreError("No se pudo guardar en el llavero del sistema.");
        }
        co_await m_inner.remove(key);
    }

private:
    platform::MemorySecureStore &m_inner;
};

// A nest screen whose player holds a wallet and uses a node of the test's choosing, with
// every wait of the payment and the verification shortened.
struct PaymentFixture : NestFixture
{
    KeyFailingStore keyChain{store};

    PaymentFixture()
    {
        timings.logPoll = 50ms;
        timings.beforeSend = 20ms;
        timings.eventWait = 1500ms;
        timings.afterEvent = 10ms;
        timings.receiptPoll = 50ms;
        timings.paymentReceiptPoll = 50ms;
        timings.receiptWaitLimit = 1500ms;
        timings.hashCheckLimit = 400ms;
        timings.verificationPause = 30ms;
    }

    // The player of these tests: a wallet that holds together as the load checks it.
    static const yemaro::wallet::WalletRecord &player()
    {
        static const yemaro::wallet::WalletRecord record = test::knownWallet();
        return record;
    }

    void storePlayer(QString rpcUrl, const yemaro::wallet::WalletRecord &wallet = player())
    {
        rpcUrl = yemaro::rpc::normalizarRpcUrl(rpcUrl);   // as the stored list keeps it
        test::storeWallet(store, wallet);
        auto &entries = store.entries();
        entries.insert(QStringLiteral("selectedRpcUrl"), rpcUrl);
        entries.insert(QStringLiteral("selectedRpcChainId"), QStringLiteral("56"));
        QStringList list = yemaro::rpc::toStoredList(yemaro::rpc::eliminarRpcDuplicados(yemaro::rpc::builtInRpcList()));
        list.append(yemaro::rpc::toStoredText({rpcUrl, QStringLiteral("56")}));
        preferences.setStringList(QStringLiteral("rpcList"), list);
    }

    yemaro::AppServices services()
    {
        yemaro::AppServices s = NestFixture::services();
        s.secureStore = &keyChain;
        return s;
    }

    // A started state whose wallet and endpoint are in place.
    std::unique_ptr<yemaro::NidoScreenState> open()
    {
        auto state = std::make_unique<yemaro::NidoScreenState>(services(), timings);
        state->start();
        if (!QTest::qWaitFor([&] { return !state->isLoadingWallet() && state->ethClient(); }, 10000))
            qWarning("the wallet load or the endpoint resolution did not finish");
        return state;
    }

    QStringList storedHashes(int nido)
    {
        const auto parsed = yemaro::wallet::parsePaymentHashes(store.entries().value(QStringLiteral("paymentHashes"), QStringLiteral("{}")));
        for (const auto &[nest, list] : parsed.value_or(yemaro::wallet::PaymentHashes{})) {
            if (nest == nido)
                return list;
        }
        return {};
    }

    QStringList pendingTransactions()
    {
        const auto parsed = yemaro::wallet::parsePendingPayments(
            store.entries().value(QStringLiteral("pendingPaymentTransactions"), QStringLiteral("[]")));
        QStringList all;
        for (const auto &payment : parsed.value_or(yemaro::wallet::PendingPayments{}))
            all += payment.transaction;
        return all;
    }

    // An archive key's entries: "paymentHashesArchive" or "pendingPaymentArchive".
    QJsonArray archive(const QString &key)
    {
        return QJsonDocument::fromJson(store.entries().value(key).toUtf8()).array();
    }

    // The values of one field of an archive's entries, with the given reason.
    QStringList archived(const QString &key, const QString &field, const QString &reason)
    {
        QStringList values;
        for (const QJsonValue &entry : archive(key)) {
            if (entry.toObject().value(QStringLiteral("reason")).toString() == reason)
                values.append(entry.toObject().value(field).toString());
        }
        return values;
    }
};

// The outcome of a payment: the hash, or the message the player sees.
struct PaymentOutcome
{
    QString hash;
    QString message;
};

// The payment as the confirmation starts it: the amounts the dialog would state, then the
// payment of exactly those.
inline PaymentOutcome pay(yemaro::NidoScreenState &state, int nido, int timeoutMs = 60'000,
                          yemaro::payment::Reconfirmation reconfirm = {})
{
    try {
        const yemaro::payment::ConfirmedPayment confirmed = test::waitFor(state._cotizarPago(nido), timeoutMs);
        return {test::waitFor(state._pagarEntrada(nido, confirmed, std::move(reconfirm)), timeoutMs), {}};
    } catch (const yemaro::payment::PaymentError &error) {
        return {{}, QString::fromUtf8(error.what())};
    }
}

namespace messages {
inline const QString general = yemaro::payment::generalPaymentFailureMessage();
inline const QString rateLimited = QStringLiteral(
    "⚠️ No se pudo consultar la blockchain. El RPC seleccionado rechazó la consulta por exceder su límite. Cambia de "
    "RPC e inténtalo nuevamente.");
inline const QString wrongRpc = QStringLiteral("⚠️ Verifica que hayas colocado el RPC de forma correcta.");
inline const QString notConfirmed = QStringLiteral(
    "La transacción fue enviada, pero todavía no pudo confirmarse en la aplicación.\n\n⚠️ No vuelvas a pagar por "
    "ahora. Espera unos momentos y revisa nuevamente.");
inline const QString stillInProgress = QStringLiteral("Sigue en proceso, revísalo en un momento...");
inline const QString noFunds = QStringLiteral(
    "⛽ BNB insuficiente para completar la transacción. Necesitas cubrir el pago de entrada y el gas.");
} // namespace messages
