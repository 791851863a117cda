/*
 * Reduces the check box's loosely typed value to one accepted flag, and pushes the nest screen
 * only while that flag is set.
 */
#include "shell/HomeScreenState.h"

#include "shell/Navigation.h"

namespace yemaro {

HomeScreenState::HomeScreenState(QObject *parent) : HomeScreenState(AppContext::current(), parent) {}

HomeScreenState::HomeScreenState(AppServices services, QObject *parent)
    : QObject(parent), m_services(std::move(services))
{
}

void HomeScreenState::setAceptaTerminos(const QVariant &value)
{
    bool accepted = false;
    // A check state arrives as a number: Qt::Checked is 2, so 0 and 1 (partially checked) both
    // come out as not accepted.
    if (value.typeId() == QMetaType::Bool)
        accepted = value.toBool();
    else if (value.canConvert<int>() && value.isValid() && !value.isNull())
        accepted = value.toInt() == Qt::Checked;
    if (accepted == m_terminosAceptados)
        return;
    m_terminosAceptados = accepted;
    Q_EMIT terminosAceptadosChanged();
}

void HomeScreenState::entrarAlJuego()
{
    if (!m_terminosAceptados || !m_services.navigation)
        return;
    m_services.navigation->push(QStringLiteral("NidoScreen"));
}

} // namespace yemaro
