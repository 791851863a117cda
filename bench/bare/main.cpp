// The toolkit's floor for bench/startup: a Qt Quick Controls Material window of the
// program's size with three controls, compiled and started the way the program starts
// its own window (a QQuickView on an ahead-of-time compiled QML module).

#include <QGuiApplication>
#include <QQuickStyle>
#include <QQuickView>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQuickView view;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setColor(Qt::black);
    view.resize(450, 750);
    view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/BareWindow/BareWindow.qml")));
    view.show();
    return QGuiApplication::exec();
}
