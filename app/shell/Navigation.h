#pragma once

#include "AppExport.h"

#include <QObject>
#include <QVariantMap>
#include <QCoro/QCoroTask>

namespace yemaro {

// Implemented by a screen's state that must agree before the player leaves the screen
// (for example while a draw is being followed). The page exposes it as its `backGuard`.
class APP_EXPORT BackGuard
{
public:
    virtual ~BackGuard() = default;
    virtual QCoro::Task<bool> allowLeave() = 0;
};

// The screens' navigation stack. Screens are named after their QML type ("NidoScreen");
// parameters are copied into the new screen's properties.
class APP_EXPORT Navigation : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
public:
    using QObject::QObject;

    virtual void push(const QString &screen, const QVariantMap &params = {}) = 0;
    virtual void pop() = 0;
    // Replaces every screen on the stack by one new screen, which then has no way back.
    virtual void replaceAll(const QString &screen, const QVariantMap &params = {}) = 0;
    virtual int depth() const = 0;
    // The screen on top once the requests already made are carried out ("MisSorteosScreen"),
    // so that a second request for the same screen can be told from the first.
    virtual QString topScreen() const = 0;

    // A back request from the player: asks the top screen's guard, then pops. Resolves to
    // whether the screen was left.
    virtual QCoro::Task<bool> back() = 0;

    // For QML back controls, which cannot await.
    Q_INVOKABLE void requestBack();

Q_SIGNALS:
    void depthChanged();
};

} // namespace yemaro
