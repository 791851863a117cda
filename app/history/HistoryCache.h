#pragma once

#include "AppExport.h"
#include "history/HistoryRecords.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace yemaro {

// What was read of one wallet's history on one chain and contract, in a SQLite file of its
// own (Qt SQL) in the given folder: the player's entries, the result logs of their rounds,
// the rounds whose winner the contract confirmed, and the last block read, so that a later
// read asks only for newer blocks. A file that does not open, is not a database or holds
// another layout is deleted and started anew: the chain has everything it held.
class APP_EXPORT HistoryCache
{
public:
    HistoryCache(QString folder, quint64 chainId, QString contract, QString jugador);
    ~HistoryCache();
    HistoryCache(const HistoryCache &) = delete;
    HistoryCache &operator=(const HistoryCache &) = delete;

    // Opens the file, rebuilding it when needed; false only when not even an empty one
    // could be made (no folder, no SQLite driver): the history is then read without a cache.
    bool open();
    bool isOpen() const { return m_open; }
    // Whether open() had to throw a broken file away.
    bool rebuilt() const { return m_rebuilt; }
    QString filePath() const { return m_path; }

    // The last block read; nothing before the first read.
    std::optional<quint64> lastBlock() const;
    QList<history::Entrada> entradas() const;
    QList<history::Suceso> sucesos() const;
    QSet<quint64> rondasVerificadas() const;

    // One read's findings and the block it read up to, in one transaction.
    bool guardar(const QList<history::Entrada> &entradas, const QList<history::Suceso> &sucesos, quint64 hastaBloque);
    bool marcarVerificada(quint64 ronda);

    // The build's data folder, where the program keeps its caches.
    static QString defaultFolder();
    // The file's name for this chain, contract and address.
    static QString fileName(quint64 chainId, const QString &contract, const QString &jugador);

private:
    bool openFile();
    bool createSchema();
    void close();

    QString m_folder;
    quint64 m_chainId;
    QString m_contract;
    QString m_jugador;
    QString m_path;
    QString m_connection;
    bool m_open = false;
    bool m_rebuilt = false;
};

} // namespace yemaro
