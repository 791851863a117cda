#pragma once

#include "PlatformExport.h"

#include <QObject>
#include <QStandardPaths>

namespace platform {

class PluginRegistrar;

// Locator of the user's standard folders. The game itself keeps nothing in files; the
// service is offered for completeness of the host's plug-in set.
class PLATFORM_EXPORT StandardFolders : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    virtual QString location(QStandardPaths::StandardLocation which) const
    {
        return QStandardPaths::writableLocation(which);
    }
    static void registerWith(PluginRegistrar &registrar);
};

} // namespace platform
