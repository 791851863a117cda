#include "follow/TrayNotifier.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QSystemTrayIcon>

Q_DECLARE_LOGGING_CATEGORY(lcNotify)

namespace yemaro {

TrayNotifier::TrayNotifier(std::function<bool()> trayAvailable, QObject *parent)
    : DesktopNotifier(parent), m_trayAvailable(std::move(trayAvailable))
{
    // Back at the window, the player sees what the message said: the icon has done its job.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            retire();
    });
}

TrayNotifier::~TrayNotifier() = default;

std::function<bool()> TrayNotifier::systemTray()
{
    // A tray without the desktop's own item protocol is drawn with widgets.
    return [] { return qobject_cast<QApplication *>(QCoreApplication::instance()) && QSystemTrayIcon::isSystemTrayAvailable(); };
}

bool TrayNotifier::iconShown() const
{
    return m_icon && m_icon->isVisible();
}

void TrayNotifier::notify(const QString &text)
{
    if (!m_trayAvailable || !m_trayAvailable()) {
        qCDebug(lcNotify) << "no system tray: notification dropped";
        return;
    }
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(QGuiApplication::windowIcon(), this);
        connect(m_icon, &QSystemTrayIcon::messageClicked, this, &TrayNotifier::clicked);
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                clicked();
        });
    }
    // The icon says the last message too, for a tray that shows no messages of its own.
    m_icon->setToolTip(text);
    m_icon->show();
    m_icon->showMessage(QStringLiteral("Yemaro 2.5"), text, QSystemTrayIcon::Information);
}

void TrayNotifier::clicked()
{
    retire();
    Q_EMIT activated(QString());
}

void TrayNotifier::retire()
{
    if (m_icon)
        m_icon->hide();
}

} // namespace yemaro
