#pragma once

#include "AppExport.h"

#include "incubator/RoundState.h"

#include <QObject>
#include <QTimer>
#include <QCoro/QCoroTask>

#include <optional>

namespace yemaro {

class IncubadoraState;

// What holds the player's round up, from the contract's state as the screen's reads give it:
// a full round whose draw the coordinator refused to take, a draw recorded and not paid yet,
// and a round anyone may void now (its anulacionDeRonda deadline behind the head block's
// time, or, while it fills, a price its nest no longer sells). The screen tells the player,
// who can push the round on from "Mis sorteos"; the incubator itself signs nothing.
//
// Whether the round can be voided is asked (anulacionDeRonda and the head block's time, and
// the nest's price once it can) only for a round that can become voidable, and at most once
// every IncubatorTimings::voidableCheck. Every failure here is silent; the next read tries
// again.
//
// A part of IncubadoraState, which owns it and outlives it.
class APP_EXPORT RoundStall : public QObject
{
    Q_OBJECT

public:
    explicit RoundStall(IncubadoraState &state);
    ~RoundStall() override;

    // A state of the player's round, as a read (at the head or at the finalized block) gave it.
    void alLeer(const incubator::EstadoDeRonda &estado);
    // What the screen tells, while the round is held up.
    const std::optional<incubator::RondaDetenida> &detenida() const { return m_detenida; }
    // Whether a check of the deadline is under way or waits for its period (tests).
    bool comprobando() const { return m_comprobando; }
    // No more checks (the outcome is known, or the screen is leaving).
    void dispose();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> comprobarAnulable(incubator::EstadoDeRonda estado);
    void mostrar(std::optional<incubator::RondaDetenida> detenida);

    IncubadoraState &m_state;
    std::optional<incubator::RondaDetenida> m_detenida;
    // The last state read: a check that comes back after the round moved says nothing.
    std::optional<game::EstadoRonda> m_ultimo;
    // Runs from each check: none starts while it does.
    QTimer m_espera;
    bool m_comprobando = false;
    bool m_terminado = false;
};

} // namespace yemaro
