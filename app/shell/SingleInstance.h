#pragma once

#include "AppExport.h"

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

#if defined(Q_OS_LINUX)
#include <QDBusConnection>
#endif

class QLocalServer;
class QLockFile;

namespace yemaro {

// One running program per user and network build: two would follow the same draws and
// notify twice, and write the same history cache. The first start holds a well-known name
// on the session bus and serves org.freedesktop.Application's Activate there, the desktop's
// usual single-instance mechanism (GApplication and KDBusService do the same); a later start
// calls Activate, with its own activation token, and ends. Without a session bus the name
// is a lock file in the user's runtime folder, and the call a line on a local socket beside
// it. A start after the first has ended starts normally: the bus drops a name with its
// owner, and a lock file whose process is gone is taken over.
class APP_EXPORT SingleInstance : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
public:
#if defined(Q_OS_LINUX)
    // bus: the session bus to hold `name` on; none to use the lock file in runtimeFolder.
    SingleInstance(QString name, std::optional<QDBusConnection> bus, QString runtimeFolder, QObject *parent = nullptr);
#else
    SingleInstance(QString name, QString runtimeFolder, QObject *parent = nullptr);
#endif
    ~SingleInstance() override;

    // True when no other instance runs: this one answers later starts from now on. False
    // when another runs, which has been asked to bring its window forward with this start's
    // activation token.
    bool claim(const QString &activationToken);

    // The name of this build's program: apart from a release's, every build keeps its own
    // names (as it does its key chain's), so a devnet build runs beside a release.
    static QString nameOfThisBuild();
    // The object that answers Activate, from the name as the desktop's convention has it
    // ("org.yemaro.Yemaro_2_5" → "/org/yemaro/Yemaro_2_5").
    static QString objectPath(const QString &name);
    // The token the desktop started this program with, for the window it will raise.
    static QString launchToken();
#if defined(Q_OS_LINUX)
    // The session bus, when one is set up for this user; none rather than starting one.
    static std::optional<QDBusConnection> sessionBus();
#endif

public Q_SLOTS:
    // org.freedesktop.Application.Activate: a later start asks for the window.
    Q_SCRIPTABLE void Activate(const QVariantMap &platformData);

Q_SIGNALS:
    void activationRequested(const QString &activationToken);

private:
    std::optional<bool> claimOnBus(const QString &activationToken);
    bool claimWithLock(const QString &activationToken);

    QString m_name;
#if defined(Q_OS_LINUX)
    std::optional<QDBusConnection> m_bus;
#endif
    QString m_runtimeFolder;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
};

} // namespace yemaro
