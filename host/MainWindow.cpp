#include "MainWindow.h"

#include "GeneratedPluginRegistrant.h"

MainWindow::MainWindow(QWindow *parent) : QQuickView(parent)
{
    // Giving the view its content may resize the window; keep the frame it was created with
    // until the App library sets the real geometry.
    const QRect frame = geometry();
    setResizeMode(QQuickView::SizeRootObjectToView);
    setGeometry(frame);

    RegisterGeneratedPlugins(m_registry, this);
}
