/*
 * Gives QML the current Navigation and whether it can go back, both read from AppContext at each
 * call; watch() passes the navigation's depthChanged on as canGoBackChanged.
 */
#include "shell/Shell.h"

#include "shell/AppContext.h"

#include <QTimer>

namespace yemaro {

Shell::Shell(QObject *parent) : QObject(parent)
{
    watch();
}

void Shell::watch()
{
    if (m_watched == AppContext::current().navigation)
        return;
    m_watched = AppContext::current().navigation;
    if (m_watched)
        connect(m_watched, &Navigation::depthChanged, this, &Shell::canGoBackChanged);
    Q_EMIT servicesChanged();
    Q_EMIT canGoBackChanged();
}

Navigation *Shell::navigation() const
{
    return AppContext::current().navigation;
}

bool Shell::canGoBack() const
{
    const auto *navigation = AppContext::current().navigation.data();
    // At depth 1 only the root screen is left.
    return navigation && navigation->depth() > 1;
}

} // namespace yemaro
