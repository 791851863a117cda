// Opens the real program window, walks it to every screen and dialog it can reach, and
// saves one picture of each, named after it, into the folder given on the command line.

#include "MainWindow.h"
#include "UiDriver.h"
#include "shell/AppMain.h"

#include <QDir>
#include <QGuiApplication>
#include <QQuickItem>
#include <QTimer>

#include <cstdio>

namespace {

int failures = 0;

void fail(const char *what)
{
    std::fprintf(stderr, "screenshots: %s\n", what);
    ++failures;
}

void shoot(QQuickWindow *window, const QDir &dir, const QString &name)
{
    // Let animations (dialog fade-in, button ripples) settle before the picture.
    uidriver::waitFor([] { return false; }, 600);
    const QString path = dir.filePath(name + QStringLiteral(".png"));
    if (uidriver::saveScreenshot(window, path))
        std::fprintf(stdout, "%s\n", qPrintable(path));
    else
        fail(qPrintable(QStringLiteral("cannot save ") + path));
}

bool clickNamed(QQuickWindow *window, const char *objectName)
{
    QQuickItem *item = nullptr;
    uidriver::waitFor([&] {
        item = uidriver::findItem(window, QString::fromLatin1(objectName));
        return item && uidriver::isShown(item);
    });
    if (!uidriver::click(window, item)) {
        fail(objectName);
        return false;
    }
    return true;
}

void homeScreens(QQuickWindow *window, const QDir &dir)
{
    shoot(window, dir, QStringLiteral("home"));
    clickNamed(window, "aceptoCheckBox");
    shoot(window, dir, QStringLiteral("home-accepted"));
    if (clickNamed(window, "verTerminosButton")) {
        shoot(window, dir, QStringLiteral("terminos"));
        clickNamed(window, "cerrarTerminosButton");
    }
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Yemaro 2.5"));
    QGuiApplication::setOrganizationName(QStringLiteral("Yemaro"));
    const QDir dir(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("screenshots"));
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "screenshots: cannot create %s\n", qPrintable(dir.path()));
        return 1;
    }

    MainWindow window;
    yemaro::main(window.registry(), window);
    if (!uidriver::waitFor([&] { return window.isExposed() && window.size() == QSize(450, 750); }, 10000)) {
        std::fprintf(stderr, "screenshots: the window did not come up\n");
        return 1;
    }

    homeScreens(&window, dir);
    return failures == 0 ? 0 : 1;
}
