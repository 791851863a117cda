#pragma once

#include "AppExport.h"
#include "follow/FollowTimings.h"
#include "records/HistoryRecords.h"
#include "records/HistoryTimings.h"
#include "records/StartupLine.h"
#include "shell/AppContext.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace eth {
class ChainClient;
}

namespace yemaro {

class DrawFollower;
class HistoryScanner;
class ReadQuorum;

// The nest screen's start-up line: when the wallet has an entry in a round still open or
// waiting for its draw, "Tienes un sorteo en curso: Nido N - Canasta M" (and, for a round
// held up, what holds it: its draw not asked, not paid, or voidable now), and "Ver sorteo"
// opens the incubator for it as the basket entry would have. Found with the wallet's history,
// the newest such entry (read again when the follower finds a round entered since); the line
// stays until the follower sees that round end, and then goes (the ending itself is told in
// the message bar or on the desktop). Without a round in progress at start-up, it tells how
// the wallet's newest round's draw ended, as the history has it at the finalized block: a
// player back after a restart reads the result where the draw was left.
//
// One for the whole run of the program, whatever screen is shown: it holds the follower of
// the wallet's draws, and a nest screen made again (after the incubator, or on the way back)
// shows the line it already has instead of reading the history once more. A read that fails
// is tried again, later each time, until one succeeds or the wallet or endpoint changes.
class APP_EXPORT SorteoEnCurso : public StartupLine
{
    Q_OBJECT

public:
    // windowActive: whether the player is looking at the window (an ending then goes to the
    // message bar, not to the desktop).
    SorteoEnCurso(AppServices services, HistoryTimings timings, FollowTimings followTimings = {},
                  std::function<bool()> windowActive = nullptr, QObject *parent = nullptr);
    ~SorteoEnCurso() override;

    // Reads the wallet's history for this origin and follows its draws; the same origin
    // again changes nothing, another one starts over. Returns once a read succeeded, or
    // when another origin took over.
    QCoro::Task<> buscar(Origen origen) override;

    bool visible() const override { return m_entrada.has_value() || m_ultima.has_value(); }
    bool enCurso() const override { return m_entrada.has_value(); }
    QString texto() const override;
    const std::optional<history::Entrada> &entrada() const { return m_entrada; }

    void ver() override;

    // A click on a notification of an ended draw: the window comes forward (with the
    // desktop's activation token, when it sent one) on "Mis sorteos", opened once: a click
    // while it is on top only raises the window.
    void mostrarMisSorteos(const QString &activationToken);

    // The draws followed to their end, once the history was read.
    DrawFollower *follower() const { return m_follower.get(); }

private:
    // One read of the history for run `run`; throws what the scanner throws.
    QCoro::Task<> leer(quint64 run);
    // The history read again for a round entered since the last read.
    QCoro::Task<> releer(quint64 run, quint64 ronda);
    static QList<history::Entrada> enCursoDe(const QList<history::Fila> &filas);
    // What the line adds for each round held up, as the history has it.
    void anotarDetenciones(const QList<history::Fila> &filas);
    // The follower saw a round's state move into or out of a hold-up.
    void alDetenerse(quint64 ronda, game::EstadoRonda estado);
    // The line shows the newest of these entries whose round the follower has not seen end.
    void mostrar(QList<history::Entrada> enCurso);
    void olvidarUltima();
    void forget();

    AppServices m_services;
    HistoryTimings m_timings;
    FollowTimings m_followTimings;
    std::function<bool()> m_windowActive;
    Origen m_origen;
    // Counts the origins asked for: a read or retry of an earlier one stops when it sees a
    // newer number.
    quint64 m_run = 0;
    std::unique_ptr<eth::ChainClient> m_client;
    // What the follower tells as final is read through this, over the origin's endpoint.
    std::unique_ptr<ReadQuorum> m_quorum;
    std::unique_ptr<HistoryScanner> m_scanner;
    std::unique_ptr<DrawFollower> m_follower;
    // The entries in progress as the history last had them, newest first, and the rounds
    // the follower has seen end since.
    QList<history::Entrada> m_enCurso;
    QSet<quint64> m_terminadas;
    // What holds each round up, for the line; none for a round that goes on by itself.
    QHash<quint64, QString> m_detenciones;
    std::optional<history::Entrada> m_entrada;
    // The wallet's newest round, ended, as the start-up read found it; none once the
    // follower has seen a round end or found a newer one.
    std::optional<history::Fila> m_ultima;
    // Rounds entered since the last read, and whether a read looks for them now.
    QSet<quint64> m_porLeer;
    bool m_releyendo = false;
};

} // namespace yemaro
