#include "root/AppMain.h"

#include "PluginRegistry.h"
#include "shell/AppContext.h"
#include "follow/DesktopNotifier.h"
#include "follow/FollowTimings.h"
#include "records/HistoryTimings.h"
#include "root/SorteoEnCurso.h"
#include "shell/KeyboardActivation.h"
#include "shell/LanguageSettings.h"

#include "store/PreferencesStore.h"
#include "store/SecureStore.h"
#include "window/UrlLauncher.h"
#include "window/WindowManager.h"

#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickView>

namespace yemaro {

namespace {

platform::WindowOptions mainWindowOptions()
{
    return {QSize(450, 750), true, QSize(380, 500), QStringLiteral("Yemaro 2.5")};
}

QCoro::Task<> showAndFocus(platform::WindowManager *manager)
{
    co_await manager->show();
    co_await manager->focus();
}

QCoro::Task<> setUpWindow(platform::WindowManager *manager)
{
    co_await manager->ensureInitialized();
    // Not awaited: the first screen is built and drawn while the window is being set up.
    manager->waitUntilReadyToShow(mainWindowOptions(), [manager]() { return showAndFocus(manager); });
}

} // namespace

void prepareEngine(QQuickView &view)
{
    // The style can be chosen once per process, before the first control is loaded.
    static const bool styled = [] {
        QQuickStyle::setStyle(QStringLiteral("Material"));
        return true;
    }();
    Q_UNUSED(styled);
    view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setColor(Qt::black);
}

void main(platform::PluginRegistry &registry, QQuickView &view)
{
    // 1. Everything the QML side needs before it is loaded.
    prepareEngine(view);
    KeyboardActivation::install();
    auto &services = AppContext::current();
    services.secureStore = registry.secureStore();
    services.preferences = registry.preferences();
    services.urlLauncher = registry.urlLauncher();
    services.notifier = DesktopNotifier::forThisPlatform(&view).release();   // the view owns it
    // The translator is in place before the first text is drawn.
    LanguageSettings::instance().start(services.preferences, view.engine());

    // 2.-4. Window set-up, which goes on after this function has returned.
    if (auto *manager = registry.windowManager())
        setUpWindow(manager);

    // 5. The overlay host, with the application inside it.
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Yemaro/shell/Main.qml")));

    // 6. The start-up line and the follower of the wallet's draws, for the whole run: the
    // window's navigation and message bar exist now. The first nest screen starts it.
    StartupLine::setProgramLine(new SorteoEnCurso(services, AppContext::timings<HistoryTimings>(),
                                                  AppContext::timings<FollowTimings>(), nullptr, &view));
}

} // namespace yemaro
