// The toolkit's floors for bench/startup: a Qt Quick Controls Material window of the
// program's size with three controls, or (`texts-es`, `texts-en`) the same window drawing
// the home screen's texts and emoji in that language; compiled and started the way the
// program starts its own window (a QQuickView on an ahead-of-time compiled QML module).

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
    const QString mode = argc > 1 ? QString::fromLatin1(argv[1]) : QString();
    if (mode.startsWith(QLatin1String("texts-"))) {
        view.setInitialProperties({{QStringLiteral("lang"), mode.mid(6)}});
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/BareWindow/HomeTexts.qml")));
    } else {
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/BareWindow/BareWindow.qml")));
    }
    view.show();
    return QGuiApplication::exec();
}
