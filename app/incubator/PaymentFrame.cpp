/*
 * Chooses one message by fixed priority and builds it afresh for each of title, body and refund
 * flag, so a changed finding shows at the next look.
 */
#include "incubator/PaymentFrame.h"

namespace yemaro {

std::optional<incubator::MensajePagos> PaymentFrame::mensaje(const std::optional<incubator::RondaDetenida> &detenida) const
{
    // With both a void and payment news recorded, only the void is told.
    if (m_anulacion)
        return incubator::_buildMensajeAnulacion(*m_anulacion);
    if (auto pagos = incubator::_buildMensajePagos(m_pagos))
        return pagos;
    if (detenida)
        return incubator::_buildMensajeDetenida(*detenida);
    // Nothing to tell: the title and body come out empty and the refund flag false.
    return std::nullopt;
}

QString PaymentFrame::titulo(const std::optional<incubator::RondaDetenida> &detenida) const
{
    const auto texto = mensaje(detenida);
    return texto ? texto->titulo : QString();
}

QString PaymentFrame::texto(const std::optional<incubator::RondaDetenida> &detenida) const
{
    const auto texto = mensaje(detenida);
    return texto ? texto->cuerpo : QString();
}

bool PaymentFrame::reembolso(const std::optional<incubator::RondaDetenida> &detenida) const
{
    const auto texto = mensaje(detenida);
    return texto && texto->reembolso;
}

} // namespace yemaro
