/*
 * Counts timer ticks down to zero, announcing each one, then stops the timer before signalling the
 * end, so activa() is already false for whoever handles it.
 */
#include "incubator/LeavingCountdown.h"

namespace yemaro {

LeavingCountdown::LeavingCountdown(std::chrono::milliseconds tick, QObject *parent) : QObject(parent)
{
    m_timer.setInterval(tick);
    connect(&m_timer, &QTimer::timeout, this, &LeavingCountdown::tic);
}

void LeavingCountdown::iniciar(bool conNovedades)
{
    if (m_iniciada)
        return;
    m_iniciada = true;
    // This overwrites news registered before the start; pass it in conNovedades.
    m_segundos = conNovedades ? kConNovedades : kSinNovedades;
    m_timer.start();
}

void LeavingCountdown::registrarNovedades()
{
    if (m_segundos > 0)
        m_segundos = kConNovedades;
}

void LeavingCountdown::tic()
{
    --m_segundos;
    Q_EMIT segundosChanged();
    if (m_segundos <= 0) {
        m_timer.stop();
        Q_EMIT terminada();
    }
}

} // namespace yemaro
