/*
 * Sends each text as an asynchronous D-Bus call and keeps the id the service replies with, since
 * the later token, click and close signals are matched by that id. A click emits activated with
 * the token stored for its id, and a close forgets both. When the bus is not connected or the call
 * fails, the text goes to the fallback notifier, whose own clicks come out through the same
 * activated signal.
 */
#include "follow/FreedesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNotify, "yemaro.notify")

namespace yemaro {

namespace {

const QString kAppName = QStringLiteral("Yemaro 2.5");
// The installed desktop entry and icon: the service takes the program's name and icon
// from them.
const QString kDesktopEntry = QStringLiteral("org.yemaro.Yemaro_2_5");
// The service's own default time on screen.
constexpr int kServerTimeout = -1;

} // namespace

FreedesktopNotifier::FreedesktopNotifier(std::function<QDBusConnection()> openBus,
                                         std::unique_ptr<DesktopNotifier> fallback, QObject *parent)
    : DesktopNotifier(parent), m_openBus(std::move(openBus)), m_fallback(std::move(fallback))
{
    if (m_fallback)
        connect(m_fallback.get(), &DesktopNotifier::activated, this, &DesktopNotifier::activated);
}

FreedesktopNotifier::~FreedesktopNotifier() = default;

QDBusConnection *FreedesktopNotifier::bus()
{
    // The connection is kept even when opening it failed, so m_openBus runs once and the signals
    // are connected at most once; later calls only test isConnected again.
    if (!m_bus) {
        m_bus = m_openBus();
        if (!m_bus->isConnected()) {
            qCDebug(lcNotify) << "no session bus: notifications go to the tray";
        } else {
            // Before the first notification, so that no click on it is missed.
            m_bus->connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                           SLOT(onActionInvoked(uint, QString)));
            m_bus->connect(service, path, interface, QStringLiteral("ActivationToken"), this,
                           SLOT(onActivationToken(uint, QString)));
            m_bus->connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                           SLOT(onClosed(uint, uint)));
        }
    }
    return m_bus->isConnected() ? &*m_bus : nullptr;
}

void FreedesktopNotifier::handOver(const QString &text)
{
    if (m_fallback)
        m_fallback->notify(text);
}

void FreedesktopNotifier::notify(const QString &text)
{
    QDBusConnection *const bus = this->bus();
    if (!bus) {
        handOver(text);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    // Actions go in pairs of key and label, so these two strings are one action.
    const QStringList actions{defaultAction, tr("Ver Mis sorteos")};
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
    // The order and types are those of Notify: program, id to replace, icon, summary, body,
    // actions, hints, timeout. Id 0 replaces nothing, so each text gets its own notification, as a
    // summary with an empty body.
    call << kAppName << uint(0) << kDesktopEntry << text << QString() << actions << hints << kServerTimeout;
    auto *watcher = new QDBusPendingCallWatcher(bus->asyncCall(call), this);
    // The text is captured by copy because the reply comes after notify has returned.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, text] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            // No service on the bus (or one that fails): the message is not lost.
            qCDebug(lcNotify) << "notification not shown:" << reply.error().message();
            handOver(text);
            return;
        }
        m_shown.insert(reply.value());
    });
}

void FreedesktopNotifier::onActivationToken(uint id, const QString &token)
{
    if (m_shown.contains(id))
        m_tokens.insert(id, token);
}

void FreedesktopNotifier::onActionInvoked(uint id, const QString &action)
{
    // Other programs' notifications come through the same signal.
    if (!m_shown.contains(id) || action != defaultAction)
        return;
    // take() removes the token, so it is handed out once; with none stored it gives an empty
    // string.
    Q_EMIT activated(m_tokens.take(id));
}

void FreedesktopNotifier::onClosed(uint id, uint)
{
    m_shown.remove(id);
    m_tokens.remove(id);
}

} // namespace yemaro
