#include "incubator/RoundStall.h"

#include "incubator/IncubadoraState.h"
#include "incubator/RoundReader.h"

#include <QLoggingCategory>
#include <QPointer>

Q_DECLARE_LOGGING_CATEGORY(lcIncubadora)

namespace yemaro {

namespace {

// The states from which anularRonda may take a round once its deadline passes (or, open, at
// once when its nest's price changed).
bool puedeAnularse(game::EstadoRonda estado)
{
    return estado == game::EstadoRonda::Abierta || estado == game::EstadoRonda::EsperandoSorteo
           || estado == game::EstadoRonda::SinSolicitar;
}

} // namespace

RoundStall::RoundStall(IncubadoraState &state) : m_state(state)
{
    m_espera.setSingleShot(true);
    m_espera.setInterval(state.timings().voidableCheck);
}

RoundStall::~RoundStall()
{
    m_espera.stop();
}

void RoundStall::alLeer(const incubator::EstadoDeRonda &estado)
{
    if (m_terminado || m_state.limpiando())
        return;
    m_ultimo = estado.estado;
    if (game::rondaTerminada(estado.estado)) {
        mostrar(std::nullopt);
        return;
    }
    // What the state says by itself; whether the round can be voided is what the last check
    // found for this very state, until the next one.
    std::optional<incubator::RondaDetenida> detenida;
    if (m_detenida && m_detenida->estado == estado.estado)
        detenida = m_detenida;
    else if (estado.detenida())
        detenida = incubator::RondaDetenida{estado.estado, false, false};
    mostrar(detenida);
    if (puedeAnularse(estado.estado) && !m_comprobando && !m_espera.isActive())
        comprobarAnulable(estado);
}

QCoro::Task<> RoundStall::comprobarAnulable(incubator::EstadoDeRonda estado)
{
    const quint64 ronda = m_state.rondaConocida();
    if (!m_state.lector() || ronda == 0)
        co_return;
    QPointer self(this);
    m_comprobando = true;
    m_espera.start();
    struct Fin
    {
        QPointer<RoundStall> self;
        ~Fin()
        {
            if (self)
                self->m_comprobando = false;
        }
    } fin{self};
    try {
        const QString cabeza = RoundReader::kBloqueUltimo;
        const incubator::AnulacionDeRonda anulacion = co_await m_state.lector()->anulacion(ronda, cabeza);
        if (!self)
            co_return;
        if (m_terminado || !m_state.lector())
            co_return;
        // The contract measures its deadlines against the block's time, not this machine's.
        const qint64 ahora = co_await m_state.lector()->tiempoDeBloque(cabeza);
        if (!self)
            co_return;
        incubator::RondaDetenida detenida{estado.estado, anulacion.anulableEn(ahora), false};
        // An open round is voidable at once when its price is no longer its nest's, and
        // otherwise only after its deadline: the price tells the player which.
        if (detenida.anulable && estado.estado == game::EstadoRonda::Abierta && m_state.lector()) {
            const eth::Uint256 precio = co_await m_state.lector()->precioNido(estado.nido, cabeza);
            if (!self)
                co_return;
            detenida.precioCambiado = precio != estado.precio;
        }
        // The round moved on while this was asked: its next read tells.
        if (m_terminado || m_ultimo != estado.estado)
            co_return;
        mostrar(detenida.anulable || estado.detenida() ? std::optional(detenida) : std::nullopt);
    } catch (const std::exception &error) {
        qCDebug(lcIncubadora) << "void deadline:" << error.what();
    }
}

void RoundStall::mostrar(std::optional<incubator::RondaDetenida> detenida)
{
    if (detenida == m_detenida)
        return;
    m_detenida = detenida;
    Q_EMIT changed();
}

void RoundStall::dispose()
{
    m_terminado = true;
    m_espera.stop();
    mostrar(std::nullopt);
}

} // namespace yemaro
