/*
 * Keeps what was read of one player's history in an SQLite file, one file for each chain, contract
 * and player, so that a later read can go on from the last block stored. `open` has to succeed
 * first: until then the readers return nothing and the writers return false. It checks the file's
 * layout and owner and rebuilds the file once if they do not fit, since the chain still holds the
 * data. `guardar` writes rows and the last block together, which is what makes `lastBlock` a valid
 * place to go on from. Qt ties a connection to the thread that opened it, so the calls belong on
 * one thread.
 */
#include "history/HistoryCache.h"

#include "store/StoreNames.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

Q_LOGGING_CATEGORY(lcHistoryCache, "yemaro.history.cache")

namespace yemaro {

namespace {

// Bumped whenever the tables change: a file of another layout is rebuilt.
const QString kLayout = QStringLiteral("1");

// Runs a statement that has no bound values and logs its error, so callers only have to pass the
// false on.
bool ejecutar(QSqlQuery &query, const QString &sql)
{
    if (query.exec(sql))
        return true;
    qCWarning(lcHistoryCache) << "statement failed:" << query.lastError().text();
    return false;
}

} // namespace

// Opens nothing yet. Addresses are lowered so that one wallet written in two ways gets one file.
// Qt's connection names are shared by the whole program, and the random part keeps two caches from
// taking over each other's connection.
HistoryCache::HistoryCache(QString folder, quint64 chainId, QString contract, QString jugador)
    : m_folder(std::move(folder)), m_chainId(chainId), m_contract(contract.toLower()), m_jugador(jugador.toLower()),
      m_connection(QStringLiteral("historial-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // Built from the members, because `folder` was moved from above.
    m_path = QDir(m_folder).filePath(fileName(m_chainId, m_contract, m_jugador));
}

HistoryCache::~HistoryCache()
{
    close();
}

QString HistoryCache::defaultFolder()
{
    return platform::StoreNames::thisBuild().dataFolder();
}

// Lowers the addresses itself, so that it gives the same name for any spelling: chain 56 with 0xAB
// and 0xCD gives historial-56-0xab-0xcd.sqlite.
QString HistoryCache::fileName(quint64 chainId, const QString &contract, const QString &jugador)
{
    return QStringLiteral("historial-%1-%2-%3.sqlite").arg(chainId).arg(contract.toLower(), jugador.toLower());
}

// Can be called at any time, also twice or after a failed open: without a registered connection it
// does nothing.
void HistoryCache::close()
{
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        // The inner block makes this handle go before `removeDatabase`, since Qt warns of a
        // connection still in use while a copy of it exists. The false keeps Qt from opening the
        // file just to close it.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_open = false;
}

// Returns true at once when already open. A missing driver or folder ends it without touching a
// file; a file that fails to open or to pass the checks is deleted and made anew, once.
bool HistoryCache::open()
{
    if (m_open)
        return true;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        qCWarning(lcHistoryCache) << "no SQLite driver: the history is read without a cache";
        return false;
    }
    if (!QDir().mkpath(m_folder))
        return false;
    if (openFile())
        return true;
    // Broken or foreign: what it held is on the chain.
    qCWarning(lcHistoryCache) << "rebuilding the history cache" << m_path;
    close();
    QFile::remove(m_path);
    // SQLite would try to roll a leftover journal back into the new file of the same name, so it
    // goes with the old one.
    QFile::remove(m_path + QStringLiteral("-journal"));
    // Set before the second try, so it tells that the old content was dropped even when that try
    // fails.
    m_rebuilt = true;
    return openFile();
}

// Registers the connection, opens the file and checks it. When the opening itself fails the
// connection stays registered, and `open` calls `close` before it tries again.
bool HistoryCache::openFile()
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_path);
        if (!db.open())
            return false;
    }
    // Set before the schema is checked; `close` takes it back if the check fails, so it stays true
    // only for a file that passed.
    m_open = true;
    if (!createSchema()) {
        close();
        return false;
    }
    return true;
}

// Creates the tables in a new file, or decides whether an existing one can be used. False means
// "not usable", whether by an SQL error, another layout, a lost table or another owner, and leads
// `open` to rebuild.
bool HistoryCache::createSchema()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    if (!ejecutar(q, QStringLiteral("CREATE TABLE IF NOT EXISTS meta (clave TEXT PRIMARY KEY, valor TEXT NOT NULL)")))
        return false;
    if (!ejecutar(q, QStringLiteral("SELECT valor FROM meta WHERE clave = 'formato'")))
        return false;
    // A file is new when it has no 'formato' row, which an empty file just given its meta table
    // does not. An existing one must carry exactly the current layout.
    const bool nuevo = !q.next();
    if (!nuevo && q.value(0).toString() != kLayout)
        return false;
    // A table lost while the last block read stayed would hide what it held for good.
    if (!nuevo) {
        // Has to run before the CREATE statements below, which would put back a lost table empty
        // and hide the loss. With two of the three tables left the count is 2 and the file is
        // refused.
        if (!ejecutar(q, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' "
                                        "AND name IN ('entradas', 'sucesos', 'verificadas')"))
            || !q.next() || q.value(0).toInt() != 3)
            return false;
    }
    if (!ejecutar(q, QStringLiteral("CREATE TABLE IF NOT EXISTS entradas (ronda INTEGER PRIMARY KEY, nido INTEGER NOT NULL, "
                                    "canasta INTEGER NOT NULL, numero INTEGER NOT NULL, bloque INTEGER NOT NULL, "
                                    "tx TEXT NOT NULL, tiempo INTEGER NOT NULL)"))
        || !ejecutar(q, QStringLiteral("CREATE TABLE IF NOT EXISTS sucesos (tx TEXT NOT NULL, indice INTEGER NOT NULL, "
                                       "tipo INTEGER NOT NULL, ronda INTEGER NOT NULL, nido INTEGER NOT NULL, "
                                       "canasta INTEGER NOT NULL, direccion TEXT NOT NULL, valor TEXT NOT NULL, "
                                       "bloque INTEGER NOT NULL, PRIMARY KEY (tx, indice))"))
        || !ejecutar(q, QStringLiteral("CREATE TABLE IF NOT EXISTS verificadas (ronda INTEGER PRIMARY KEY)")))
        return false;
    // The new file is stamped with its layout and owner. A plain INSERT is used, so a file that
    // lost its 'formato' row but kept another of these keys fails on the primary key and is
    // rebuilt.
    if (nuevo) {
        q.prepare(QStringLiteral("INSERT INTO meta (clave, valor) VALUES ('formato', ?), ('cadena', ?), ('contrato', ?), "
                                 "('jugador', ?)"));
        q.addBindValue(kLayout);
        q.addBindValue(QString::number(m_chainId));
        q.addBindValue(m_contract);
        q.addBindValue(m_jugador);
        if (!q.exec())
            return false;
        return true;
    }
    // A file of another wallet under this name is not this wallet's history.
    if (!ejecutar(q, QStringLiteral("SELECT clave, valor FROM meta")))
        return false;
    QHash<QString, QString> meta;
    while (q.next())
        meta.insert(q.value(0).toString(), q.value(1).toString());
    if (meta.value(QStringLiteral("cadena")) != QString::number(m_chainId)
        || meta.value(QStringLiteral("contrato")) != m_contract || meta.value(QStringLiteral("jugador")) != m_jugador)
        return false;
    // No last block is fine, as nothing may have been stored yet. One that is not a number, such
    // as "12x", refuses the file.
    const QString ultimo = meta.value(QStringLiteral("ultimoBloque"));
    bool ok = true;
    if (!ultimo.isEmpty())
        ultimo.toULongLong(&ok);
    return ok;
}

// Empty when the cache is closed, when nothing was stored yet or when the text is no number. Block
// 0 is a real answer, so callers must test the optional and not the number.
std::optional<quint64> HistoryCache::lastBlock() const
{
    if (!m_open)
        return std::nullopt;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("SELECT valor FROM meta WHERE clave = 'ultimoBloque'")) || !q.next())
        return std::nullopt;
    bool ok = false;
    const quint64 bloque = q.value(0).toString().toULongLong(&ok);
    return ok ? std::optional<quint64>(bloque) : std::nullopt;
}

// Lists the entries by block and then by round. An empty list can also mean a closed cache or a
// failed query.
QList<history::Entrada> HistoryCache::entradas() const
{
    QList<history::Entrada> lista;
    if (!m_open)
        return lista;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    // Forward-only has to be set before `exec`; it lets Qt drop rows already read instead of
    // keeping them all.
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT ronda, nido, canasta, numero, bloque, tx, tiempo FROM entradas ORDER BY bloque, ronda")))
        return lista;
    while (q.next()) {
        history::Entrada e;
        e.ronda = q.value(0).toULongLong();
        e.nido = q.value(1).toInt();
        e.canasta = q.value(2).toInt();
        e.numero = q.value(3).toULongLong();
        e.bloque = q.value(4).toULongLong();
        e.tx = q.value(5).toString();
        e.tiempo = q.value(6).toLongLong();
        lista.append(e);
    }
    return lista;
}

// Lists the events by block and by their index within it, the order `guardar` need not receive
// them in.
QList<history::Suceso> HistoryCache::sucesos() const
{
    QList<history::Suceso> lista;
    if (!m_open)
        return lista;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT tipo, ronda, nido, canasta, direccion, valor, bloque, tx, indice FROM sucesos "
                               "ORDER BY bloque, indice")))
        return lista;
    while (q.next()) {
        history::Suceso s;
        s.tipo = history::Suceso::Tipo(q.value(0).toInt());
        s.ronda = q.value(1).toULongLong();
        s.nido = q.value(2).toInt();
        s.canasta = q.value(3).toInt();
        s.direccion = q.value(4).toString();
        try {
            // `parseUint256` throws on text that is no number. Such a row is left out and the
            // reading goes on with the next.
            s.valor = eth::parseUint256(q.value(5).toString());
        } catch (const std::exception &) {
            continue;
        }
        s.bloque = q.value(6).toULongLong();
        s.tx = q.value(7).toString();
        s.indice = q.value(8).toULongLong();
        lista.append(s);
    }
    return lista;
}

QSet<quint64> HistoryCache::rondasVerificadas() const
{
    QSet<quint64> rondas;
    if (!m_open)
        return rondas;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (!q.exec(QStringLiteral("SELECT ronda FROM verificadas")))
        return rondas;
    while (q.next())
        rondas.insert(q.value(0).toULongLong());
    return rondas;
}

// Stores one read in a single transaction: entries, events and the block they reach. If any
// statement fails all is rolled back, so the last block never moves past rows that were not
// stored. Empty lists are valid and just move the block on. `hastaBloque` is stored as given, so a
// lower number would move it back.
bool HistoryCache::guardar(const QList<history::Entrada> &entradas, const QList<history::Suceso> &sucesos,
                           quint64 hastaBloque)
{
    if (!m_open)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return false;
    QSqlQuery q(db);
    // REPLACE makes a repeated read harmless: an entry is keyed by its round and an event by
    // transaction and index, so the same one read twice leaves one row.
    bool ok = q.prepare(QStringLiteral("INSERT OR REPLACE INTO entradas (ronda, nido, canasta, numero, bloque, tx, tiempo) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?)"));
    for (const history::Entrada &e : entradas) {
        if (!ok)
            break;
        // SQLite's integers are signed 64-bit, hence the casts of the unsigned fields here and
        // below.
        q.addBindValue(qint64(e.ronda));
        q.addBindValue(e.nido);
        q.addBindValue(e.canasta);
        q.addBindValue(qint64(e.numero));
        q.addBindValue(qint64(e.bloque));
        q.addBindValue(e.tx);
        q.addBindValue(e.tiempo);
        ok = q.exec();
    }
    ok = ok && q.prepare(QStringLiteral("INSERT OR REPLACE INTO sucesos (tx, indice, tipo, ronda, nido, canasta, direccion, valor, bloque) "
                                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const history::Suceso &s : sucesos) {
        if (!ok)
            break;
        q.addBindValue(s.tx);
        q.addBindValue(qint64(s.indice));
        q.addBindValue(int(s.tipo));
        q.addBindValue(qint64(s.ronda));
        q.addBindValue(s.nido);
        q.addBindValue(s.canasta);
        q.addBindValue(s.direccion);
        // Kept as decimal text because a 256-bit value does not fit an SQLite integer, whose limit
        // is about 9.2 × 10^18; 10^19 would already be too large.
        q.addBindValue(eth::toDecimal(s.valor));
        q.addBindValue(qint64(s.bloque));
        ok = q.exec();
    }
    ok = ok && q.prepare(QStringLiteral("INSERT OR REPLACE INTO meta (clave, valor) VALUES ('ultimoBloque', ?)"));
    if (ok) {
        q.addBindValue(QString::number(hastaBloque));
        ok = q.exec();
    }
    if (!ok) {
        qCWarning(lcHistoryCache) << "could not store a read:" << q.lastError().text();
        db.rollback();
        return false;
    }
    return db.commit();
}

// Writes on its own, outside the transaction of `guardar`. Marking a round a second time is
// ignored by the database and still returns true.
bool HistoryCache::marcarVerificada(quint64 ronda)
{
    if (!m_open)
        return false;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO verificadas (ronda) VALUES (?)"));
    q.addBindValue(qint64(ronda));
    return q.exec();
}

} // namespace yemaro
