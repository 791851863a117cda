/*
 * Drives a QML stack item from C++. Screen names are mapped to QML urls, and pushes, pops and
 * replacements go by name to the item's JavaScript functions, while the depth and the top screen
 * are read back from it. Without a stack these calls do nothing and the depth is 0. back() is the
 * guarded way out: it asks the current page's guard first, whereas pop() goes ahead without
 * asking.
 */
#include "shell/QmlNavigation.h"

#include "shell/AppContext.h"

#include <QHash>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcNavigation, "yemaro.navigation")

namespace yemaro {

namespace {
// The keys are the names that push() and replaceAll() accept and that topScreen() gives back.
const QHash<QString, QString> &screenFiles()
{
    static const QHash<QString, QString> files = {
        {QStringLiteral("HomeScreen"), QStringLiteral("shell/HomeScreen.qml")},
        {QStringLiteral("NidoScreen"), QStringLiteral("nest/NidoScreen.qml")},
        {QStringLiteral("CanastasScreen"), QStringLiteral("baskets/CanastasScreen.qml")},
        {QStringLiteral("Incubadora"), QStringLiteral("incubator/Incubadora.qml")},
        {QStringLiteral("MisSorteosScreen"), QStringLiteral("history/MisSorteosScreen.qml")},
    };
    return files;
}
} // namespace

QmlNavigation::QmlNavigation(QObject *parent) : Navigation(parent)
{
    AppContext::current().navigation = this;
}

QmlNavigation::~QmlNavigation() = default;

QUrl QmlNavigation::screenUrl(const QString &screen)
{
    const auto file = screenFiles().value(screen);
    Q_ASSERT_X(!file.isEmpty(), "QmlNavigation", "unknown screen");
    return QUrl(QStringLiteral("qrc:/qt/qml/Yemaro/") + file);
}

void QmlNavigation::setStack(QQuickItem *stack)
{
    if (m_stack == stack)
        return;
    // Otherwise the former stack's depth changes would still be passed on as this object's.
    if (m_stack)
        disconnect(m_stack, nullptr, this, nullptr);
    m_stack = stack;
    // Connected by signal name because depthChanged belongs to the QML type, not to QQuickItem, so
    // a member pointer is not available.
    if (m_stack)
        connect(m_stack, SIGNAL(depthChanged()), this, SIGNAL(depthChanged()));
    Q_EMIT stackChanged();
    // The new stack may differ in depth without having signalled anything itself.
    Q_EMIT depthChanged();
}

void QmlNavigation::push(const QString &screen, const QVariantMap &params)
{
    if (!m_stack)
        return;
    // Untyped parameters of a QML function are QVariant to the meta-object system, so the url and
    // the map must be wrapped to match.
    QMetaObject::invokeMethod(m_stack, "pushScreen", Q_ARG(QVariant, screenUrl(screen)),
                              Q_ARG(QVariant, params));
}

void QmlNavigation::pop()
{
    // The stack looks at its depth when the pop's turn comes, after any push still being built.
    if (m_stack)
        QMetaObject::invokeMethod(m_stack, "popScreen");
}

void QmlNavigation::replaceAll(const QString &screen, const QVariantMap &params)
{
    if (!m_stack)
        return;
    QMetaObject::invokeMethod(m_stack, "replaceAllScreens", Q_ARG(QVariant, screenUrl(screen)),
                              Q_ARG(QVariant, params));
}

int QmlNavigation::depth() const
{
    return m_stack ? m_stack->property("depth").toInt() : 0;
}

QString QmlNavigation::topScreen() const
{
    if (!m_stack)
        return {};
    QVariant top;
    QMetaObject::invokeMethod(m_stack, "upcomingTop", Q_RETURN_ARG(QVariant, top));
    // A page still being built is known by its file; a page on the stack by its name.
    const QString shown = top.toString();
    // Turns a file back into its name: "qrc:/qt/qml/Yemaro/nest/NidoScreen.qml" gives
    // "NidoScreen". Text that matches no url is returned unchanged.
    for (auto it = screenFiles().cbegin(); it != screenFiles().cend(); ++it) {
        if (shown == screenUrl(it.key()).toString())
            return it.key();
    }
    return shown;
}

QCoro::Task<bool> QmlNavigation::back()
{
    if (!m_stack || depth() <= 1)
        co_return false;
    // This object and the page can both be destroyed while the guard is awaited, hence the tracked
    // pointers.
    QPointer self(this);
    QPointer<QQuickItem> page = m_stack->property("currentItem").value<QQuickItem *>();
    if (page) {
        auto *guardObject = page->property("backGuard").value<QObject *>();
        if (auto *guard = dynamic_cast<BackGuard *>(guardObject)) {
            const bool leave = co_await guard->allowLeave();
            // The screen may have been replaced while the player was being asked.
            if (!self || !leave || m_stack->property("currentItem").value<QQuickItem *>() != page)
                co_return false;
        }
    }
    pop();
    co_return true;
}

} // namespace yemaro
