/*
 * Turns the raw outputs of two contract views into checked structs, and works out from a round's
 * state what its draw means for the player. A short answer or an unknown enum value throws before
 * a struct is returned, so a caller never holds a half-read one. The payments follow from the
 * state and the addresses alone, with no further read.
 */
#include "incubator/RoundState.h"

#include "chain/GameContract.h"

#include <limits>
#include <stdexcept>

namespace yemaro::incubator {

namespace {

// Saturates instead of wrapping: 5000000000 comes back as 4294967295, not as its low bits, which
// could pass for another round's nest.
quint64 comoEntero(const eth::AbiValue &value)
{
    const eth::Uint256 n = value.toUint();
    return n > std::numeric_limits<quint32>::max() ? std::numeric_limits<quint32>::max() : n.convert_to<quint64>();
}

} // namespace

EstadoDeRonda EstadoDeRonda::fromOutputs(const QList<eth::AbiValue> &outputs)
{
    // Index 7 is the highest one read; outputs 4 and 5 are left unread.
    if (outputs.size() < 8)
        throw std::invalid_argument("estadoRonda answered too few values");
    EstadoDeRonda estado;
    estado.nido = comoEntero(outputs[0]);
    estado.canasta = comoEntero(outputs[1]);
    estado.jugadores = int(comoEntero(outputs[2]));
    estado.sorteada = outputs[3].toBool();
    const std::optional<game::EstadoRonda> contrato = game::estadoRondaDe(outputs[6].toUint());
    if (!contrato)
        throw std::invalid_argument("estadoRonda answered a state out of range");
    estado.estado = *contrato;
    estado.precio = outputs[7].toUint();
    return estado;
}

AnulacionDeRonda AnulacionDeRonda::fromOutputs(const QList<eth::AbiValue> &outputs)
{
    if (outputs.size() < 2)
        throw std::invalid_argument("anulacionDeRonda answered too few values");
    const std::optional<MotivoAnulacion> motivo = game::motivoAnulacionDe(outputs[0].toUint());
    if (!motivo)
        throw std::invalid_argument("anulacionDeRonda answered a reason out of range");
    AnulacionDeRonda anulacion;
    anulacion.motivo = *motivo;
    const eth::Uint256 desde = outputs[1].toUint();
    // A deadline beyond the signed range is held at its maximum, so it stays far in the future
    // instead of turning negative.
    anulacion.anulableDesde = desde > eth::Uint256(std::numeric_limits<qint64>::max())
                                  ? std::numeric_limits<qint64>::max()
                                  : desde.convert_to<qint64>();
    return anulacion;
}

PagosDelSorteo pagosSegunContrato(const EstadoDeRonda &estado, const QString &ganador, const QString &yo,
                                  bool yoAceptoPagos)
{
    PagosDelSorteo pagos;
    // An empty winner matches nobody, even when the player's address is empty too.
    pagos.soyGanador = !ganador.isEmpty() && ganador.compare(yo, Qt::CaseInsensitive) == 0;
    if (!estado.ganadorRechazoElPago())
        return pagos;
    pagos.pagoGanadorFallido = true;
    if (pagos.soyGanador) {
        // The refusing winner is the player: their stake waits as a credit.
        pagos.miPagoFallido = true;
    } else if (yoAceptoPagos) {
        pagos.miReembolso = estado.precio;
    }
    return pagos;
}

} // namespace yemaro::incubator
