#pragma once

#include "AppExport.h"

#include "incubator/RoundState.h"

#include <QObject>
#include <QTimer>
#include <QCoro/QCoroTask>

namespace yemaro {

class IncubadoraState;

// The players of the round while its basket fills: their count as the contract gives it at
// the head, read at start-up and then every IncubatorTimings::participantPoll, with the
// seconds to the next read shown counting down. A full round ends the poll and starts the
// phases; a round voided without a draw has its reason read. Nothing runs once the phases
// began or the screen is leaving. A failed read is silent: the count stays as it was and the
// next read tries again.
//
// A part of IncubadoraState, which owns it and outlives it.
class APP_EXPORT ParticipantPoll : public QObject
{
    Q_OBJECT

public:
    // The shown countdown to the next read, in ticks of IncubatorTimings::pollCountdownTick.
    static constexpr int kSegundosEntreConsultas = 30;

    explicit ParticipantPoll(IncubadoraState &state);

    // One read of the count; the poll is told to run on unless the round is full.
    QCoro::Task<> _actualizarContadorParticipantes();
    void _iniciarPollingParticipantes();
    // The poll ends and its countdown line goes.
    void _detenerPollingParticipantes();
    // The poll's timers stop without a word: the screen is leaving.
    void parar();
    // A count read elsewhere: shown unless the phases began, and a full round starts them. A
    // count never goes down (a read at the finalized block may lag one at the head).
    void actualizarParticipantes(int jugadores);

    int participantes() const { return m_participantes; }
    bool activo() const { return m_activo; }
    int segundosProximaConsulta() const { return m_segundosProximaConsulta; }
    bool timerActivo() const { return m_pollingTimer.isActive(); }

Q_SIGNALS:
    void changed();

private:
    // The round's state at the head. Throws on a failed read, a round not yet found, or a
    // round of another basket.
    QCoro::Task<incubator::EstadoDeRonda> consultarRonda();
    // What a count read at the head means: the players shown, a void without a draw, a
    // held-up round, a full round's phases.
    void aplicarConteo(const incubator::EstadoDeRonda &estado);
    QCoro::Task<> ticPolling();
    void _iniciarContadorVisualPolling();
    void _reiniciarContadorVisualPolling();
    void ticContadorVisual();
    // The phases began or the screen is leaving: the poll has nothing more to tell.
    bool terminado() const;

    IncubadoraState &m_state;
    int m_participantes = 0;
    bool m_activo = false;
    int m_segundosProximaConsulta = kSegundosEntreConsultas;
    QTimer m_pollingTimer;
    QTimer m_contadorVisualTimer;
};

} // namespace yemaro
