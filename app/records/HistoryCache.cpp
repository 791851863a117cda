/*
 * Keeps one wallet's rounds and paid hashes in a local SQLite file, so that what was already read
 * from the contract can be loaded again. open() comes first: it creates or checks the file and,
 * inside one exclusive transaction, builds or upgrades its tables; until it succeeds, reads return
 * empty lists and writes return false. Rows are keyed by their position in the contract's index,
 * counted from 0, and reading stops where that sequence breaks, so a loaded list has no gaps. A
 * file judged broken or belonging to another wallet is set aside and replaced, while one locked by
 * another process is left untouched.
 */
#include "records/HistoryCache.h"

#include "store/StoreNames.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

Q_LOGGING_CATEGORY(lcHistoryCache, "yemaro.history.cache")

namespace yemaro {

namespace {

// Bumped whenever the tables change: a file of an older layout this version knows is brought
// up to date where it stands (migrar), one of any other is rebuilt.
const QString kLayout = QStringLiteral("3");
// The layout before a void's reason and a round's void deadline were kept.
const QString kLayoutSinAnulacion = QStringLiteral("2");

// How long a statement waits for another connection's lock before the file counts as busy.
constexpr int kBusyTimeoutMs = 250;

constexpr QFileDevice::Permissions kFilePermissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
// The owner's execute bit is what lets a folder be entered; without it the database inside could
// not be reached even by its owner.
constexpr QFileDevice::Permissions kFolderPermissions =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// SQLite's files beside the database: the rollback journal, and a WAL's two.
const QStringList kSidecars{QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};

// Decides what happens to the file: Broken leads open() to move it aside, Busy and Other leave it
// where it is. An error that cannot be placed must therefore end as Other, never as Broken.
enum class Failure { Busy, Broken, Other };

// SQLite's primary result code behind a Qt SQL error.
Failure kindOf(const QSqlError &error)
{
    bool ok = false;
    // The low byte holds the primary code and the higher bits an extended one. For example 261, a
    // busy error met during recovery, is 5 + 256, and 261 & 0xff gives 5. An error without a
    // numeric code fails toInt and counts as Other.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    if (!ok)
        return Failure::Other;
    if (code == 5 || code == 6)   // SQLITE_BUSY, SQLITE_LOCKED: another connection holds it
        return Failure::Busy;
    if (code == 11 || code == 26)   // SQLITE_CORRUPT, SQLITE_NOTADB
        return Failure::Broken;
    return Failure::Other;
}

// As the contract's index gives a hash: "0x" and 64 lower-case hex digits.
bool hashValido(const QString &hash)
{
    // Static, so the pattern is compiled once and not for each row that hashes() reads.
    static const QRegularExpression forma(QStringLiteral("^0x[0-9a-f]{64}$"));
    return forma.match(hash).hasMatch();
}

QString text(const QSqlError &error)
{
    return error.text();
}

} // namespace

HistoryCache::HistoryCache(QString folder, quint64 chainId, QString contract, QString jugador)
    : m_folder(std::move(folder)), m_chainId(chainId), m_contract(contract.toLower()), m_jugador(jugador.toLower()),
      m_connection(QStringLiteral("historial-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // Built from the members, since folder was moved from in the initializer list. The addresses
    // are lower-cased there, so one wallet written in mixed or lower case reaches the same file
    // and matches the values kept in meta.
    m_path = QDir(m_folder).filePath(fileName(m_chainId, m_contract, m_jugador));
}

HistoryCache::~HistoryCache()
{
    close();
}

void HistoryCache::usarCadena(quint64 chainId)
{
    // The chain is part of the file name and of the meta row checked on opening, so it can only
    // change while no file is open. With one open the call does nothing.
    if (m_open || chainId == m_chainId)
        return;
    m_chainId = chainId;
    m_path = QDir(m_folder).filePath(fileName(m_chainId, m_contract, m_jugador));
}

bool HistoryCache::borrar()
{
    // The connection has to go first: an open file cannot be removed on some platforms, and on
    // others SQLite would go on writing to a deleted one.
    close();
    m_rebuilt = false;
    m_busy = false;
    bool borrado = true;
    // The journal goes too, or SQLite would play it back into the next file.
    for (const QString &suffix : QStringList{QString()} + kSidecars) {
        const QString archivo = m_path + suffix;
        // A file that is already missing counts as removed. One that cannot be removed makes the
        // result false, but the rest are still tried.
        if (QFileInfo::exists(archivo) && !QFile::remove(archivo)) {
            qCWarning(lcHistoryCache) << "could not remove" << archivo;
            borrado = false;
        }
    }
    return borrado;
}

QString HistoryCache::defaultFolder()
{
    return platform::StoreNames::thisBuild().dataFolder();
}

QString HistoryCache::fileName(quint64 chainId, const QString &contract, const QString &jugador)
{
    // For example chain 1, contract 0xAB and player 0xCD give historial-1-0xab-0xcd.sqlite, so a
    // different chain, contract or wallet has its own file.
    return QStringLiteral("historial-%1-%2-%3.sqlite").arg(chainId).arg(contract.toLower(), jugador.toLower());
}

void HistoryCache::close()
{
    // Lets close() be called at any time, also twice or before open(), as the destructor and
    // borrar() do.
    if (!QSqlDatabase::contains(m_connection))
        return;
    {
        // The handle lives in its own block because removeDatabase() needs every QSqlDatabase copy
        // and query on the connection to be gone before it runs.
        QSqlDatabase db = QSqlDatabase::database(m_connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connection);
    m_open = false;
}

bool HistoryCache::open()
{
    // A second call keeps the connection it has. After a failed call m_open is false, so the next
    // one starts over and may succeed once a lock is released.
    if (m_open)
        return true;
    m_busy = false;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        qCWarning(lcHistoryCache) << "no SQLite driver: the history is read without a cache";
        return false;
    }
    if (!QDir().mkpath(m_folder))
        return false;
    // What the wallet played is nobody else's business on a shared machine; files an older
    // version left readable are closed too.
    QFile::setPermissions(m_folder, kFolderPermissions);
    if (!QFileInfo::exists(m_path)) {
        QFile nuevo(m_path);
        // The file is made here, empty and with owner-only permissions, so that SQLite does not
        // create it with the process's defaults. NewOnly fails if another instance created it in
        // between; the second exists() accepts that file. SQLite takes an empty file as a new
        // database.
        if (!nuevo.open(QIODevice::WriteOnly | QIODevice::NewOnly, kFilePermissions) && !QFileInfo::exists(m_path))
            return false;
    }
    QFile::setPermissions(m_path, kFilePermissions);
    for (const QString &sidecar : kSidecars) {
        if (QFileInfo::exists(m_path + sidecar))
            QFile::setPermissions(m_path + sidecar, kFilePermissions);
    }

    Verdict verdict = openFile();
    if (verdict == Verdict::Ok)
        return true;
    if (verdict == Verdict::Busy) {
        // Another instance is writing or holds it: its file, left as it is.
        qCWarning(lcHistoryCache) << "the history cache is held by another process: read without it";
        m_busy = true;
        return false;
    }
    if (verdict == Verdict::Failed)
        return false;
    qCWarning(lcHistoryCache) << "moving a broken history cache aside" << m_path;
    // If the old file cannot be moved, nothing is created in its place and its contents stay as
    // they are.
    if (!moveAside())
        return false;
    // Tells the caller that earlier history was set aside. A later open() does not reset it; only
    // borrar() does here.
    m_rebuilt = true;
    QFile nuevo(m_path);
    if (!nuevo.open(QIODevice::WriteOnly | QIODevice::NewOnly, kFilePermissions))
        return false;
    nuevo.close();
    // The second attempt is the last. Whatever it returns, the new file is not moved aside in
    // turn, so open() cannot loop.
    verdict = openFile();
    m_busy = verdict == Verdict::Busy;
    return verdict == Verdict::Ok;
}

bool HistoryCache::moveAside()
{
    // Only files this connection held exclusively reach here; the journal goes with its
    // database, or SQLite would play it back into the new file.
    for (const QString &suffix : QStringList{QString()} + kSidecars) {
        const QString from = m_path + suffix;
        const QString to = brokenPath() + suffix;
        // QFile::rename() does not overwrite, so an earlier copy under the same name has to be
        // dropped first. This also clears a sidecar left from that earlier copy, which would
        // otherwise sit beside a database it does not belong to.
        QFile::remove(to);
        if (QFileInfo::exists(from) && !QFile::rename(from, to)) {
            qCWarning(lcHistoryCache) << "could not move aside" << from;
            return false;
        }
    }
    return true;
}

HistoryCache::Verdict HistoryCache::openFile()
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(m_path);
        // Without a timeout of its own the driver would wait for seconds on a locked file, holding
        // up the caller.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
        // SQLite does not read the file's contents on opening, so a file that is no database
        // usually passes here and fails at the first statement in check().
        if (!db.open()) {
            const Failure kind = kindOf(db.lastError());
            qCWarning(lcHistoryCache) << "cannot open the history cache:" << text(db.lastError());
            // This handle has to let go of the connection before removeDatabase(), for the same
            // reason as in close(). The error is read earlier because the handle loses it here.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_connection);
            return kind == Failure::Busy ? Verdict::Busy : kind == Failure::Broken ? Verdict::Broken : Verdict::Failed;
        }
    }
    // Stays set only if both steps below return Ok; otherwise close() clears it, so the read and
    // write methods do not work on a file that was not accepted.
    m_open = true;
    Verdict verdict = check();
    if (verdict == Verdict::Ok)
        verdict = createSchema();
    if (verdict != Verdict::Ok)
        close();
    return verdict;
}

HistoryCache::Verdict HistoryCache::check()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    // Held while the file is judged: no other process is using a file that is then moved
    // aside, and a busy one is left alone.
    if (!q.exec(QStringLiteral("BEGIN EXCLUSIVE"))) {
        const Failure kind = kindOf(q.lastError());
        return kind == Failure::Busy ? Verdict::Busy : kind == Failure::Broken ? Verdict::Broken : Verdict::Failed;
    }
    Verdict verdict = Verdict::Ok;
    // quick_check answers with a single row "ok" for a sound file and with descriptions of the
    // damage otherwise. It skips comparing indexes with their tables, which makes it faster than
    // integrity_check.
    if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
        const Failure kind = kindOf(q.lastError());
        verdict = kind == Failure::Busy ? Verdict::Busy : kind == Failure::Broken ? Verdict::Broken : Verdict::Failed;
    } else if (!q.next() || q.value(0).toString() != QLatin1String("ok")) {
        verdict = Verdict::Broken;
    }
    // Ends the pending read, which could otherwise keep the transaction from being closed.
    q.finish();
    if (verdict != Verdict::Ok) {
        q.exec(QStringLiteral("ROLLBACK"));
        return verdict;
    }
    // The exclusive transaction is still open on return. createSchema() has to follow on the same
    // connection: it works inside that transaction and ends it with COMMIT or ROLLBACK on each way
    // out.
    return Verdict::Ok;
}

HistoryCache::Verdict HistoryCache::createSchema()
{
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    QSqlQuery q(db);
    auto fallo = [&q, &db]() {
        // Taken before finish(), which clears the query's error. The ROLLBACK runs on a query of
        // its own and undoes whatever createSchema() or migrar() had changed.
        const Failure kind = kindOf(q.lastError());
        qCWarning(lcHistoryCache) << "statement failed:" << text(q.lastError());
        q.finish();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return kind == Failure::Busy ? Verdict::Busy : kind == Failure::Broken ? Verdict::Broken : Verdict::Failed;
    };
    // For a file that SQLite reads well but that does not hold this wallet's history in a known
    // layout. No statement failed, so there is no error to classify; Broken makes open() set the
    // file aside.
    auto foreign = [&q, &db]() {
        q.finish();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        return Verdict::Broken;
    };
    // Harmless on an existing file, and on a new one it lets the next SELECT run and find no row.
    // That missing row is what marks the file as new.
    if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS meta (clave TEXT PRIMARY KEY, valor TEXT NOT NULL)")))
        return fallo();
    if (!q.exec(QStringLiteral("SELECT valor FROM meta WHERE clave = 'formato'")))
        return fallo();
    const bool nuevo = !q.next();
    const QString formato = nuevo ? QString() : q.value(0).toString();
    if (!nuevo && formato != kLayout && formato != kLayoutSinAnulacion)
        return foreign();
    q.finish();
    if (!nuevo) {
        // A table lost would hide what it held for good.
        if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('rondas', 'hashes')")))
            return fallo();
        if (!q.next() || q.value(0).toInt() != 2)
            return foreign();
        q.finish();
        // A file of another wallet under this name is not this wallet's history.
        if (!q.exec(QStringLiteral("SELECT clave, valor FROM meta")))
            return fallo();
        QHash<QString, QString> meta;
        while (q.next())
            meta.insert(q.value(0).toString(), q.value(1).toString());
        q.finish();
        // A missing key gives an empty string, which does not match the chain number, so an
        // incomplete meta table is refused as well.
        if (meta.value(QStringLiteral("cadena")) != QString::number(m_chainId)
            || meta.value(QStringLiteral("contrato")) != m_contract || meta.value(QStringLiteral("jugador")) != m_jugador)
            return foreign();
        if (formato == kLayoutSinAnulacion && !migrar(q))
            return fallo();
        // Needed even when nothing was changed, since it releases the exclusive lock taken in
        // check(). If it fails, openFile() closes the connection.
        return QSqlQuery(db).exec(QStringLiteral("COMMIT")) ? Verdict::Ok : Verdict::Failed;
    }
    // Amounts are kept as decimal text because a 256-bit value does not fit SQLite's signed 64-bit
    // integer. A change to these columns also needs a new kLayout and a step in migrar().
    if (!q.exec(QStringLiteral("CREATE TABLE rondas (posicion INTEGER PRIMARY KEY, ronda INTEGER NOT NULL, "
                               "numero INTEGER NOT NULL, bloque INTEGER NOT NULL, tx TEXT, tiempo INTEGER NOT NULL, "
                               "leida INTEGER NOT NULL, nido INTEGER NOT NULL, canasta INTEGER NOT NULL, "
                               "jugadores INTEGER NOT NULL, sorteada INTEGER NOT NULL, estado INTEGER NOT NULL, "
                               "precio TEXT NOT NULL, bloqueSolicitud INTEGER NOT NULL, ganador TEXT, "
                               "numeroGanador INTEGER NOT NULL, final INTEGER NOT NULL, "
                               "motivo INTEGER NOT NULL DEFAULT 0, anulableDesde INTEGER NOT NULL DEFAULT 0, "
                               "anulable INTEGER NOT NULL DEFAULT 0, precioCambiado INTEGER NOT NULL DEFAULT 0)")))
        return fallo();
    if (!q.exec(QStringLiteral("CREATE TABLE hashes (posicion INTEGER PRIMARY KEY, hash TEXT NOT NULL, "
                               "nido INTEGER NOT NULL, monto TEXT NOT NULL, estado INTEGER NOT NULL)")))
        return fallo();
    // Written in the same transaction as the tables, so a file never carries the layout mark
    // without the tables it stands for.
    q.prepare(QStringLiteral("INSERT INTO meta (clave, valor) VALUES ('formato', ?), ('cadena', ?), ('contrato', ?), "
                             "('jugador', ?)"));
    q.addBindValue(kLayout);
    q.addBindValue(QString::number(m_chainId));
    q.addBindValue(m_contract);
    q.addBindValue(m_jugador);
    if (!q.exec())
        return fallo();
    return QSqlQuery(db).exec(QStringLiteral("COMMIT")) ? Verdict::Ok : Verdict::Failed;
}

bool HistoryCache::migrar(QSqlQuery &q)
{
    // The new columns say nothing yet: a void's reason is unknown, and a round that can still
    // be voided has its deadline asked again. A void read before is read once more for its
    // reason; every other row stays as it was read.
    for (const QString &columna : {QStringLiteral("motivo"), QStringLiteral("anulableDesde"), QStringLiteral("anulable"),
                                   QStringLiteral("precioCambiado")}) {
        // SQLite accepts a NOT NULL column on a table with rows only with a default, and gives 0
        // to the rows already there. On failure the error stays in q, where the caller's fallo()
        // reads it, and the rollback leaves the file at the older layout.
        if (!q.exec(QStringLiteral("ALTER TABLE rondas ADD COLUMN %1 INTEGER NOT NULL DEFAULT 0").arg(columna)))
            return false;
    }
    if (!q.exec(QStringLiteral("UPDATE rondas SET final = 0 WHERE estado = 3 AND sorteada = 0")))
        return false;
    q.prepare(QStringLiteral("UPDATE meta SET valor = ? WHERE clave = 'formato'"));
    q.addBindValue(kLayout);
    if (!q.exec())
        return false;
    qCInfo(lcHistoryCache) << "history cache brought to layout" << kLayout;
    return true;
}

QList<history::RondaDelJugador> HistoryCache::rondas() const
{
    QList<history::RondaDelJugador> lista;
    if (!m_open)
        return lista;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT posicion, ronda, numero, bloque, tx, tiempo, leida, nido, canasta, jugadores, "
                               "sorteada, estado, precio, bloqueSolicitud, ganador, numeroGanador, final, motivo, "
                               "anulableDesde, anulable, precioCambiado FROM rondas ORDER BY posicion")))
        return lista;
    while (q.next()) {
        history::RondaDelJugador r;
        r.posicion = q.value(0).toULongLong();
        r.entrada.ronda = q.value(1).toULongLong();
        r.entrada.numero = q.value(2).toULongLong();
        r.entrada.bloque = q.value(3).toULongLong();
        r.entrada.tx = q.value(4).toString();
        r.entrada.tiempo = q.value(5).toLongLong();
        // Positions must run 0, 1, 2 and so on. With rows 0, 1 and 3 the third meets a list of
        // size 2, so the loop ends and two rounds are returned.
        if (r.posicion != quint64(lista.size()) || r.entrada.ronda == 0 || r.entrada.numero == 0)
            break;
        // When false, only the entry was known when the row was stored. The state columns then
        // hold defaults, so they are ignored and r.estado stays unset.
        if (q.value(6).toBool()) {
            history::EstadoRonda e;
            e.nido = q.value(7).toInt();
            e.canasta = q.value(8).toInt();
            e.jugadores = q.value(9).toInt();
            e.sorteada = q.value(10).toBool();
            // Checked for a negative before the cast to unsigned, where -1 would become
            // 18446744073709551615.
            const qint64 estado = q.value(11).toLongLong();
            const std::optional<history::EstadoContrato> contrato =
                estado < 0 ? std::nullopt : game::estadoRondaDe(eth::Uint256(quint64(estado)));
            // Skipping a row leaves the list one short, so the next row fails the position check
            // above and the list ends there.
            if (!contrato)
                continue;
            e.estado = *contrato;
            const qint64 motivo = q.value(17).toLongLong();
            const std::optional<history::MotivoAnulacion> anulacion =
                motivo < 0 ? std::nullopt : game::motivoAnulacionDe(eth::Uint256(quint64(motivo)));
            if (!anulacion)
                continue;
            e.motivo = *anulacion;
            e.anulableDesde = std::max<qint64>(0, q.value(18).toLongLong());
            e.anulable = q.value(19).toBool();
            e.precioCambiado = q.value(20).toBool();
            try {
                e.precio = eth::parseUint256(q.value(12).toString());
            } catch (const std::exception &) {
                continue;
            }
            e.bloqueSolicitud = q.value(13).toULongLong();
            e.ganador = q.value(14).toString();
            e.numeroGanador = q.value(15).toULongLong();
            // What breaks the contract's rules was never its answer: read again, not shown.
            if (!history::estadoCreible(e, r.entrada, m_jugador))
                break;
            // The entry's nido and canasta have no columns of their own. They are copied from the
            // state, and only once it has passed the check above.
            r.entrada.nido = e.nido;
            r.entrada.canasta = e.canasta;
            r.estado = e;
            // Only what has ended for good is never asked again, whatever the file says: a
            // round whose draw is not asked yet, or not paid yet, still moves on.
            r.final = q.value(16).toBool() && history::terminada(e);
        }
        lista.append(r);
    }
    return lista;
}

QList<history::HashPagado> HistoryCache::hashes() const
{
    QList<history::HashPagado> lista;
    if (!m_open)
        return lista;
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT posicion, hash, nido, monto, estado FROM hashes ORDER BY posicion")))
        return lista;
    while (q.next()) {
        history::HashPagado h;
        h.posicion = q.value(0).toULongLong();
        h.hash = q.value(1).toString();
        h.nido = q.value(2).toInt();
        const int estado = q.value(4).toInt();
        // As in rondas(), the first row that does not fit ends the list, so the index of each item
        // returned equals its position. The range check on estado also has to come before the cast
        // to the enum below.
        if (h.posicion != quint64(lista.size()) || !hashValido(h.hash) || h.nido < 1 || estado < 0 || estado > 2)
            break;
        h.estado = history::EstadoHash(estado);
        try {
            h.monto = eth::parseUint256(q.value(3).toString());
        } catch (const std::exception &) {
            break;
        }
        if (h.monto == 0)
            break;
        lista.append(h);
    }
    return lista;
}

bool HistoryCache::guardarRondas(const QList<history::RondaDelJugador> &rondas)
{
    if (!m_open)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    // One transaction for the whole list: either every round is stored or the file stays as it
    // was. An empty list commits nothing and returns true.
    if (!db.transaction())
        return false;
    QSqlQuery q(db);
    // posicion is the primary key, so storing a round again replaces its whole row, including a
    // state read before.
    bool ok = q.prepare(QStringLiteral("INSERT OR REPLACE INTO rondas (posicion, ronda, numero, bloque, tx, tiempo, leida, "
                                       "nido, canasta, jugadores, sorteada, estado, precio, bloqueSolicitud, ganador, "
                                       "numeroGanador, final, motivo, anulableDesde, anulable, precioCambiado) "
                                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    for (const history::RondaDelJugador &r : rondas) {
        if (!ok)
            break;
        // A round without a state is stored with default values, and leida = 0 tells rondas() not
        // to use them.
        const history::EstadoRonda e = r.estado.value_or(history::EstadoRonda{});
        q.addBindValue(qint64(r.posicion));
        q.addBindValue(qint64(r.entrada.ronda));
        q.addBindValue(qint64(r.entrada.numero));
        q.addBindValue(qint64(r.entrada.bloque));
        q.addBindValue(r.entrada.tx);
        q.addBindValue(r.entrada.tiempo);
        q.addBindValue(r.estado.has_value());
        q.addBindValue(e.nido);
        q.addBindValue(e.canasta);
        q.addBindValue(e.jugadores);
        q.addBindValue(e.sorteada);
        q.addBindValue(int(e.estado));
        q.addBindValue(eth::toDecimal(e.precio));
        q.addBindValue(qint64(e.bloqueSolicitud));
        q.addBindValue(e.ganador);
        q.addBindValue(qint64(e.numeroGanador));
        // The same condition as when reading: a round is marked final only with a state that has
        // ended, whatever the caller set.
        q.addBindValue(r.final && r.estado.has_value() && history::terminada(e));
        q.addBindValue(int(e.motivo));
        q.addBindValue(e.anulableDesde);
        q.addBindValue(e.anulable);
        q.addBindValue(e.precioCambiado);
        ok = q.exec();
    }
    if (!ok) {
        qCWarning(lcHistoryCache) << "could not store rounds:" << q.lastError().text();
        db.rollback();
        return false;
    }
    return db.commit();
}

// The arguments are how many entries to keep, not the last position. recortar(3, 5) keeps rounds 0
// to 2 and hashes 0 to 4, and 0 empties that table. Both deletions share one transaction, so the
// two tables are cut together or not at all.
bool HistoryCache::recortar(quint64 rondas, quint64 hashes)
{
    if (!m_open)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return false;
    QSqlQuery q(db);
    bool ok = q.prepare(QStringLiteral("DELETE FROM rondas WHERE posicion >= ?"));
    q.addBindValue(qint64(rondas));
    ok = ok && q.exec();
    ok = ok && q.prepare(QStringLiteral("DELETE FROM hashes WHERE posicion >= ?"));
    q.addBindValue(qint64(hashes));
    ok = ok && q.exec();
    if (!ok) {
        qCWarning(lcHistoryCache) << "could not forget positions past the index:" << q.lastError().text();
        db.rollback();
        return false;
    }
    return db.commit();
}

bool HistoryCache::guardarHashes(const QList<history::HashPagado> &hashes)
{
    if (!m_open)
        return false;
    QSqlDatabase db = QSqlDatabase::database(m_connection, false);
    if (!db.transaction())
        return false;
    QSqlQuery q(db);
    bool ok = q.prepare(QStringLiteral("INSERT OR REPLACE INTO hashes (posicion, hash, nido, monto, estado) VALUES (?, ?, ?, ?, ?)"));
    // The values are stored unchecked; hashes() applies its rules on reading, so one row it
    // refuses hides the rows after it too.
    for (const history::HashPagado &h : hashes) {
        if (!ok)
            break;
        q.addBindValue(qint64(h.posicion));
        q.addBindValue(h.hash);
        q.addBindValue(h.nido);
        q.addBindValue(eth::toDecimal(h.monto));
        q.addBindValue(int(h.estado));
        ok = q.exec();
    }
    if (!ok) {
        qCWarning(lcHistoryCache) << "could not store hashes:" << q.lastError().text();
        db.rollback();
        return false;
    }
    return db.commit();
}

} // namespace yemaro
