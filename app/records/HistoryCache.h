#pragma once

#include "AppExport.h"
#include "records/HistoryRecords.h"

#include <QList>
#include <QString>

class QSqlQuery;

namespace yemaro {

// What was read of one wallet's history on one chain and contract, in a SQLite file of its
// own (Qt SQL) in the given folder: the positions of the contract's indexes of the wallet's
// rounds and payment hashes read at the finalized block, and what the contract last said of
// each round (final once the finalized block holds it ended). So a screen shows the rows at
// once, and a read asks only for what can still change.
//
// The file and its folder are the user's alone (0600, 0700, the journal too). A file that
// fails SQLite's quick check, is not a database, or holds another layout or wallet is moved
// aside and started anew: the chain has everything it held; a file of the layout before this
// one is brought up to date where it stands. A file another process holds locked is never
// touched: the cache is then unavailable and the history is read without it. A round is
// kept final only when it has ended for good (paid, or void): one whose draw is not asked
// yet, or not paid yet, is read again.
class APP_EXPORT HistoryCache
{
public:
    HistoryCache(QString folder, quint64 chainId, QString contract, QString jugador);
    ~HistoryCache();
    HistoryCache(const HistoryCache &) = delete;
    HistoryCache &operator=(const HistoryCache &) = delete;

    // Opens the file, rebuilding it when broken; false when there is no cache to use (no
    // folder, no SQLite driver, a file held by another process, a rebuild that failed).
    bool open();
    bool isOpen() const { return m_open; }
    // Whether open() had to move a broken file aside.
    bool rebuilt() const { return m_rebuilt; }
    // Whether open() found the file held by another process and left it alone.
    bool busy() const { return m_busy; }
    QString filePath() const { return m_path; }
    quint64 chainId() const { return m_chainId; }
    // Names the file by this chain before it is opened (a no-op once open): the chain the
    // nodes read from serve, not a label typed beside an endpoint.
    void usarCadena(quint64 chainId);
    // Closes the file and removes it with its journal files, so that the history is read
    // anew; the caller makes sure no read is using it. False when a file stays.
    bool borrar();
    // Where a broken file goes.
    QString brokenPath() const { return m_path + QStringLiteral(".roto"); }

    // The positions read, oldest first. A row no contract can have given (a state or hash
    // out of range, a win by the wallet with another number than its own) is left out, and
    // so is every later one: positions come in order, and those are read again.
    QList<history::RondaDelJugador> rondas() const;
    QList<history::HashPagado> hashes() const;
    // Forgets the positions at and past these counts: the index ends there.
    bool recortar(quint64 rondas, quint64 hashes);

    // Stores (or replaces) these positions, in one transaction.
    bool guardarRondas(const QList<history::RondaDelJugador> &rondas);
    bool guardarHashes(const QList<history::HashPagado> &hashes);

    // The build's data folder, where the program keeps its caches.
    static QString defaultFolder();
    // The file's name for this chain, contract and address.
    static QString fileName(quint64 chainId, const QString &contract, const QString &jugador);

private:
    enum class Verdict { Ok, Broken, Busy, Failed };
    Verdict openFile();
    Verdict check();
    Verdict createSchema();
    // From the layout before: the new columns, and the void rounds read again for their
    // reason. Runs inside the transaction that judges the file.
    bool migrar(QSqlQuery &q);
    bool moveAside();
    void close();

    QString m_folder;
    quint64 m_chainId;
    QString m_contract;
    QString m_jugador;
    QString m_path;
    QString m_connection;
    bool m_open = false;
    bool m_rebuilt = false;
    bool m_busy = false;
};

} // namespace yemaro
