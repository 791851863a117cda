/*
 * Creates dialogs from QML files, opens them over the host item and turns their closing into
 * results that coroutines can await. create() loads and opens a popup tied to a DialogRequest;
 * open() waits for that request's finished signal, and message() and confirm() build on open().
 * Progress dialogs skip the waiting and are closed by their handle. m_owned links popups to the
 * objects they were opened for, so that closeOpenedBy() can end them early.
 */
#include "shell/QmlDialogs.h"

#include "shell/AppContext.h"
#include "shell/DialogRequest.h"

#include <QCoroSignal>
#include <QFile>
#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>

Q_LOGGING_CATEGORY(lcDialogs, "yemaro.dialogs")

namespace yemaro {

namespace {

// The popup belongs to the host and the request to the service, so either may be gone before the
// handle; the guarded pointers then read null and the calls do nothing.
class QmlProgress final : public ProgressHandle
{
public:
    QmlProgress(QObject *popup, DialogRequest *request) : m_popup(popup), m_request(request) {}
    ~QmlProgress() override
    {
        if (m_popup) {
            QMetaObject::invokeMethod(m_popup, "close");
            m_popup->deleteLater();
        }
        if (m_request)
            m_request->deleteLater();
    }
    void setText(const QString &text) override
    {
        if (m_popup)
            m_popup->setProperty("text", text);
    }

private:
    QPointer<QObject> m_popup;
    QPointer<DialogRequest> m_request;
};

} // namespace

QmlDialogs::QmlDialogs(QObject *parent) : Dialogs(parent)
{
    AppContext::current().dialogs = this;
}

void QmlDialogs::setHost(QQuickItem *host)
{
    if (m_host == host)
        return;
    m_host = host;
    Q_EMIT hostChanged();
}

QObject *QmlDialogs::create(const QString &dialog, QVariantMap properties, DialogRequest *request)
{
    QQmlEngine *engine = qmlEngine(this);
    if (!engine || !m_host) {
        qCWarning(lcDialogs) << "no window to show" << dialog;
        return nullptr;
    }
    // The shell's own dialogs live in shell/dialogs; later screens keep theirs beside them
    // and name them by path ("nest/PagoExitosoDialog").
    QString path = QStringLiteral("/qt/qml/Yemaro/shell/dialogs/%1.qml").arg(dialog);
    // QFile needs the ":" prefix for resources, while the component's URL takes the same path
    // behind "qrc:". "nest/PagoExitosoDialog" is not found among the shell's dialogs and becomes
    // /qt/qml/Yemaro/nest/PagoExitosoDialog.qml.
    if (!QFile::exists(QLatin1Char(':') + path))
        path = QStringLiteral("/qt/qml/Yemaro/%1.qml").arg(dialog);
    QQmlComponent component(engine, QUrl(QStringLiteral("qrc:") + path));
    if (!component.isReady()) {
        qCWarning(lcDialogs) << "cannot load" << dialog << component.errorString();
        return nullptr;
    }
    properties.insert(QStringLiteral("request"), QVariant::fromValue(request));
    properties.insert(QStringLiteral("parent"), QVariant::fromValue(m_host.data()));
    QObject *popup = component.createWithInitialProperties(properties, qmlContext(this));
    if (!popup) {
        qCWarning(lcDialogs) << "cannot create" << dialog << component.errorString();
        return nullptr;
    }
    // C++ ownership keeps the QML garbage collector away from the popup; the host, as its parent,
    // deletes it if nothing else has done so before.
    QQmlEngine::setObjectOwnership(popup, QQmlEngine::CppOwnership);
    popup->setParent(m_host);
    m_last = popup;
    QMetaObject::invokeMethod(popup, "open");
    Q_EMIT dialogOpened(popup);
    return popup;
}

QCoro::Task<QVariant> QmlDialogs::open(QString dialog, QVariantMap properties, const QObject *owner)
{
    auto *request = new DialogRequest(this);
    QPointer<QObject> popup = create(dialog, properties, request);
    // A dialog that cannot be created resolves at once with null, which the caller sees as a
    // dismissal.
    if (!popup) {
        request->deleteLater();
        co_return QVariant();
    }
    // Dialogs without an owner are not recorded, so closeOpenedBy() does not reach them; those of
    // message() and confirm() are among these.
    if (owner)
        m_owned.append({owner, popup, request});
    QPointer self(this);
    // Named, not a temporary: g++ 12 destroys a temporary awaiter twice inside co_await.
    auto finished = qCoro(request, &DialogRequest::finished);
    const QVariant result = co_await finished;
    // Also clears entries whose request no longer exists. After closeOpenedBy() the entry is
    // already gone and nothing matches.
    if (self)
        m_owned.removeIf([request](const Owned &o) { return o.request == request || !o.request; });
    request->deleteLater();
    if (popup)
        popup->deleteLater();
    co_return result;
}

void QmlDialogs::closeOpenedBy(const QObject *owner)
{
    // The matching entries leave m_owned before any dialog is closed, because finish() wakes the
    // waiting open(), which edits that list itself.
    QList<Owned> closing;
    m_owned.removeIf([&](const Owned &o) {
        if (o.owner != owner)
            return false;
        closing.append(o);
        return true;
    });
    for (const Owned &o : std::as_const(closing)) {
        if (o.popup) {
            o.popup->setProperty("answer", QVariant());
            QMetaObject::invokeMethod(o.popup, "close");
        }
        // The popup reports on its closed signal, after any exit transition; the answer
        // is dismissed either way, and a second finish is ignored.
        if (o.request)
            o.request->finish(QVariant());
    }
}

QCoro::Task<> QmlDialogs::message(QString title, QString text)
{
    // Built before the co_await: g++ 12 miscompiles braced maps inside await expressions.
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), title);
    properties.insert(QStringLiteral("text"), text);
    co_await open(QStringLiteral("MessageDialog"), properties);
}

QCoro::Task<bool> QmlDialogs::confirm(QString title, QString text, QString confirmText,
                                      QString cancelText)
{
    QVariantMap properties;
    properties.insert(QStringLiteral("title"), title);
    properties.insert(QStringLiteral("text"), text);
    properties.insert(QStringLiteral("confirmText"), confirmText);
    properties.insert(QStringLiteral("cancelText"), cancelText);
    const QVariant answer = co_await open(QStringLiteral("ConfirmDialog"), properties);
    // A null answer converts to false, so a dismissed dialog and one that failed to open both
    // count as not confirmed.
    co_return answer.toBool();
}

std::unique_ptr<ProgressHandle> QmlDialogs::progress(QString text, QString title)
{
    auto *request = new DialogRequest(this);
    QObject *popup = create(QStringLiteral("ProgressDialog"),
                            {{QStringLiteral("text"), text}, {QStringLiteral("title"), title}}, request);
    // The handle is returned even when the popup is null, so callers can use setText() without
    // checking; it then has no effect.
    return std::make_unique<QmlProgress>(popup, request);
}

} // namespace yemaro
