#pragma once

#include "AppExport.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace yemaro {

// Product texts shipped as assets (terms, footer lines), read once from the resources.
class APP_EXPORT ShellTexts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString terminos READ terminos CONSTANT)
    Q_PROPERTY(QStringList footerLines READ footerLines CONSTANT)
public:
    using QObject::QObject;

    static QString terminos();
    // Credit, version, web address and rights notice, in that order.
    static QStringList footerLines();
    // A text asset shipped in the resources (assets/<path>), empty when missing.
    static QString asset(const QString &path);
};

} // namespace yemaro
