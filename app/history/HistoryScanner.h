#pragma once

#include "AppExport.h"
#include "history/HistoryCache.h"
#include "history/HistoryRecords.h"

#include "eth/ContractHandle.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QCoro/QCoroTask>

#include <memory>

namespace eth {
class ChainClient;
}

namespace yemaro {

// Reads one wallet's history from the game contract: its EntradaRegistrada logs (filtered by
// the player's address topic) and the result logs of the baskets it still waits on, through
// the chain client's chunked getLogs from the contract's first block, or from the block after
// the last one the cache holds. A declared winner is shown only once the contract confirms
// it (estadoRonda drawn for that basket, ganadorDeRonda the same winner and number); rounds
// without one are asked for their players and whether a deadline voided them. Without a
// cache the history is read in memory.
class APP_EXPORT HistoryScanner : public QObject
{
    Q_OBJECT
public:
    HistoryScanner(QPointer<eth::ChainClient> client, eth::ContractHandle contract, QString jugador,
                   quint64 primerBloque, std::unique_ptr<HistoryCache> cache, QObject *parent = nullptr);
    ~HistoryScanner() override;

    // The rows, newest first. Throws what the chain client throws; what was read before the
    // failure stays for the next read, and filas() has the rows known so far.
    QCoro::Task<QList<history::Fila>> leer();
    // The rows from what is known, without asking the node (open rounds as last seen): the
    // cache is read the first time, so that a screen shows it before any node answers.
    QList<history::Fila> filas();

    HistoryCache *cache() const { return m_cache.get(); }
    // The last block read so far: every entry of the wallet up to it is known.
    std::optional<quint64> ultimoBloque() const { return m_ultimoBloque; }
    QString jugador() const { return m_jugador; }

private:
    void cargar();
    QCoro::Task<> leerBloquesNuevos();
    QCoro::Task<> verificar();
    QCoro::Task<> consultarRondasAbiertas();
    QCoro::Task<qint64> tiempoDeBloque(quint64 bloque);
    bool declarada(quint64 ronda) const;
    // The contract holds the round void and not drawn (a deadline passed): nothing changes it.
    bool anuladaSinSorteo(quint64 ronda) const;

    QPointer<eth::ChainClient> m_client;
    eth::ContractHandle m_contract;
    QString m_jugador;
    quint64 m_primerBloque;
    std::unique_ptr<HistoryCache> m_cache;
    history::TopicosResultado m_topicos;
    QByteArray m_topicoEntrada;

    bool m_cargado = false;
    std::optional<quint64> m_ultimoBloque;
    QList<history::Entrada> m_entradas;
    QList<history::Suceso> m_sucesos;
    QSet<quint64> m_verificadas;
    QHash<quint64, history::EstadoRonda> m_estados;
};

} // namespace yemaro
