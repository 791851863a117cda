#pragma once

class QWindow;

namespace platform {
class PluginRegistry;
}

// Registers the six platform plug-ins, in this order: secure storage, standard folders,
// screen information, preferences, URL launcher, window manager (which manages `window`).
void RegisterGeneratedPlugins(platform::PluginRegistry &registry, QWindow *window);
