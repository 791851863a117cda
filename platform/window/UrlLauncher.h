#pragma once

#include "PlatformExport.h"

#include <QDesktopServices>
#include <QObject>
#include <QUrl>

namespace platform {

class PluginRegistrar;

// Opens a URL in the user's browser or mail program.
class PLATFORM_EXPORT UrlLauncher : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual bool open(const QUrl &url) { return QDesktopServices::openUrl(url); }
    static void registerWith(PluginRegistrar &registrar);
};

} // namespace platform
