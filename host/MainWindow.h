#pragma once

#include "PluginRegistry.h"

#include <QQuickView>

// The main window: it hosts the app view, whose engine runs the App library, and owns the
// registry through which the App library reaches the platform plug-ins.
class MainWindow final : public QQuickView
{
    Q_OBJECT
public:
    explicit MainWindow(QWindow *parent = nullptr);

    platform::PluginRegistry &registry() { return m_registry; }

private:
    platform::PluginRegistry m_registry;
};
