#pragma once

#include "AppExport.h"
#include "shell/Navigation.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace yemaro {

// The shell's services for QML screens that have no state object of their own to ask
// (a back control, for instance).
class APP_EXPORT Shell : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(yemaro::Navigation *navigation READ navigation NOTIFY servicesChanged)
    Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY canGoBackChanged)
public:
    explicit Shell(QObject *parent = nullptr);

    Navigation *navigation() const;
    bool canGoBack() const;

Q_SIGNALS:
    void servicesChanged();
    void canGoBackChanged();

private:
    QPointer<Navigation> m_watched;
    void watch();
};

} // namespace yemaro
