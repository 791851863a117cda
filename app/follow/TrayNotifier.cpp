#include "follow/TrayNotifier.h"

#include <QGuiApplication>
#include <QSystemTrayIcon>

namespace yemaro {

TrayNotifier::TrayNotifier(QObject *parent) : DesktopNotifier(parent)
{
}

TrayNotifier::~TrayNotifier() = default;

void TrayNotifier::notify(const QString &text)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(QGuiApplication::windowIcon(), this);
        connect(m_icon, &QSystemTrayIcon::messageClicked, this, &DesktopNotifier::activated);
    }
    // A message needs its icon in the tray.
    m_icon->show();
    m_icon->showMessage(QStringLiteral("Yemaro 2.5"), text, QSystemTrayIcon::Information);
}

} // namespace yemaro
