// The winner, the leaving countdown, leaving on request and the notice card's preference,
// as operations of the incubator screen's state.

#include "incubator/IncubadoraState.h"

#include "incubator/WinnerDiscovery.h"
#include "shell/Dialogs.h"
#include "store/PreferencesStore.h"

#include <QLoggingCategory>
#include <QCoro/QCoroTimer>

Q_DECLARE_LOGGING_CATEGORY(lcIncubadora)

namespace yemaro {

// ---- The winner ---------------------------------------------------------------------------

void IncubadoraState::_registrarGanador(QString direccion, int numero, std::optional<quint64> bloque)
{
    if (m_limpiando)
        return;
    m_direccionGanador = direccion;
    m_numeroGanador = numero;
    m_ganadorRegistrado = true;
    Q_EMIT estadoChanged();
    m_busqueda->_detenerBusquedaGanador();
    // Runs at most once per screen, however often the winner is handed over.
    m_busqueda->_consultarPagosDelSorteo(direccion, bloque);
    // A winner found during the phases waits for their end to be shown.
    if (m_temporizadoresFinalizados && !m_limpiando)
        _mostrarGanadorYLimpiar();
}

void IncubadoraState::_mostrarGanadorYLimpiar()
{
    if (m_limpiando || !ganadorConocido())
        return;
    m_busqueda->_detenerBusquedaGanador();
    m_mostrandoGanador = true;
    m_faseCargando = false;
    m_faseBuscando = false;
    m_tiempoRestante = 0;
    Q_EMIT estadoChanged();
    _iniciarLimpieza();
}

void IncubadoraState::registrarPagos(const incubator::PagosDelSorteo &pagos)
{
    m_pagos = pagos;
    if (m_pagos.hayNovedades() && m_segundosSalida > 0)
        m_segundosSalida = kSalidaConNovedades;
    Q_EMIT estadoChanged();
}

// ---- Leaving ------------------------------------------------------------------------------

void IncubadoraState::_iniciarLimpieza()
{
    if (m_limpiando)
        return;
    m_limpiando = true;
    m_pollingActivo = false;
    m_pollingTimer.stop();
    m_contadorVisualTimer.stop();
    m_faseTimer.stop();
    m_busqueda->_detenerBusquedaGanador();
    m_salidaTimer.stop();
    m_segundosSalida = m_pagos.hayNovedades() ? kSalidaConNovedades : kSalidaSinNovedades;
    Q_EMIT estadoChanged();
    m_salidaTimer.start();
}

void IncubadoraState::ticSalida()
{
    --m_segundosSalida;
    Q_EMIT estadoChanged();
    if (m_segundosSalida <= 0) {
        m_salidaTimer.stop();
        volverAUnNidoNuevo();
    }
}

void IncubadoraState::volverAUnNidoNuevo()
{
    // The screen's own questions go with it: a "¿Quieres salir?" left over the fresh nest
    // screen would answer a monitor that no longer exists.
    if (m_services.dialogs)
        m_services.dialogs->closeOpenedBy(this);
    QPointer<Navigation> navigation = m_services.navigation;
    if (!navigation)
        return;
    QMetaObject::invokeMethod(
        navigation,
        [navigation] {
            if (navigation)
                navigation->replaceAll(QStringLiteral("NidoScreen"));
        },
        Qt::QueuedConnection);
}

QCoro::Task<bool> IncubadoraState::allowLeave()
{
    QPointer<Dialogs> dialogs = m_services.dialogs;
    if (!dialogs)
        co_return false;
    QPointer self(this);
    // Built before the co_await: g++ 12 miscompiles braced maps inside await expressions.
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), QStringLiteral("¿Quieres salir?"));
    properties.insert(QStringLiteral("text"), QStringLiteral("No pasa nada, ya estás participando.\n"));
    properties.insert(QStringLiteral("confirmText"), QStringLiteral("Salir"));
    properties.insert(QStringLiteral("cancelText"), QStringLiteral("Cancelar"));
    properties.insert(QStringLiteral("destructive"), true);
    const QVariant answer = co_await dialogs->open(QStringLiteral("ConfirmDialog"), properties, this);
    if (!self)
        co_return false;
    if (answer.toBool())
        volverAUnNidoNuevo();
    // The incubator is never popped back to the basket list: leaving replaces the stack.
    co_return false;
}

void IncubadoraState::mostrarInformacion()
{
    if (m_services.dialogs)
        m_services.dialogs->open(QStringLiteral("incubator/InformacionIncubadoraDialog"), {}, this);
}

// ---- The notice card ----------------------------------------------------------------------

QCoro::Task<> IncubadoraState::_cargarPreferenciaMensaje()
{
    QPointer self(this);
    // Preferences answer on a later turn of the event loop, after the start-up has shown
    // the card: the answer is what hides it.
    QTimer turno;
    turno.setSingleShot(true);
    turno.start(0);
    co_await turno;
    if (!self)
        co_return;
    try {
        if (!m_services.preferences)
            co_return;
        const bool valor = m_services.preferences->boolValue(kPreferenciaMensaje).value_or(false);
        m_mostrarMensaje = !valor;
        m_noMostrarMensaje = valor;
        Q_EMIT estadoChanged();
    } catch (const std::exception &error) {
        // The card stays shown.
        qCDebug(lcIncubadora) << "notice preference read:" << error.what();
    }
}

QCoro::Task<> IncubadoraState::_guardarPreferenciaMensaje(bool valor)
{
    if (!m_services.preferences)
        throw std::runtime_error("no preferences store");
    m_services.preferences->setBool(kPreferenciaMensaje, valor);
    co_return;
}

void IncubadoraState::setNoMostrarMensaje(bool value)
{
    if (m_noMostrarMensaje == value)
        return;
    m_noMostrarMensaje = value;
    Q_EMIT estadoChanged();
}

void IncubadoraState::entendido()
{
    // A captureless coroutine: what it needs lives in its own frame, not in a closure.
    [](QPointer<IncubadoraState> self) -> QCoro::Task<> {
        try {
            co_await self->_guardarPreferenciaMensaje(self->m_noMostrarMensaje);
        } catch (const std::exception &error) {
            // The card stays open; "Entendido" tries the write again.
            qCDebug(lcIncubadora) << "notice preference write:" << error.what();
            co_return;
        }
        if (!self)
            co_return;
        self->m_mostrarMensaje = false;
        Q_EMIT self->estadoChanged();
    }(this);
}

} // namespace yemaro
