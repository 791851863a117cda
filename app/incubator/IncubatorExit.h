#pragma once

#include "AppExport.h"

#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>

namespace yemaro {

class Dialogs;
class Navigation;

// The incubator's way out: the leave question, and the whole stack made one fresh nest
// screen, on "Salir" or when the leaving countdown ends. The screen is never popped back to
// the basket list, and its own dialogs go with it: a question left over the fresh nest
// screen would answer a monitor that no longer exists.
//
// A part of IncubadoraState, which owns it and outlives it; the dialogs are the state's.
class APP_EXPORT IncubatorExit : public QObject
{
    Q_OBJECT

public:
    IncubatorExit(QPointer<Dialogs> dialogs, QPointer<Navigation> navigation, const QObject &pantalla);

    // "¿Quieres salir?"; false always, since leaving replaces the stack instead.
    QCoro::Task<bool> preguntar();
    // Queued: the navigation destroys the screen, and with it the state whose timer or
    // coroutine asked for it.
    void volverAUnNidoNuevo();

private:
    QPointer<Dialogs> m_dialogs;
    QPointer<Navigation> m_navigation;
    const QObject &m_pantalla;
};

} // namespace yemaro
