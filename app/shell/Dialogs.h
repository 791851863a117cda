#pragma once

#include "AppExport.h"

#include <QObject>
#include <QVariant>
#include <QCoro/QCoroTask>

#include <memory>

namespace yemaro {

// A progress dialog that is open for as long as this object lives; tapping outside does
// not close it. Destroying it (on every outcome of the operation) closes the dialog.
class APP_EXPORT ProgressHandle
{
public:
    virtual ~ProgressHandle() = default;
    virtual void setText(const QString &text) = 0;
};

// Modal dialogs that an operation waits for.
class APP_EXPORT Dialogs : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Title, text and "Aceptar"; resolves when closed (by the button or a tap outside).
    virtual QCoro::Task<> message(QString title, QString text) = 0;
    // Resolves to true only when the confirming button was pressed.
    virtual QCoro::Task<bool> confirm(QString title, QString text, QString confirmText,
                                      QString cancelText) = 0;
    // A spinner and the text, under the title when there is one.
    virtual std::unique_ptr<ProgressHandle> progress(QString text, QString title = {}) = 0;
    // Any dialog of the app's own, by QML type name ("PagoExitosoDialog"): resolves to the
    // value the dialog finished with (null when dismissed by a tap outside). A dialog opened
    // for an `owner` is closed by closeOpenedBy(owner).
    virtual QCoro::Task<QVariant> open(QString dialog, QVariantMap properties, const QObject *owner = nullptr) = 0;
    // Closes every dialog still open that was opened for `owner`, each resolving as
    // dismissed (null): a screen that goes away takes its questions with it, so none is
    // left over the next screen with buttons that answer nobody.
    virtual void closeOpenedBy(const QObject *owner) = 0;
};

} // namespace yemaro
