#pragma once

#include "AppExport.h"

#include <QObject>

#include <chrono>

namespace yemaro {

// Short notices at the bottom of the window that go away by themselves.
class APP_EXPORT MessageBar : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultDuration{4000};

    using QObject::QObject;
    virtual void show(const QString &text, std::chrono::milliseconds duration = defaultDuration) = 0;
};

} // namespace yemaro
