/*
 * Lets one process hold a name and turns later starts into an activationRequested signal in that
 * process. claim() tries the session bus first and uses a lock file with a local socket when
 * claimOnBus() gives no value; on both ways the later start's token ends up in Activate(). A later
 * start waits a bounded time and gets false even when nobody answered. The name or lock is held
 * through this object, so it has to live as long as the claim should.
 */
#include "shell/SingleInstance.h"

#include "store/StoreNames.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QLoggingCategory>

#if defined(Q_OS_LINUX)
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#endif

Q_LOGGING_CATEGORY(lcInstance, "yemaro.instance")

namespace yemaro {

namespace {

// Must equal the "D-Bus Interface" class info in the header, under which Activate is exported.
const QString kInterface = QStringLiteral("org.freedesktop.Application");
// platform_data keys of Activate: Wayland's xdg-activation token and X11's startup id.
const QString kActivationToken = QStringLiteral("activation-token");
const QString kStartupId = QStringLiteral("desktop-startup-id");
// How long a later start waits for the first to take its call.
constexpr int kAnswerMs = 5'000;

} // namespace

#if defined(Q_OS_LINUX)
SingleInstance::SingleInstance(QString name, std::optional<QDBusConnection> bus, QString runtimeFolder, QObject *parent)
    : QObject(parent), m_name(std::move(name)), m_bus(std::move(bus)), m_runtimeFolder(std::move(runtimeFolder))
{
}
#else
SingleInstance::SingleInstance(QString name, QString runtimeFolder, QObject *parent)
    : QObject(parent), m_name(std::move(name)), m_runtimeFolder(std::move(runtimeFolder))
{
}
#endif

SingleInstance::~SingleInstance()
{
#if defined(Q_OS_LINUX)
    // Also runs after a lost claim, where the bus keeps the name, as it releases one only for its
    // owner.
    if (m_bus && m_bus->isConnected()) {
        m_bus->unregisterObject(objectPath(m_name));
        m_bus->unregisterService(m_name);
    }
#endif
}

QString SingleInstance::nameOfThisBuild()
{
    // "Yemaro_2_5" or "Yemaro_2_5-devnet": a bus name's parts hold no '-' by convention.
    QString service = platform::StoreNames::thisBuild().keychainService();
    // "Yemaro_2_5-devnet" becomes "org.yemaro.Yemaro_2_5.devnet".
    return QStringLiteral("org.yemaro.") + service.replace(QLatin1Char('-'), QLatin1Char('.'));
}

QString SingleInstance::objectPath(const QString &name)
{
    // The copy is needed because replace() edits the string in place.
    return QLatin1Char('/') + QString(name).replace(QLatin1Char('.'), QLatin1Char('/'));
}

QString SingleInstance::launchToken()
{
    const QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    return token.isEmpty() ? qEnvironmentVariable("DESKTOP_STARTUP_ID") : token;
}

#if defined(Q_OS_LINUX)
std::optional<QDBusConnection> SingleInstance::sessionBus()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Asking for the session bus can launch one when no address is set, so it is asked for only if
    // the variable or the runtime folder's "bus" socket points to an existing one.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")
        && (runtime.isEmpty() || !QFile::exists(runtime + QStringLiteral("/bus"))))
        return std::nullopt;
    return QDBusConnection::sessionBus();
}
#endif

bool SingleInstance::claim(const QString &activationToken)
{
    // A held false is an answer too: another process has the name, and the lock must not be tried.
    // Only an empty optional leads on to it.
    if (const std::optional<bool> claimed = claimOnBus(activationToken))
        return *claimed;
    return claimWithLock(activationToken);
}

std::optional<bool> SingleInstance::claimOnBus(const QString &activationToken)
{
#if defined(Q_OS_LINUX)
    if (!m_bus || !m_bus->isConnected() || !m_bus->interface())
        return std::nullopt;
    const QString path = objectPath(m_name);
    // The object first, so that a start that sees the name finds it answering.
    if (!m_bus->registerObject(path, this, QDBusConnection::ExportScriptableSlots))
        return std::nullopt;
    // Without queueing, a taken name is reported at once instead of being handed over later;
    // without replacement, no later start can take the name away.
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = m_bus->interface()->registerService(
        m_name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
    if (reply.isValid() && reply.value() == QDBusConnectionInterface::ServiceRegistered)
        return true;
    // The name was not won, so this process must not go on offering the object.
    m_bus->unregisterObject(path);
    if (!reply.isValid()) {
        qCWarning(lcInstance) << "the session bus did not take the program's name:" << reply.error().message();
        return std::nullopt;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(m_name, path, kInterface, QStringLiteral("Activate"));
    QVariantMap platformData;
    // The same token goes under both keys, so a receiver that reads either one finds it.
    if (!activationToken.isEmpty()) {
        platformData.insert(kActivationToken, activationToken);
        platformData.insert(kStartupId, activationToken);
    }
    // Added even when empty, since Activate takes exactly one map argument.
    call << platformData;
    // Events go on meanwhile: before the window, nothing but the answer waits on them.
    const QDBusMessage answer = m_bus->call(call, QDBus::BlockWithGui, kAnswerMs);
    if (answer.type() == QDBusMessage::ErrorMessage)
        qCWarning(lcInstance) << "the program runs already but did not answer:" << answer.errorMessage();
    return false;
#else
    Q_UNUSED(activationToken);
    return std::nullopt;
#endif
}

bool SingleInstance::claimWithLock(const QString &activationToken)
{
    QDir().mkpath(m_runtimeFolder);
    const QString base = QDir(m_runtimeFolder).filePath(m_name);
    m_lock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    // Held for the program's whole run: only a lock whose process is gone is stale.
    m_lock->setStaleLockTime(0);
    const QString socketPath = base + QStringLiteral(".socket");
    // A timeout of 0 makes this a plain test: the lock is free now or another process has it.
    if (m_lock->tryLock(0)) {
        m_server = std::make_unique<QLocalServer>();
        // Has to be set before listen(), which creates the socket with these access rights.
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        // A socket file left by a program that ended without removing it.
        QLocalServer::removeServer(socketPath);
        // A failure here still leaves the claim won, because the lock alone decides who is first.
        if (!m_server->listen(socketPath))
            qCWarning(lcInstance) << "later starts cannot reach this one:" << m_server->errorString();
        connect(m_server.get(), &QLocalServer::newConnection, this, [this] {
            // One signal may stand for several connections, so the loop takes all that are
            // pending.
            while (QLocalSocket *socket = m_server->nextPendingConnection()) {
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                    // Data can arrive in pieces: an unfinished line stays in the buffer until a
                    // later readyRead brings its newline.
                    while (socket->canReadLine()) {
                        const QString token = QString::fromUtf8(socket->readLine()).trimmed();
                        QVariantMap platformData;
                        // A bare newline is still a call for the window, only without a token.
                        if (!token.isEmpty())
                            platformData.insert(kActivationToken, token);
                        Activate(platformData);
                    }
                });
            }
        });
        return true;
    }
    m_lock.reset();
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (socket.waitForConnected(kAnswerMs)) {
        // The newline completes the line that the first process waits for, even when the token is
        // empty.
        socket.write(activationToken.toUtf8() + '\n');
        // The write is only buffered so far, and this start may end before an event loop could
        // send it.
        socket.waitForBytesWritten(kAnswerMs);
        socket.disconnectFromServer();
    } else {
        qCWarning(lcInstance) << "the program runs already but did not answer:" << socket.errorString();
    }
    return false;
}

void SingleInstance::Activate(const QVariantMap &platformData)
{
    qCDebug(lcInstance) << "another start asked for the window";
    // Reads the Wayland key first and the X11 one only if that is empty.
    QString token = platformData.value(kActivationToken).toString();
    if (token.isEmpty())
        token = platformData.value(kStartupId).toString();
    Q_EMIT activationRequested(token);
}

} // namespace yemaro
