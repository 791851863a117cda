#pragma once

#include "AppExport.h"
#include "history/HistoryRecords.h"
#include "history/HistoryTimings.h"
#include "shell/AppContext.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>
#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace eth {
class ChainClient;
}

namespace yemaro {

class DrawFollower;
class HistoryScanner;

// The nest screen's start-up line: when the wallet has an entry in a round still waiting or
// drawing, "Tienes un sorteo en curso: Nido N - Canasta M", and "Ver sorteo" opens the
// incubator for it as the basket entry would have. Found with the history (cache first,
// then the blocks since), the newest such entry.
class APP_EXPORT SorteoEnCurso : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the nest screen's state owns it")
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString texto READ texto NOTIFY changed)

public:
    struct Origen
    {
        QString rpcUrl;
        QString contractAddress;
        QString contractAbi;
        QString jugador;
        quint64 chainId = 0;
        quint64 primerBloque = 0;
        QString carpetaCache;
        friend bool operator==(const Origen &, const Origen &) = default;
    };

    SorteoEnCurso(AppServices services, HistoryTimings timings, QObject *parent = nullptr);
    ~SorteoEnCurso() override;

    // Reads the wallet's history once per origin; a failed read leaves the line hidden.
    QCoro::Task<> buscar(Origen origen);

    bool visible() const { return m_entrada.has_value(); }
    QString texto() const;
    const std::optional<history::Entrada> &entrada() const { return m_entrada; }

    // "Ver sorteo".
    Q_INVOKABLE void ver();

    // The rounds still waiting or drawing that the last read found, and those entered since,
    // followed to their end.
    DrawFollower *follower() const { return m_follower.get(); }

Q_SIGNALS:
    void changed();
    // A click on a notification of an ended draw.
    void mostrarMisSorteos();

private:
    // A result log of a round the follower does not have: when it is newer than the last
    // read, the blocks since are read for entries of the wallet, and a round found is
    // followed.
    QCoro::Task<> buscarRondaNueva(quint64 ronda, quint64 bloque);

    AppServices m_services;
    HistoryTimings m_timings;
    Origen m_origen;
    std::unique_ptr<eth::ChainClient> m_client;
    std::unique_ptr<HistoryScanner> m_scanner;
    std::unique_ptr<DrawFollower> m_follower;
    std::optional<history::Entrada> m_entrada;
    // Rounds with a result log newer than the last read, by the block of that log.
    QHash<quint64, quint64> m_porBuscar;
    bool m_buscando = false;
    bool m_buscandoRonda = false;
    bool m_leido = false;
};

} // namespace yemaro
