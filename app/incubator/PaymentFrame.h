#pragma once

#include "AppExport.h"

#include "incubator/IncubadoraFormat.h"
#include "incubator/RoundState.h"

#include <optional>

namespace yemaro {

// What the incubator's payment frame tells, from what the round's reads found: the round
// voided without a draw, else the news of the draw's payments (a refusing winner, the
// player's stake back), else what holds the round up (RoundStall's finding, handed in at
// each look, since it comes and goes with the round's state).
class APP_EXPORT PaymentFrame
{
public:
    void registrarAnulacion(incubator::MotivoAnulacion motivo) { m_anulacion = motivo; }
    void registrarPagos(const incubator::PagosDelSorteo &pagos) { m_pagos = pagos; }

    bool anulada() const { return m_anulacion.has_value(); }
    const incubator::PagosDelSorteo &pagos() const { return m_pagos; }
    // News the player needs time to read: the leaving countdown takes its longer length.
    bool conNovedades() const { return m_pagos.hayNovedades() || m_anulacion.has_value(); }

    std::optional<incubator::MensajePagos> mensaje(const std::optional<incubator::RondaDetenida> &detenida) const;
    QString titulo(const std::optional<incubator::RondaDetenida> &detenida) const;
    QString texto(const std::optional<incubator::RondaDetenida> &detenida) const;
    bool reembolso(const std::optional<incubator::RondaDetenida> &detenida) const;

private:
    std::optional<incubator::MotivoAnulacion> m_anulacion;
    incubator::PagosDelSorteo m_pagos;
};

} // namespace yemaro
