#pragma once

#include "AppExport.h"
#include "chain/ReadQuorum.h"
#include "records/HistoryCache.h"
#include "records/HistoryRecords.h"

#include "eth/ContractHandle.h"

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace eth {
class ChainClient;
}

namespace yemaro {

// Reads one wallet's history from the game contract's state alone, at one pinned finalized
// block, every call agreed by nodes of different operators (ReadQuorum):
// the contract's indexes of the wallet's rounds (rondasDeJugador) and payment hashes
// (hashesDeJugador), page by page from the first position not read yet, then estadoRonda
// (and ganadorDeRonda once drawn) of each round not yet final, anulacionDeRonda where the
// round's state moved or it was voided, and the price of each nest with open rounds
// (precioNido), which makes them voidable when it changes. So the cost of a read follows
// the wallet's entries, never the chain's age, and no log is needed. What the
// finalized block holds ended is final and never asked again; each page and each round
// read is stored at once, so a read that fails part-way goes on from there the next time.
// Without a cache the history is read in memory. No reply can make a read long: the
// wallet's totals are refused above its account's transactions, and no page or loop goes
// past them. Without agreement nothing is stored and the read throws NodesDisagree.
class APP_EXPORT HistoryScanner : public QObject
{
    Q_OBJECT
public:
    // `primerBloque` is not needed by the contract's indexes and is kept for callers only.
    // What is kept is read through `quorum`; `client` only dates the rows (block times).
    // The cache is named by the build's chain, the one every node of the quorum serves.
    HistoryScanner(QPointer<eth::ChainClient> client, QPointer<ReadQuorum> quorum, eth::ContractHandle contract,
                   QString jugador, quint64 primerBloque, std::unique_ptr<HistoryCache> cache,
                   QObject *parent = nullptr);
    ~HistoryScanner() override;

    // Positions of an index asked for per call.
    static constexpr quint64 kPagina = 50;
    // Rounds whose state is asked for at the same time.
    static constexpr qsizetype kLecturasALaVez = 4;

    // The rows, newest first. Throws what the quorum throws (NodesDisagree when the nodes
    // do not agree); what was agreed before the failure stays (in the cache too) for the next
    // read, and filas() has the rows known so far.
    QCoro::Task<QList<history::Fila>> leer();
    // "Volver a leer": forgets what was read and removes the cache's file, so that the next
    // read starts from the first position. False while a read runs (nothing is dropped then).
    bool olvidar();
    // The rows from what is known, without asking the node: the cache is read the first
    // time, so that a screen shows it before any node answers. Places whose round was not
    // described yet are left out until it is.
    QList<history::Fila> filas();
    // The wallet's payment hashes as the contract's index last gave them, oldest first.
    QList<history::HashPagado> hashes();

    HistoryCache *cache() const { return m_cache.get(); }
    // The finalized block of the last whole read: every entry of the wallet up to it is known.
    std::optional<quint64> ultimoBloque() const { return m_ultimoBloque; }
    QString jugador() const { return m_jugador; }

Q_SIGNALS:
    // A read's progress over the rounds it has to ask about: `hechas` of `total`.
    void progreso(int hechas, int total);

private:
    struct Bloque
    {
        PinnedBlock pin;
        quint64 numero = 0;
        qint64 tiempo = 0;
    };
    // How many positions each index has at a pin, as agreed, never above the account's
    // transactions.
    struct Totales
    {
        quint64 rondas = 0;
        quint64 hashes = 0;
    };

    void cargar();
    // The pinned finalized block and its time.
    QCoro::Task<Bloque> fijar();
    // A block's time, from the client in use.
    QCoro::Task<qint64> tiempoDe(QString bloque, QString hash);
    // The indexes' totals at the pin; positions known past them are forgotten.
    QCoro::Task<> leerTotales(PinnedBlock enBloque);
    QCoro::Task<> leerRondasNuevas(PinnedBlock enBloque);
    // The payment hashes that can still change, at `bloque`; with `nidosLiberados`, instead
    // the used ones of those nests read before `bloque`.
    QCoro::Task<> leerHashes(PinnedBlock bloque, QList<int> nidosLiberados);
    QCoro::Task<> leerEstados(Bloque final);
    QCoro::Task<bool> leerEstado(qsizetype indice, PinnedBlock enBloque, Bloque final);
    // estadoRonda of a round, and ganadorDeRonda and its players once it is drawn: nothing
    // when the winner did not play it.
    QCoro::Task<std::optional<history::EstadoRonda>> leerVistas(quint64 ronda, PinnedBlock enBloque);
    // What anulacionDeRonda adds to a state just read, against what the round showed before:
    // false for a void round without a reason, which is passed over.
    QCoro::Task<bool> leerAnulacion(history::RondaDelJugador ronda, history::EstadoRonda &e, PinnedBlock enBloque,
                                    Bloque final);
    // The row's date: when the round filled (its draw's request), else when it opened.
    QCoro::Task<> fecharRonda(history::RondaDelJugador &ronda, history::EstadoRonda e);
    // The open rounds once every state is read: whether their nest's price is still theirs
    // (one request per nest), and so whether they can be voided now, and when they opened.
    QCoro::Task<> leerAbiertas(Bloque final);
    QCoro::Task<QList<eth::AbiValue>> llamar(QString funcion, QList<eth::AbiValue> argumentos, PinnedBlock enBloque);
    void guardarRonda(const history::RondaDelJugador &ronda);

    QPointer<eth::ChainClient> m_client;
    QPointer<ReadQuorum> m_quorum;
    eth::ContractHandle m_contract;
    QString m_jugador;
    std::unique_ptr<HistoryCache> m_cache;

    bool m_cargado = false;
    // Reads running now: the cache is not dropped under them.
    int m_lecturas = 0;
    // The totals of the newest pin read; positions only grow.
    Totales m_totales;
    std::optional<quint64> m_ultimoBloque;
    QList<history::RondaDelJugador> m_rondas;
    QList<history::HashPagado> m_hashes;
    // The block each hash position was last read at, in this scanner's life.
    QHash<quint64, quint64> m_hashLeidoEn;
    // Block times asked in this scanner's life, by block.
    QHash<quint64, qint64> m_tiempos;
};

} // namespace yemaro
