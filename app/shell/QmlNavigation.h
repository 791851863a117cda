#pragma once

#include "shell/Navigation.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace yemaro {

// Navigation over the app's StackView (AppStack.qml), which offers plain JavaScript
// functions because StackView's own push and pop cannot be called from C++.
class APP_EXPORT QmlNavigation : public Navigation
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuickItem *stack READ stack WRITE setStack NOTIFY stackChanged)
public:
    explicit QmlNavigation(QObject *parent = nullptr);
    ~QmlNavigation() override;

    QQuickItem *stack() const { return m_stack; }
    void setStack(QQuickItem *stack);

    void push(const QString &screen, const QVariantMap &params = {}) override;
    void pop() override;
    void replaceAll(const QString &screen, const QVariantMap &params = {}) override;
    int depth() const override;
    QString topScreen() const override;
    QCoro::Task<bool> back() override;

    // Where a screen's QML lives inside the module.
    static QUrl screenUrl(const QString &screen);

Q_SIGNALS:
    void stackChanged();

private:
    QPointer<QQuickItem> m_stack;
};

} // namespace yemaro
