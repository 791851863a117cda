// The local history cache: what one read stored comes back after the program starts again,
// and a file that is broken, of another layout or of another wallet is rebuilt, never fatal.

#include "history/HistoryCache.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using yemaro::HistoryCache;
using namespace yemaro::history;

namespace {

const QString kGame = QStringLiteral("0x5fbdb2315678afecb367f032d93f642f64180aa3");
const QString kYo = QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8");

Entrada entrada(quint64 ronda)
{
    Entrada e;
    e.ronda = ronda;
    e.nido = 2;
    e.canasta = 5;
    e.numero = 300 + ronda;
    e.bloque = 1000 + ronda;
    e.tx = QStringLiteral("0xentrada%1").arg(ronda);
    e.tiempo = 1'700'000'000 + qint64(ronda);
    return e;
}

Suceso suceso(quint64 ronda)
{
    Suceso s;
    s.tipo = Suceso::Tipo::Reembolsado;
    s.ronda = ronda;
    s.nido = 2;
    s.canasta = 5;
    s.direccion = kYo;
    s.valor = eth::Uint256(10'000'000'000'000'000ULL) * 1000;   // above 64 bits in wei
    s.bloque = 2000 + ronda;
    s.tx = QStringLiteral("0xsuceso%1").arg(ronda);
    s.indice = 4;
    return s;
}

// Changes the stored file with SQL, as another program or an older version would have left it.
void alterar(const QString &path, const QString &sql)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("alterar"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY2(q.exec(sql), qPrintable(sql));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("alterar"));
}

} // namespace

class TestHistoryCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatWasReadComesBackAfterARestart()
    {
        QTemporaryDir dir;
        {
            HistoryCache cache(dir.path(), 56, kGame, kYo);
            QVERIFY(cache.open());
            QVERIFY(!cache.rebuilt());
            QCOMPARE(cache.lastBlock(), std::nullopt);
            QVERIFY(cache.guardar({entrada(1), entrada(2)}, {suceso(1)}, 5000));
            QVERIFY(cache.guardar({entrada(3)}, {}, 6000));
            QVERIFY(cache.marcarVerificada(1));
        }
        HistoryCache cache(dir.path(), 56, kGame.toUpper().replace("0X", "0x"), kYo);
        QVERIFY(cache.open());
        QVERIFY(!cache.rebuilt());
        QCOMPARE(cache.lastBlock(), std::optional<quint64>(6000));
        QCOMPARE(cache.entradas(), (QList<Entrada>{entrada(1), entrada(2), entrada(3)}));
        QCOMPARE(cache.sucesos(), QList<Suceso>{suceso(1)});
        QCOMPARE(cache.rondasVerificadas(), QSet<quint64>{1});
    }

    void eachChainContractAndWalletHasItsOwnFile()
    {
        QTemporaryDir dir;
        HistoryCache mainnet(dir.path(), 56, kGame, kYo);
        QVERIFY(mainnet.open());
        QVERIFY(mainnet.guardar({entrada(1)}, {}, 10));
        HistoryCache testnet(dir.path(), 97, kGame, kYo);
        QVERIFY(testnet.open());
        QVERIFY(testnet.filePath() != mainnet.filePath());
        QCOMPARE(testnet.lastBlock(), std::nullopt);
        QVERIFY(testnet.entradas().isEmpty());
    }

    void aBrokenFileIsRebuilt_data()
    {
        QTest::addColumn<QByteArray>("contenido");
        QTest::addColumn<QString>("sql");
        QTest::newRow("not a database") << QByteArray("esto no es una base de datos, solo texto suelto\n").repeated(40) << QString();
        QTest::newRow("a truncated database") << QByteArray("SQLite format 3\0", 16) + QByteArray(200, '\xff') << QString();
        QTest::newRow("another layout") << QByteArray() << QStringLiteral("UPDATE meta SET valor = '0' WHERE clave = 'formato'");
        QTest::newRow("another wallet's file") << QByteArray()
                                               << QStringLiteral("UPDATE meta SET valor = '0x0000000000000000000000000000000000000001' WHERE clave = 'jugador'");
        QTest::newRow("a last block that is not a number") << QByteArray()
                                                           << QStringLiteral("UPDATE meta SET valor = 'x' WHERE clave = 'ultimoBloque'");
        // Its last block would skip the results it lost.
        QTest::newRow("a table missing") << QByteArray() << QStringLiteral("DROP TABLE sucesos");
    }
    void aBrokenFileIsRebuilt()
    {
        QFETCH(QByteArray, contenido);
        QFETCH(QString, sql);
        QTemporaryDir dir;
        QString path;
        {
            HistoryCache cache(dir.path(), 56, kGame, kYo);
            QVERIFY(cache.open());
            QVERIFY(cache.guardar({entrada(1)}, {suceso(1)}, 5000));
            path = cache.filePath();
        }
        if (!contenido.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(contenido);
        } else {
            alterar(path, sql);
        }

        HistoryCache cache(dir.path(), 56, kGame, kYo);
        QVERIFY(cache.open());
        QVERIFY(cache.rebuilt());
        QCOMPARE(cache.lastBlock(), std::nullopt);
        QVERIFY(cache.entradas().isEmpty());
        // And it works as a new one.
        QVERIFY(cache.guardar({entrada(2)}, {}, 7000));
        QCOMPARE(cache.lastBlock(), std::optional<quint64>(7000));
    }

    void anUnwritableFolderLeavesNoCacheAndNoFailure()
    {
        HistoryCache cache(QStringLiteral("/proc/no-such-folder"), 56, kGame, kYo);
        QVERIFY(!cache.open());
        QVERIFY(!cache.guardar({entrada(1)}, {}, 5));
        QVERIFY(cache.entradas().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHistoryCache)
#include "tst_history_cache.moc"
