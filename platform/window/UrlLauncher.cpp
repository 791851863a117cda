/*
 * Hands the registrar a new UrlLauncher, created without a parent.
 */
#include "window/UrlLauncher.h"

#include "PluginRegistry.h"

namespace platform {

void UrlLauncher::registerWith(PluginRegistrar &registrar)
{
    registrar.provide(new UrlLauncher());
}

} // namespace platform
