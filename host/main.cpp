#include "CoreDumps.h"
#include "MainWindow.h"

#include "shell/AppMain.h"

#include <QGuiApplication>

int main(int argc, char *argv[])
{
    // Before anything can hold a secret.
    disableCoreDumps();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Yemaro 2.5"));
    QGuiApplication::setOrganizationName(QStringLiteral("Yemaro"));
    // Closing the main window ends the program.
    QGuiApplication::setQuitOnLastWindowClosed(true);

    MainWindow window;
    yemaro::main(window.registry(), window);
    return QGuiApplication::exec();
}
