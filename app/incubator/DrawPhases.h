#pragma once

#include "AppExport.h"

#include <QObject>
#include <QTimer>

namespace yemaro {

class IncubadoraState;

// The draw's two timed phases once the basket is full: phase 1 (the eggs being sent) and then
// phase 2 (the egg being opened), kSegundosFase ticks of IncubatorTimings::phaseTick each,
// the time left shown as it runs down. They run their whole time whatever the chain says
// meanwhile: a winner found early waits for their end to be shown. Nothing runs once the
// screen is leaving.
//
// A part of IncubadoraState, which owns it and outlives it.
class APP_EXPORT DrawPhases : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSegundosFase = 60;

    explicit DrawPhases(IncubadoraState &state);

    // The round filled: the phases have begun, though phase 1's clock is set only once the
    // participant poll has stopped.
    void comenzar();
    // Phase 1 with its whole time; phase 2 follows by itself, then `terminadas`.
    void _iniciarFaseEnviandoHuevos();
    void _iniciarFaseAbriendoHuevo();
    void _finalizarTemporizadores();
    // The phases' blocks go and their clock stops: the winner is shown, or the round voided.
    void detener();
    // The clock stops where it is: the screen is leaving.
    void pararReloj();

    bool iniciadas() const { return m_iniciadas; }
    bool cargando() const { return m_faseCargando; }
    bool buscando() const { return m_faseBuscando; }
    bool finalizadas() const { return m_finalizadas; }
    int tiempoRestante() const { return m_tiempoRestante; }

Q_SIGNALS:
    void changed();
    // Phase 2's time ran out: the winner is shown now, or as soon as it is known.
    void terminadas();

private:
    // A phase's whole time on the clock, and what follows it.
    void entrar(bool cargando, void (DrawPhases::*alTerminar)());
    void ticFase();

    IncubadoraState &m_state;
    QTimer m_faseTimer;
    void (DrawPhases::*m_alTerminarFase)() = nullptr;
    int m_tiempoRestante = kSegundosFase;
    bool m_iniciadas = false;
    bool m_faseCargando = false;
    bool m_faseBuscando = false;
    bool m_finalizadas = false;
};

} // namespace yemaro
