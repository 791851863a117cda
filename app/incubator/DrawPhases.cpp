/*
 * Runs two countdowns in turn on one repeating timer, with a member pointer naming the step that
 * follows the current one. Sending the eggs leads to opening the egg, and that to
 * _finalizarTemporizadores, which emits terminadas. Once the owning state reports limpiando, ticks
 * and later steps do nothing more.
 */
#include "incubator/DrawPhases.h"

#include "incubator/IncubadoraState.h"

#include <algorithm>

namespace yemaro {

DrawPhases::DrawPhases(IncubadoraState &state) : m_state(state)
{
    m_faseTimer.setInterval(state.timings().phaseTick);
    connect(&m_faseTimer, &QTimer::timeout, this, &DrawPhases::ticFase);
}

void DrawPhases::comenzar()
{
    m_faseTimer.stop();
    m_iniciadas = true;
}

void DrawPhases::_iniciarFaseEnviandoHuevos()
{
    entrar(true, &DrawPhases::_iniciarFaseAbriendoHuevo);
}

void DrawPhases::_iniciarFaseAbriendoHuevo()
{
    if (m_state.limpiando())
        return;
    m_faseTimer.stop();
    entrar(false, &DrawPhases::_finalizarTemporizadores);
}

void DrawPhases::entrar(bool cargando, void (DrawPhases::*alTerminar)())
{
    m_tiempoRestante = kSegundosFase;
    m_faseCargando = cargando;
    m_faseBuscando = !cargando;
    Q_EMIT changed();
    m_alTerminarFase = alTerminar;
    m_faseTimer.start();
}

void DrawPhases::ticFase()
{
    if (m_state.limpiando()) {
        m_faseTimer.stop();
        return;
    }
    m_tiempoRestante = std::max(0, m_tiempoRestante - 1);
    Q_EMIT changed();
    if (m_tiempoRestante < 1) {
        // The timer stops before the next step is called because that step may start it again
        // through entrar; stopping it afterwards would freeze phase 2 at 60.
        m_faseTimer.stop();
        if (!m_state.limpiando() && m_alTerminarFase)
            (this->*m_alTerminarFase)();
    }
}

void DrawPhases::_finalizarTemporizadores()
{
    if (m_state.limpiando())
        return;
    m_faseTimer.stop();
    m_finalizadas = true;
    m_faseCargando = false;
    m_faseBuscando = false;
    m_tiempoRestante = 0;
    Q_EMIT changed();
    Q_EMIT terminadas();
}

// Emits no signal, and leaves iniciadas and finalizadas as they were.
void DrawPhases::detener()
{
    m_faseTimer.stop();
    m_faseCargando = false;
    m_faseBuscando = false;
    m_tiempoRestante = 0;
}

void DrawPhases::pararReloj()
{
    m_faseTimer.stop();
}

} // namespace yemaro
