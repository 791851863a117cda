#pragma once

#include "shell/Dialogs.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace yemaro {

class DialogRequest;

// Dialogs as QML popups over the window. Each dialog file lives in the module and takes
// a `request` property through which it reports how it was closed.
class APP_EXPORT QmlDialogs : public Dialogs
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *host READ host WRITE setHost NOTIFY hostChanged)
public:
    explicit QmlDialogs(QObject *parent = nullptr);

    QQuickItem *host() const { return m_host; }
    void setHost(QQuickItem *host);

    QCoro::Task<> message(QString title, QString text) override;
    QCoro::Task<bool> confirm(QString title, QString text, QString confirmText,
                              QString cancelText) override;
    std::unique_ptr<ProgressHandle> progress(QString text, QString title = {}) override;
    QCoro::Task<QVariant> open(QString dialog, QVariantMap properties, const QObject *owner = nullptr) override;
    void closeOpenedBy(const QObject *owner) override;

    // The popup object of the dialog shown last (for UI tests and screenshots).
    QObject *lastDialog() const { return m_last; }

Q_SIGNALS:
    void hostChanged();
    void dialogOpened(QObject *dialog);

private:
    QObject *create(const QString &dialog, QVariantMap properties, DialogRequest *request);

    QPointer<QQuickItem> m_host;
    QPointer<QObject> m_last;
    // Dialogs opened for an owner and not finished yet.
    struct Owned
    {
        const QObject *owner;
        QPointer<QObject> popup;
        QPointer<DialogRequest> request;
    };
    QList<Owned> m_owned;
};

} // namespace yemaro
