/*
 * Keeps text entries in the system keychain, with one asynchronous job for each read, write or
 * remove. A method sets up its job as a local, waits in runJob until it has finished and then
 * looks at its error. A missing entry is a normal outcome for read and remove; other failures go
 * to fail, which logs the backend's details and throws a SecureStoreError carrying a translated
 * sentence.
 */
#include "store/KeychainSecureStore.h"

#include "PluginRegistry.h"
#include "store/StoreNames.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QLoggingCategory>
#include <qt6keychain/keychain.h>

Q_LOGGING_CATEGORY(lcKeychain, "yemaro.keychain")

namespace platform {

namespace {

// Turns a job's failure into a sentence for the player, in the program's language. The
// backend's text (often a raw D-Bus error) is only useful to a developer, so it goes to the log.
QString messageFor(QKeychain::Error error)
{
    switch (error) {
    case QKeychain::NoBackendAvailable:
        return QCoreApplication::translate(
            "KeychainSecureStore",
            "No hay un llavero del sistema disponible. Inicia una sesión de escritorio con un "
            "servicio de llavero (por ejemplo gnome-keyring o KWallet) y vuelve a intentarlo.");
    case QKeychain::AccessDeniedByUser:
        return QCoreApplication::translate("KeychainSecureStore", "Se denegó el acceso al llavero del sistema.");
    case QKeychain::AccessDenied:
        return QCoreApplication::translate(
            "KeychainSecureStore", "El llavero del sistema no permite el acceso. Comprueba que esté desbloqueado.");
    case QKeychain::CouldNotDeleteEntry:
        return QCoreApplication::translate("KeychainSecureStore", "No se pudo borrar la entrada del llavero del sistema.");
    case QKeychain::NotImplemented:
        return QCoreApplication::translate("KeychainSecureStore", "Este sistema no ofrece un llavero compatible.");
    default:
        return QCoreApplication::translate("KeychainSecureStore", "El llavero del sistema no respondió correctamente.");
    }
}

// With no Secret Service on the bus QtKeychain reports OtherError carrying a D-Bus text;
// recognise that case so the player reads the actionable sentence.
QKeychain::Error classify(const QKeychain::Job &job)
{
    const auto error = job.error();
    // Only the catch-all code is reinterpreted, by searching its text; specific codes keep their
    // own sentence in messageFor.
    if (error == QKeychain::OtherError) {
        const QString text = job.errorString();
        if (text.contains(QLatin1String("org.freedesktop.DBus.Error"), Qt::CaseInsensitive)
            || text.contains(QLatin1String("secret"), Qt::CaseInsensitive)
            || text.contains(QLatin1String("D-Bus"), Qt::CaseInsensitive)
            || text.contains(QLatin1String("DBus"), Qt::CaseInsensitive))
            return QKeychain::NoBackendAvailable;
    }
    return error;
}

QCoro::Task<> runJob(QKeychain::Job &job)
{
    // The job is a local of the calling coroutine. With auto-delete left on, QtKeychain would
    // delete it after it finished, and the coroutine frame would then destroy it a second time.
    job.setAutoDelete(false);
    job.start();
    // Named, not a temporary: g++ 12 destroys a temporary awaiter twice inside co_await.
    auto finished = qCoro(&job, &QKeychain::Job::finished);
    co_await finished;
}

// The log gets the entry's name and the error as the job reported it, while the exception gets the
// sentence for the classified error. Callers rely on this not returning: read would otherwise go
// on to hand out the text of a failed job.
[[noreturn]] void fail(const QKeychain::Job &job, const char *what, const QString &key)
{
    qCWarning(lcKeychain) << what << key << "failed:" << job.error() << job.errorString();
    throw SecureStoreError(messageFor(classify(job)).toStdString());
}

} // namespace

KeychainSecureStore::KeychainSecureStore(QString service, QObject *parent)
    : SecureStore(parent), m_service(std::move(service))
{
}

// The key is taken by value because the coroutine still uses it after suspending, when a caller's
// temporary could be gone.
QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    co_await runJob(job);
    // No entry gives nullopt, which callers can tell apart from an entry that holds an empty text.
    if (job.error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job.error() != QKeychain::NoError)
        fail(job, "read", key);
    co_return job.textData();
}

QCoro::Task<> KeychainSecureStore::write(QString key, QString value)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(value);
    co_await runJob(job);
    if (job.error() != QKeychain::NoError)
        fail(job, "write", key);
}

QCoro::Task<> KeychainSecureStore::remove(QString key)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    co_await runJob(job);
    // Removing an entry that does not exist counts as done, so a remove can be repeated without an
    // error.
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        fail(job, "delete", key);
}

void KeychainSecureStore::registerWith(PluginRegistrar &registrar)
{
    registrar.provide(new KeychainSecureStore(StoreNames::thisBuild().keychainService()));
}

} // namespace platform
