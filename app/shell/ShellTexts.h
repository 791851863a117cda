#pragma once

#include "AppExport.h"

#include <QObject>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace yemaro {

// Product texts shipped as assets (terms, footer lines), read once from the resources, in the
// program's language: both change at once when the player switches it.
class APP_EXPORT ShellTexts : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString terminos READ terminos NOTIFY textsChanged)
    Q_PROPERTY(QStringList footerLines READ footerLines NOTIFY textsChanged)
public:
    explicit ShellTexts(QObject *parent = nullptr);

    // The terms: the English asset while the program speaks English, else the Spanish one.
    static QString terminos();
    // Credit, version, web address and rights notice, in that order.
    static QStringList footerLines();
    // A text asset shipped in the resources (assets/<path>), empty when missing.
    static QString asset(const QString &path);

Q_SIGNALS:
    void textsChanged();
};

} // namespace yemaro
