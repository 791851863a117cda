#pragma once

#include "AppExport.h"

#include <QObject>
#include <QTimer>

#include <chrono>

namespace yemaro {

// The incubator's way out once the winner is shown: a count of ticks down to zero, then
// `terminada`. It starts at 10, or at 30 when the draw's payments went wrong or came back,
// so the player has time to read about them; news of that kind arriving while it runs
// sets it back to 30. It starts once per screen and never stops before zero (only with its
// owner, the incubator screen's state).
class APP_EXPORT LeavingCountdown : public QObject
{
    Q_OBJECT

public:
    static constexpr int kSinNovedades = 10;
    static constexpr int kConNovedades = 30;

    explicit LeavingCountdown(std::chrono::milliseconds tick, QObject *parent = nullptr);

    // Starts the count (once; later calls do nothing).
    void iniciar(bool conNovedades);
    // Payments news: the count goes back to 30 unless it has already ended.
    void registrarNovedades();

    bool iniciada() const { return m_iniciada; }
    int segundos() const { return m_segundos; }
    bool activa() const { return m_timer.isActive(); }

Q_SIGNALS:
    // Each tick, with the seconds left.
    void segundosChanged();
    // The count reached zero: time to leave the screen.
    void terminada();

private:
    void tic();

    QTimer m_timer;
    bool m_iniciada = false;
    int m_segundos = kSinNovedades;
};

} // namespace yemaro
