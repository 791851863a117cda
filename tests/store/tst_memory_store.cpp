// The key chain of the tests outliving nothing it answers: a store destroyed with calls
// waiting fails them, and its entries never reach a caller afterwards.

#include "TaskWait.h"
#include "store/MemorySecureStore.h"

#include <QCoroTask>
#include <QTest>

#include <memory>

using platform::MemorySecureStore;
using platform::SecureStoreError;

namespace {

const QString key = QStringLiteral("clave");
// Long enough for any turn of the event loop; a call that never ends fails the test then.
constexpr int waitMs = 10'000;

} // namespace

class TestMemoryStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void destroyedWithCallsWaiting_data()
    {
        QTest::addColumn<bool>("held");
        QTest::newRow("answering") << false;
        QTest::newRow("answers held") << true;
    }

    void destroyedWithCallsWaiting()
    {
        QFETCH(bool, held);
        auto store = std::make_unique<MemorySecureStore>();
        store->entries().insert(key, QStringLiteral("valor"));
        store->holdAnswers(held);
        QCoro::Task<std::optional<QString>> reading = store->read(key);
        QCoro::Task<> writing = store->write(key, QStringLiteral("otro"));
        QCoro::Task<> removing = store->remove(key);
        store.reset();
        QVERIFY(test::failureOf<SecureStoreError>(std::move(reading), waitMs));
        QVERIFY(test::failureOf<SecureStoreError>(std::move(writing), waitMs));
        QVERIFY(test::failureOf<SecureStoreError>(std::move(removing), waitMs));
    }

    // Letting go of held answers answers every call, in the order they came.
    void releasedAnswersComeInOrder()
    {
        MemorySecureStore store;
        store.entries().insert(key, QStringLiteral("valor"));
        store.holdAnswers(true);
        const QString other = QStringLiteral("otra");
        QCoro::Task<std::optional<QString>> first = store.read(key);
        QCoro::Task<std::optional<QString>> second = store.read(other);
        QTest::qWait(0);
        QVERIFY(store.answeredReads().isEmpty());
        store.holdAnswers(false);
        QCOMPARE(test::waitFor(std::move(first), waitMs), std::optional<QString>(QStringLiteral("valor")));
        QCOMPARE(test::waitFor(std::move(second), waitMs), std::optional<QString>());
        QCOMPARE(store.answeredReads(), (QStringList{key, other}));
    }
};

QTEST_GUILESS_MAIN(TestMemoryStore)
#include "tst_memory_store.moc"
