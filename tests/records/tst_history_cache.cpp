// The local history cache: what one read stored comes back after the program starts again,
// every state and void reason of the contract's included, and only a round that ended for
// good comes back final; the file and its folder are the user's alone; a file of the layout
// before is brought up to date where it stands; a file that is broken, fails SQLite's quick
// check, is of another layout or of another wallet is moved aside and rebuilt, never fatal;
// and a file another connection holds locked is left as it is.

#include "records/HistoryCache.h"

#include <QDir>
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

// A full round of the player's in this state, as a read at the finalized block leaves it.
RondaDelJugador enEstado(quint64 posicion, EstadoContrato estado)
{
    RondaDelJugador r = ronda(posicion);
    r.estado->estado = estado;
    r.estado->sorteada = estado == EstadoContrato::Pagada;
    r.final = true;   // as a careless writer would have it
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

// The tables as the layout before this one made them, with a paid round and a void one.
void layoutAnterior(const QString &path)
{
    for (const QString &sql : {
             QStringLiteral("CREATE TABLE meta (clave TEXT PRIMARY KEY, valor TEXT NOT NULL)"),
             QStringLiteral("CREATE TABLE rondas (posicion INTEGER PRIMARY KEY, ronda INTEGER NOT NULL, numero INTEGER "
                            "NOT NULL, bloque INTEGER NOT NULL, tx TEXT, tiempo INTEGER NOT NULL, leida INTEGER NOT NULL, "
                            "nido INTEGER NOT NULL, canasta INTEGER NOT NULL, jugadores INTEGER NOT NULL, sorteada "
                            "INTEGER NOT NULL, estado INTEGER NOT NULL, precio TEXT NOT NULL, bloqueSolicitud INTEGER "
                            "NOT NULL, ganador TEXT, numeroGanador INTEGER NOT NULL, final INTEGER NOT NULL)"),
             QStringLiteral("CREATE TABLE hashes (posicion INTEGER PRIMARY KEY, hash TEXT NOT NULL, nido INTEGER NOT "
                            "NULL, monto TEXT NOT NULL, estado INTEGER NOT NULL)"),
             QStringLiteral("INSERT INTO meta (clave, valor) VALUES ('formato', '2'), ('cadena', '56'), ('contrato', "
                            "'%1'), ('jugador', '%2')").arg(kGame, kYo),
             QStringLiteral("INSERT INTO rondas VALUES (0, 40, 300, 1000, NULL, 1700000000, 1, 2, 5, 10, 1, 2, "
                            "'10000000000000000000', 1000, '%1', 55, 1)").arg(kOtro),
             QStringLiteral("INSERT INTO rondas VALUES (1, 41, 301, 1001, NULL, 1700000001, 1, 2, 5, 4, 0, 3, "
                            "'10000000000000000', 0, NULL, 0, 1)"),
             QStringLiteral("INSERT INTO hashes VALUES (0, '0x%1', 2, '10000000000000000', 1)").arg(QString(64, u'1')),
         })
        alterar(path, sql);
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

    // Every state comes back as stored; only a round that ended for good (paid, or void)
    // comes back final, whatever was written: a round whose draw is not asked yet, or drawn
    // and not paid, is read again.
    void onlyAnEndedRoundIsKeptFinal_data()
    {
        QTest::addColumn<int>("estado");
        QTest::addColumn<bool>("final");
        QTest::newRow("open") << int(EstadoContrato::Abierta) << false;
        QTest::newRow("waiting for its draw") << int(EstadoContrato::EsperandoSorteo) << false;
        QTest::newRow("paid") << int(EstadoContrato::Pagada) << true;
        QTest::newRow("void") << int(EstadoContrato::Anulada) << true;
        QTest::newRow("its draw not asked") << int(EstadoContrato::SinSolicitar) << false;
        QTest::newRow("drawn, not paid") << int(EstadoContrato::PorLiquidar) << false;
    }
    void onlyAnEndedRoundIsKeptFinal()
    {
        QFETCH(int, estado);
        QFETCH(bool, final);
        QTemporaryDir dir;
        QString path;
        {
            HistoryCache cache(dir.path(), 56, kGame, kYo);
            QVERIFY(cache.open());
            RondaDelJugador r = enEstado(0, EstadoContrato(estado));
            r.estado->motivo = MotivoAnulacion::SorteoNoSolicitado;
            r.estado->anulableDesde = 1'700'086'400;
            r.estado->anulable = true;
            r.estado->precioCambiado = true;
            QVERIFY(cache.guardarRondas({r}));
            path = cache.filePath();
        }
        {
            HistoryCache cache(dir.path(), 56, kGame, kYo);
            QVERIFY(cache.open());
            const QList<RondaDelJugador> rondas = cache.rondas();
            QCOMPARE(rondas.size(), 1);
            QCOMPARE(int(rondas[0].estado->estado), estado);
            QCOMPARE(rondas[0].estado->motivo, MotivoAnulacion::SorteoNoSolicitado);
            QCOMPARE(rondas[0].estado->anulableDesde, qint64(1'700'086'400));
            QVERIFY(rondas[0].estado->anulable);
            QVERIFY(rondas[0].estado->precioCambiado);
            QCOMPARE(rondas[0].final, final);
        }
        // A file that says otherwise is not believed either.
        alterar(path, QStringLiteral("UPDATE rondas SET final = 1"));
        HistoryCache cache(dir.path(), 56, kGame, kYo);
        QVERIFY(cache.open());
        QCOMPARE(cache.rondas().value(0).final, final);
    }

    // A number the contract has no name for was not written by this program: the row is
    // not read (and the rounds from it on are read from the chain again).
    void aStateOrReasonWithoutANameIsNotRead_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::newRow("state 6") << QStringLiteral("UPDATE rondas SET estado = 6 WHERE posicion = 1");
        QTest::newRow("state -1") << QStringLiteral("UPDATE rondas SET estado = -1 WHERE posicion = 1");
        QTest::newRow("reason 6") << QStringLiteral("UPDATE rondas SET motivo = 6 WHERE posicion = 1");
    }
    void aStateOrReasonWithoutANameIsNotRead()
    {
        QFETCH(QString, sql);
        QTemporaryDir dir;
        const QString path = guardado(dir.path());
        QVERIFY(!path.isEmpty());
        alterar(path, sql);
        HistoryCache cache(dir.path(), 56, kGame, kYo);
        QVERIFY(cache.open());
        QVERIFY(!cache.rebuilt());
        QCOMPARE(cache.rondas(), QList<RondaDelJugador>{ronda(0)});
    }

    // A row no contract can have given is not trusted: it and the positions after it are
    // read from the chain again.
    void aRowNoContractGivesIsReadAgain_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("rondas");
        QTest::addColumn<int>("hashes");
        QTest::newRow("a win of the wallet's with another number")
            << QStringLiteral("UPDATE rondas SET ganador = '%1' WHERE posicion = 1").arg(kYo) << 1 << 1;
        QTest::newRow("a drawn round of nine players") << QStringLiteral("UPDATE rondas SET jugadores = 9 WHERE posicion = 1")
                                                        << 1 << 1;
        QTest::newRow("a round of nest 0") << QStringLiteral("UPDATE rondas SET nido = 0 WHERE posicion = 1") << 1 << 1;
        QTest::newRow("a position past a gap") << QStringLiteral("UPDATE rondas SET posicion = 5 WHERE posicion = 1") << 1
                                               << 1;
        QTest::newRow("a hash of 31 bytes") << QStringLiteral("UPDATE hashes SET hash = substr(hash, 1, 64)") << 2 << 0;
        QTest::newRow("a hash of no amount") << QStringLiteral("UPDATE hashes SET monto = '0'") << 2 << 0;
        QTest::newRow("a hash of nest 0") << QStringLiteral("UPDATE hashes SET nido = 0") << 2 << 0;
        QTest::newRow("a hash in state 3") << QStringLiteral("UPDATE hashes SET estado = 3") << 2 << 0;
    }
    void aRowNoContractGivesIsReadAgain()
    {
        QFETCH(QString, sql);
        QFETCH(int, rondas);
        QFETCH(int, hashes);
        QTemporaryDir dir;
        const QString path = guardado(dir.path());
        QVERIFY(!path.isEmpty());
        alterar(path, sql);
        HistoryCache cache(dir.path(), 56, kGame, kYo);
        QVERIFY(cache.open());
        QCOMPARE(cache.rondas(), (QList<RondaDelJugador>{ronda(0), ronda(1)}.mid(0, rondas)));
        QCOMPARE(cache.hashes(), (QList<HashPagado>{hash(0, EstadoHash::Usado)}.mid(0, hashes)));
    }

    // Positions past an index's end are forgotten, the others kept.
    void positionsPastTheEndAreForgotten()
    {
        QTemporaryDir dir;
        QVERIFY(!guardado(dir.path()).isEmpty());
        HistoryCache cache(dir.path(), 56, kGame, kYo);
        QVERIFY(cache.open());
        QVERIFY(cache.recortar(1, 0));
        QCOMPARE(cache.rondas(), QList<RondaDelJugador>{ronda(0)});
        QVERIFY(cache.hashes().isEmpty());
    }

    // "Volver a leer" removes the file and its journal files; the next open starts empty.
    void forgettingRemovesTheFileAndItsJournals()
    {
        QTemporaryDir dir;
        const QString path = guardado(dir.path());
        QVERIFY(!path.isEmpty());
        for (const QString &sidecar : {QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            QFile archivo(path + sidecar);
            QVERIFY(archivo.open(QIODevice::WriteOnly));
        }
        HistoryCache cache(dir.path(), 56, kGame, kYo);
        QVERIFY(cache.open());
        QVERIFY(cache.borrar());
        QVERIFY(!cache.isOpen());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{});
        QVERIFY(cache.open());
        QVERIFY(cache.rondas().isEmpty());
        QVERIFY(cache.hashes().isEmpty());
    }

    // A file is named by the chain it is given before it opens.
    void theChainNamesTheFile()
    {
        QTemporaryDir dir;
        HistoryCache cache(dir.path(), 97, kGame, kYo);
        cache.usarCadena(56);
        QCOMPARE(cache.filePath(), QDir(dir.path()).filePath(HistoryCache::fileName(56, kGame, kYo)));
        QVERIFY(cache.open());
        cache.usarCadena(97);
        QCOMPARE(cache.chainId(), quint64(56));
    }

    // A file of the layout before this one keeps what it holds: the rows read back as they
    // were, the new fields empty, and a void round read before its reason was kept is no
    // longer final, so that the next read asks for its reason once.
    void theLayoutBeforeIsBroughtUpToDate()
    {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(HistoryCache::fileName(56, kGame, kYo));
        layoutAnterior(path);
        {
            HistoryCache cache(dir.path(), 56, kGame, kYo);
            QVERIFY(cache.open());
            QVERIFY(!cache.rebuilt());
            QVERIFY(!QFileInfo::exists(cache.brokenPath()));
            const QList<RondaDelJugador> rondas = cache.rondas();
            QCOMPARE(rondas.size(), 2);
            QCOMPARE(rondas[0], ronda(0));
            QCOMPARE(rondas[1].entrada.ronda, quint64(41));
            QCOMPARE(rondas[1].estado->estado, EstadoContrato::Anulada);
            QCOMPARE(rondas[1].estado->motivo, MotivoAnulacion::Ninguno);
            QVERIFY(!rondas[1].final);
            QCOMPARE(cache.hashes().size(), 1);
            // Written in the new layout from here on.
            RondaDelJugador anulada = rondas[1];
            anulada.estado->motivo = MotivoAnulacion::PrecioCambiado;
            anulada.final = true;
            QVERIFY(cache.guardarRondas({anulada}));
        }
        HistoryCache cache(dir.path(), 56, kGame, kYo);
        QVERIFY(cache.open());
        QVERIFY(!cache.rebuilt());
        const QList<RondaDelJugador> rondas = cache.rondas();
        QCOMPARE(rondas.size(), 2);
        QCOMPARE(rondas[1].estado->motivo, MotivoAnulacion::PrecioCambiado);
        QVERIFY(rondas[1].final);
        QVERIFY(rondas[0].final);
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
