#include "CoreDumps.h"
#include "MainWindow.h"

#include "root/AppMain.h"
#include "shell/SingleInstance.h"
#include "shell/WindowActivation.h"

#include <QApplication>
#include <QStandardPaths>

int main(int argc, char *argv[])
{
    // Before anything can hold a secret.
    disableCoreDumps();
    // A widgets application: the system tray, where notifications fall back to, draws with
    // widgets on desktops without a tray protocol of their own.
    QApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Yemaro 2.5"));
    QGuiApplication::setOrganizationName(QStringLiteral("Yemaro"));
    // Closing the main window ends the program.
    QGuiApplication::setQuitOnLastWindowClosed(true);

    // A second start brings the first one's window forward and ends here.
    const QString name = yemaro::SingleInstance::nameOfThisBuild();
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
#if defined(Q_OS_LINUX)
    yemaro::SingleInstance instance(name, yemaro::SingleInstance::sessionBus(), runtime);
#else
    yemaro::SingleInstance instance(name, runtime);
#endif
    if (!instance.claim(yemaro::SingleInstance::launchToken()))
        return 0;

    MainWindow window;
    QObject::connect(&instance, &yemaro::SingleInstance::activationRequested, &window, &yemaro::bringWindowForward);
    yemaro::main(window.registry(), window);
    return QGuiApplication::exec();
}
