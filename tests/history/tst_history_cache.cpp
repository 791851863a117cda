// The local history cache: what one read stored comes back after the program starts again;
// the file and its folder are the user's alone; a file that is broken, fails SQLite's quick
// check, is of another layout or of another wallet is moved aside and rebuilt, never fatal;
// and a file another connection holds locked is left as it is.

#include "history/HistoryCache.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using yemaro::HistoryCache;
using namespace yemaro::history;

namespace {

const QString kGame = QStringLiteral("0x5fbdb2315678afecb367f032d93f642f64180aa3");
const QString kYo = QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8");
const QString kOtro = QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc");

RondaDelJugador ronda(quint64 posicion, bool conEstado = true)
{
    RondaDelJugador r;
    r.posicion = posicion;
    r.entrada.ronda = 40 + posicion;
    r.entrada.numero = 300 + posicion;
    r.entrada.bloque = 1000 + posicion;
    r.entrada.tiempo = 1'700'000'000 + qint64(posicion);
    if (conEstado) {
        EstadoRonda e;
        e.nido = 2;
        e.canasta = 5;
        e.jugadores = 10;
        e.sorteada = true;
        e.estado = EstadoContrato::Pagada;
        e.precio = eth::Uint256(10'000'000'000'000'000ULL) * 1000;   // above 64 bits in wei
        e.bloqueSolicitud = 1000 + posicion;
        e.ganador = kOtro;
        e.numeroGanador = 55;
        r.entrada.nido = 2;
        r.entrada.canasta = 5;
        r.estado = e;
        r.final = true;
    }
    return r;
}

HashPagado hash(quint64 posicion, EstadoHash estado)
{
    return {posicion, QStringLiteral("0x%1").arg(posicion + 1, 64, 16, QLatin1Char('0')), 2,
            eth::Uint256(20'000'000'000'000'000ULL), estado};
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

QString guardado(const QString &folder)
{
    HistoryCache cache(folder, 56, kGame, kYo);
    if (!cache.open() || !cache.guardarRondas({ronda(0), ronda(1)}) || !cache.guardarHashes({hash(0, EstadoHash::Usado)}))
        return {};
    return cache.filePath();
}

constexpr QFileDevice::Permissions kSoloDueno = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
constexpr QFileDevice::Permissions kTodos = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
    | QFileDevice::ReadOther;

// The permission bits as the file system holds them (Qt adds the user's own for ReadUser).
QFileDevice::Permissions bits(const QString &path)
{
    return QFileInfo(path).permissions()
        & (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
           | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther
           | QFileDevice::ExeOther);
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
            QVERIFY(cache.rondas().isEmpty());
            QVERIFY(cache.guardarRondas({ronda(0), ronda(1, false)}));
            QVERIFY(cache.guardarHashes({hash(0, EstadoHash::Usado), hash(1, EstadoHash::SinUsar)}));
            // A later read replaces what it read again.
            QVERIFY(cache.guardarHashes({hash(1, EstadoHash::Reembolsado)}));
        }
        HistoryCache cache(dir.path(), 56, kGame.toUpper().replace("0X", "0x"), kYo);
        QVERIFY(cache.open());
        QVERIFY(!cache.rebuilt());
        QCOMPARE(cache.rondas(), (QList<RondaDelJugador>{ronda(0), ronda(1, false)}));
        QCOMPARE(cache.hashes(), (QList<HashPagado>{hash(0, EstadoHash::Usado), hash(1, EstadoHash::Reembolsado)}));
    }

    void eachChainContractAndWalletHasItsOwnFile()
    {
        QTemporaryDir dir;
        HistoryCache mainnet(dir.path(), 56, kGame, kYo);
        QVERIFY(mainnet.open());
        QVERIFY(mainnet.guardarRondas({ronda(0)}));
        HistoryCache testnet(dir.path(), 97, kGame, kYo);
        QVERIFY(testnet.open());
        QVERIFY(testnet.filePath() != mainnet.filePath());
        QVERIFY(testnet.rondas().isEmpty());
    }

    // On a shared machine what a wallet played is nobody else's business: a new file and
    // its folder, and those an older version left open to all.
    void theFileAndItsFolderAreTheUsersAlone()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("datos"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, kTodos | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
        const QString path = guardado(folder);
        QVERIFY(!path.isEmpty());
        QCOMPARE(bits(path), kSoloDueno);
        QCOMPARE(bits(folder), kSoloDueno | QFileDevice::ExeOwner);

        // Left readable by all, with a journal beside it.
        QVERIFY(QFile::setPermissions(path, kTodos));
        QVERIFY(QFile::setPermissions(folder, kTodos | QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
        {
            QFile journal(path + QStringLiteral("-journal"));
            QVERIFY(journal.open(QIODevice::WriteOnly));
        }
        QVERIFY(QFile::setPermissions(path + QStringLiteral("-journal"), kTodos));
        HistoryCache cache(folder, 56, kGame, kYo);
        QVERIFY(cache.open());
        QCOMPARE(cache.rondas().size(), 2);
        QCOMPARE(bits(path), kSoloDueno);
        QCOMPARE(bits(folder), kSoloDueno | QFileDevice::ExeOwner);
        if (QFileInfo::exists(path + QStringLiteral("-journal")))
            QCOMPARE(bits(path + QStringLiteral("-journal")), kSoloDueno);
        // The journal SQLite writes itself takes the file's.
        QVERIFY(cache.guardarRondas({ronda(2)}));
        if (QFileInfo::exists(path + QStringLiteral("-journal")))
            QCOMPARE(bits(path + QStringLiteral("-journal")), kSoloDueno);
    }

    void aBrokenFileIsMovedAsideAndRebuilt_data()
    {
        QTest::addColumn<QByteArray>("contenido");
        QTest::addColumn<QString>("sql");
        QTest::newRow("not a database") << QByteArray("esto no es una base de datos, solo texto suelto\n").repeated(40) << QString();
        QTest::newRow("a truncated database") << QByteArray("SQLite format 3\0", 16) + QByteArray(200, '\xff') << QString();
        // The header reads well; a table's pages do not: only the quick check finds it.
        QTest::newRow("a damaged page") << QByteArray("damaged") << QString();
        QTest::newRow("another layout") << QByteArray() << QStringLiteral("UPDATE meta SET valor = '1' WHERE clave = 'formato'");
        QTest::newRow("another wallet's file") << QByteArray()
                                               << QStringLiteral("UPDATE meta SET valor = '0x0000000000000000000000000000000000000001' WHERE clave = 'jugador'");
        QTest::newRow("a table missing") << QByteArray() << QStringLiteral("DROP TABLE hashes");
    }
    void aBrokenFileIsMovedAsideAndRebuilt()
    {
        QFETCH(QByteArray, contenido);
        QFETCH(QString, sql);
        QTemporaryDir dir;
        const QString path = guardado(dir.path());
        QVERIFY(!path.isEmpty());
        if (contenido == "damaged") {
            // Many rows over many pages, then the last pages overwritten.
            {
                HistoryCache cache(dir.path(), 56, kGame, kYo);
                QVERIFY(cache.open());
                QList<HashPagado> muchos;
                for (quint64 i = 0; i < 2000; ++i)
                    muchos << hash(i, EstadoHash::Usado);
                QVERIFY(cache.guardarHashes(muchos));
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 size = file.size();
            QVERIFY(size > 16 * 4096);
            file.seek(size - 8 * 4096);
            file.write(QByteArray(4 * 4096, '\x5a'));
        } else if (!contenido.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(contenido);
        } else {
            alterar(path, sql);
        }
        QByteArray antes;
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            antes = file.readAll();
        }

        HistoryCache cache(dir.path(), 56, kGame, kYo);
        QVERIFY(cache.open());
        QVERIFY(cache.rebuilt());
        QVERIFY(cache.rondas().isEmpty());
        QVERIFY(cache.hashes().isEmpty());
        // Moved aside as it was, not trusted and not lost.
        QFile aparte(cache.brokenPath());
        QVERIFY(aparte.open(QIODevice::ReadOnly));
        QCOMPARE(aparte.readAll(), antes);
        // And the new one works.
        QVERIFY(cache.guardarRondas({ronda(0)}));
        QCOMPARE(cache.rondas().size(), 1);
        QCOMPARE(bits(path), kSoloDueno);
    }

    // Another instance writing: the cache is unavailable for this one, and its file is
    // neither deleted nor moved.
    void aFileHeldByAnotherConnectionIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString path = guardado(dir.path());
        QVERIFY(!path.isEmpty());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("otra"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("UPDATE hashes SET estado = 2")));

            HistoryCache cache(dir.path(), 56, kGame, kYo);
            QVERIFY(!cache.open());
            QVERIFY(cache.busy());
            QVERIFY(!cache.rebuilt());
            QVERIFY(QFileInfo::exists(path));
            QVERIFY(!QFileInfo::exists(cache.brokenPath()));
            QVERIFY(cache.rondas().isEmpty());

            QVERIFY(q.exec(QStringLiteral("COMMIT")));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("otra"));
        // What the other connection wrote is all there.
        HistoryCache cache(dir.path(), 56, kGame, kYo);
        QVERIFY(cache.open());
        QCOMPARE(cache.rondas().size(), 2);
        QCOMPARE(cache.hashes().value(0).estado, EstadoHash::Reembolsado);
    }

    void anUnwritableFolderLeavesNoCacheAndNoFailure()
    {
        HistoryCache cache(QStringLiteral("/proc/no-such-folder"), 56, kGame, kYo);
        QVERIFY(!cache.open());
        QVERIFY(!cache.guardarRondas({ronda(0)}));
        QVERIFY(cache.rondas().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHistoryCache)
#include "tst_history_cache.moc"
