// The game's ABI parsed once per process: a contract handle made from the same text for
// every log decoded costs no parse, texts told apart are never mixed up, and only a bounded
// number of texts is kept.

#include "eth/AbiError.h"
#include "eth/ContractAbi.h"
#include "eth/ContractHandle.h"
#include "eth/Hex.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

namespace {

const QString kGame = QStringLiteral("0xe7f1725e7734ce288f8367e1bb143e90bb3f0512");

QString gameAbi()
{
    QFile file(QStringLiteral(YEMARO_SOURCE_DIR "/assets/contract_abi.json"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// A small ABI of one event, its name telling it from the others.
QString oneEventAbi(int n)
{
    return QStringLiteral(R"([{"type":"event","name":"Evento%1","anonymous":false,"inputs":[)"
                          R"({"name":"ronda","type":"uint256","indexed":true}]}])")
        .arg(n);
}

// GanadorDeclarado(nido, canasta, ganador indexed; numero, ronda): the log the follower
// reads for each round ended.
eth::EventLog winnerLog(const eth::ContractHandle &game, quint64 ronda)
{
    eth::EventLog log;
    log.address = kGame;
    log.topics = {game.event(u"GanadorDeclarado").topic(), eth::toWord(2), eth::toWord(7),
                  QByteArray(12, '\0') + QByteArray(20, '\x42')};
    log.data = eth::toWord(5) + eth::toWord(ronda);
    log.blockNumber = 100 + ronda;
    return log;
}

} // namespace

class TestAbiShared : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void decodingManyLogsParsesTheAbiOnce()
    {
        const QString abi = gameAbi();
        QVERIFY(abi.size() > 20'000);
        const QList<eth::EventLog> logs = [&] {
            const eth::ContractHandle game(kGame, abi);
            QList<eth::EventLog> made;
            for (quint64 ronda = 0; ronda < 30'000; ++ronda)
                made << winnerLog(game, ronda);
            return made;
        }();
        const quint64 before = eth::ContractAbi::parseCount();
        QElapsedTimer clock;
        clock.start();
        quint64 rondas = 0;
        // A handle per log, made from the text, as a reader that keeps none does.
        for (const eth::EventLog &log : logs)
            rondas += eth::ContractHandle(kGame, abi).decodeLog(u"GanadorDeclarado", log).at(4).toUInt64();
        const qint64 elapsed = clock.elapsed();
        qInfo("30 000 logs decoded, a handle each: %lld ms, %llu ABI parses", elapsed,
              qulonglong(eth::ContractAbi::parseCount() - before));
        QCOMPARE(rondas, quint64(30'000) * 29'999 / 2);
        QCOMPARE(eth::ContractAbi::parseCount(), before);
    }

    void eachTextHasItsOwnAbi()
    {
        const eth::ContractHandle first(kGame, oneEventAbi(1));
        const eth::ContractHandle second(kGame, oneEventAbi(2));
        QVERIFY(first.events().size() == 1 && second.events().size() == 1);
        QCOMPARE(first.events().front().name(), QStringLiteral("Evento1"));
        QCOMPARE(second.events().front().name(), QStringLiteral("Evento2"));
        QCOMPARE(eth::ContractHandle(kGame, oneEventAbi(1)).events().front().name(), QStringLiteral("Evento1"));
        // A text that does not parse is refused each time, and never kept.
        QVERIFY_THROWS_EXCEPTION(eth::AbiError, eth::ContractHandle(kGame, u"[{"));
        QVERIFY_THROWS_EXCEPTION(eth::AbiError, eth::ContractHandle(kGame, u"[{"));
        // A parsed ABI serves another address too.
        const eth::ContractHandle elsewhere(u"0x00000000000000000000000000000000000000aa", eth::ContractAbi::of(oneEventAbi(1)));
        QCOMPARE(elsewhere.address(), QStringLiteral("0x00000000000000000000000000000000000000aa"));
        QVERIFY_THROWS_EXCEPTION(eth::AbiError, eth::ContractHandle(kGame, std::shared_ptr<const eth::ContractAbi>()));
    }

    void onlyTheLastTextsAreKept()
    {
        const QString oldest = oneEventAbi(100);
        const auto kept = eth::ContractAbi::of(oldest);
        QCOMPARE(eth::ContractAbi::of(oldest), kept);
        // As many other texts as are kept push it out; asked again, it is parsed again.
        for (int n = 0; n < eth::ContractAbi::kKeptTexts; ++n)
            eth::ContractAbi::of(oneEventAbi(200 + n));
        const quint64 before = eth::ContractAbi::parseCount();
        const auto again = eth::ContractAbi::of(oldest);
        QCOMPARE(eth::ContractAbi::parseCount(), before + 1);
        QVERIFY(again != kept);
        QCOMPARE(again->events().front().name(), QStringLiteral("Evento100"));
    }
};

QTEST_GUILESS_MAIN(TestAbiShared)
#include "tst_eth_abi_shared.moc"
