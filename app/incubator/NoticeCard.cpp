#include "incubator/NoticeCard.h"

#include <QLoggingCategory>
#include <QTimer>
#include <QCoro/QCoroTimer>

Q_DECLARE_LOGGING_CATEGORY(lcIncubadora)

namespace yemaro {

NoticeCard::NoticeCard(QPointer<platform::PreferencesStore> preferences) : m_preferences(std::move(preferences))
{
}

QCoro::Task<> NoticeCard::_cargarPreferenciaMensaje()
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
        if (!m_preferences)
            co_return;
        const bool valor = m_preferences->boolValue(kPreferencia).value_or(false);
        m_mostrarMensaje = !valor;
        m_noMostrarMensaje = valor;
        Q_EMIT changed();
    } catch (const std::exception &error) {
        // The card stays shown.
        qCDebug(lcIncubadora) << "notice preference read:" << error.what();
    }
}

QCoro::Task<> NoticeCard::_guardarPreferenciaMensaje(bool valor)
{
    if (!m_preferences)
        throw std::runtime_error("no preferences store");
    m_preferences->setBool(kPreferencia, valor);
    co_return;
}

void NoticeCard::setNoMostrarMensaje(bool value)
{
    if (m_noMostrarMensaje == value)
        return;
    m_noMostrarMensaje = value;
    Q_EMIT changed();
}

void NoticeCard::entendido()
{
    // A captureless coroutine: what it needs lives in its own frame, not in a closure.
    [](QPointer<NoticeCard> self) -> QCoro::Task<> {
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
        Q_EMIT self->changed();
    }(this);
}

} // namespace yemaro
