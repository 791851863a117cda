#pragma once

#include "ScriptedDialogs.h"
#include "ScriptedGameNode.h"
#include "ScriptedNavigation.h"
#include "TaskWait.h"
#include "incubator/IncubadoraState.h"
#include "incubator/WinnerDiscovery.h"
#include "shell/ShellTexts.h"
#include "store/MemoryPreferencesStore.h"
#include "ScriptedRound.h"

#include <QList>
#include <QObject>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// Addresses of the draw: the player's and two others'.
inline const QString kYo = QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8");
inline const QString kOtro = QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc");
inline const QString kTercero = QStringLiteral("0x90f79bf6eb2c4f870365e785982e1f101e93b906");

// One incubator screen's state against a scripted node, with in-memory preferences,
// scripted dialogs and navigation, and timers a hundred times faster or more.
struct IncubatorFixture
{
    ScriptedGameNode node;
    ScriptedRound ronda;
    platform::MemoryPreferencesStore preferences;
    yemaro::testing::ScriptedDialogs dialogs;
    yemaro::testing::ScriptedNavigation navigation;
    yemaro::IncubadoraState::Timings timings = fast();
    yemaro::IncubadoraState::Parametros parametros = draw(node.url().toString());

    IncubatorFixture()
    {
        node.jugadores = {kYo, kOtro, kTercero};
        ronda.install(node);
    }

    // The node's request count once it has been quiet for twice `period`. Reads already on the
    // wire when a screen stops reading may land late on a loaded machine; a timer still
    // polling at `period` or faster never lets the count settle.
    qsizetype settledRequests(std::chrono::milliseconds period) const
    {
        qsizetype requests = -1;
        for (int settle = 0; settle < 10 && requests != node.requests().size(); ++settle) {
            requests = node.requests().size();
            QTest::qWait(int(period.count() * 2));
        }
        return requests;
    }

    // Reads of a round view at a block tag ("latest" or "finalized").
    int lecturas(const QString &function, const QString &block) const
    {
        return ronda.lecturas.value(function + u'@' + block);
    }

    static yemaro::IncubadoraState::Timings fast()
    {
        yemaro::IncubadoraState::Timings t;
        // 30 shown seconds to the next poll, as in the real screen.
        t.participantPoll = 300ms;
        t.pollCountdownTick = 10ms;
        t.phaseTick = 5ms;
        t.firstBackupSearch = 60ms;
        t.nextBackupSearch = 60ms;
        t.stalledRoundRead = 300ms;
        t.voidableCheck = 200ms;
        t.afterLog = 10ms;
        t.leavingTick = 10ms;
        t.retryPause = 20ms;
        t.logPoll = 20ms;
        return t;
    }

    // Nest 1, basket 3, number 427, entered at block 900 into the node's round.
    static yemaro::IncubadoraState::Parametros draw(const QString &rpcUrl)
    {
        yemaro::IncubadoraState::Parametros p;
        p.rpcUrl = rpcUrl;
        p.contractAddress = QString::fromLatin1(ScriptedGameNode::kGame);
        p.contractAbi = yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json"));
        p.nido = 1;
        p.canasta = 3;
        p.numeroDeJugador = 427;
        p.bloqueEntrada = 900;
        p.publicAddress = kYo;
        p.ronda = qint64(ScriptedGameNode::kRonda);
        return p;
    }

    yemaro::AppServices services()
    {
        yemaro::AppServices s;
        s.preferences = &preferences;
        s.dialogs = &dialogs;
        s.navigation = &navigation;
        return s;
    }

    // A started state; the screen sits on the stack above the basket list.
    std::unique_ptr<yemaro::IncubadoraState> open()
    {
        auto state = std::make_unique<yemaro::IncubadoraState>(services(), parametros, timings);
        navigation.push(QStringLiteral("CanastasScreen"));
        navigation.push(QStringLiteral("Incubadora"));
        navigation.stack.last().guard = state.get();
        state->initState();
        return state;
    }
};

// Everything the screen could draw, each time the state says it changed.
struct Snapshot
{
    int participantes;
    int segundosProximaConsulta;
    int tiempoRestante;
    bool faseCargando;
    bool faseBuscando;
    bool ganadorRegistrado;
    bool mostrandoGanador;
    bool limpiando;
    int segundosSalida;
};

class Recorder : public QObject
{
public:
    explicit Recorder(yemaro::IncubadoraState *state) : m_state(state)
    {
        connect(state, &yemaro::IncubadoraState::estadoChanged, this, [this] {
            snapshots.append({m_state->participantes(), m_state->segundosProximaConsulta(), m_state->tiempoRestante(),
                              m_state->faseCargando(), m_state->faseBuscando(), m_state->ganadorRegistrado(),
                              m_state->mostrandoGanador(), m_state->limpiando(), m_state->segundosSalida()});
        });
    }

    // Phase ticks: each one lowers the time of a running (or just ended) phase by one.
    int phaseTicks() const
    {
        int ticks = 0;
        for (qsizetype i = 1; i < snapshots.size(); ++i) {
            const Snapshot &before = snapshots[i - 1];
            const Snapshot &after = snapshots[i];
            if ((before.faseCargando || before.faseBuscando) && after.tiempoRestante == before.tiempoRestante - 1)
                ++ticks;
        }
        return ticks;
    }
    // Waits out `span` on the phases' clock: as many more of its ticks as the span holds,
    // and one for the tick under way. A loaded machine stretches that clock as it stretches
    // the screen's reads, where a fixed wait may end with those reads still queued. False
    // when the phases end first.
    bool waitPhases(std::chrono::milliseconds span) const
    {
        const std::chrono::milliseconds tick = m_state->timings().phaseTick;
        const int ticks = int((span + tick - 1ms) / tick) + 1;
        const int seen = phaseTicks();
        return QTest::qWaitFor([&] { return phaseTicks() >= seen + ticks; }, 30'000);
    }
    // The leaving countdown's shown values, in order, without repeats.
    QList<int> salida() const
    {
        QList<int> values;
        for (const Snapshot &s : snapshots)
            if (s.limpiando && (values.isEmpty() || values.last() != s.segundosSalida))
                values << s.segundosSalida;
        return values;
    }

    QList<Snapshot> snapshots;

private:
    yemaro::IncubadoraState *m_state;
};
