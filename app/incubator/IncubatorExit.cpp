/*
 * Leaves the incubator by closing the dialogs its screen opened and queueing a replacement of the
 * whole navigation stack, directly or after a confirm dialog is answered with yes.
 */
#include "incubator/IncubatorExit.h"

#include "shell/Dialogs.h"
#include "shell/Navigation.h"

#include <QVariantMap>

namespace yemaro {

// The address of pantalla marks whose dialogs to close, so it must outlive this object.
IncubatorExit::IncubatorExit(QPointer<Dialogs> dialogs, QPointer<Navigation> navigation, const QObject &pantalla)
    : m_dialogs(std::move(dialogs)), m_navigation(std::move(navigation)), m_pantalla(pantalla)
{
}

void IncubatorExit::volverAUnNidoNuevo()
{
    if (m_dialogs)
        m_dialogs->closeOpenedBy(&m_pantalla);
    // The queued lambda captures this local pointer, not the object, which may be gone when it
    // runs.
    QPointer<Navigation> navigation = m_navigation;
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

QCoro::Task<bool> IncubatorExit::preguntar()
{
    QPointer<Dialogs> dialogs = m_dialogs;
    if (!dialogs)
        co_return false;
    QPointer self(this);
    // Built before the co_await: g++ 12 miscompiles braced maps inside await expressions.
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), tr("¿Quieres salir?"));
    properties.insert(QStringLiteral("text"), tr("No pasa nada, ya estás participando.\n"));
    properties.insert(QStringLiteral("confirmText"), tr("Salir"));
    properties.insert(QStringLiteral("cancelText"), tr("Cancelar"));
    properties.insert(QStringLiteral("destructive"), true);
    const QVariant answer = co_await dialogs->open(QStringLiteral("ConfirmDialog"), properties, &m_pantalla);
    if (!self)
        co_return false;
    // Cancelling, or an invalid answer, converts to false and the player stays.
    if (answer.toBool())
        volverAUnNidoNuevo();
    co_return false;
}

} // namespace yemaro
