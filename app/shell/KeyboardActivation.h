#pragma once

#include "AppExport.h"

#include <QObject>

class QQuickItem;

namespace yemaro {

// Return and Enter as players expect them: Qt Quick's buttons only answer Space, so a
// Return that reaches a focused push button presses it, and one that reaches a dialog
// without being taken by any of its controls presses the dialog's default button
// (DialogKeys). Check boxes and other checkable buttons keep Space only. A control reached
// with Tab is scrolled into view, so its focus ring is seen. One filter for the whole
// program, so every screen and dialog gets it without code of its own.
class APP_EXPORT KeyboardActivation : public QObject
{
    Q_OBJECT

public:
    // Installs the filter on the application once; later calls do nothing. Also puts every
    // control, not only text fields, in the Tab chain, whatever the platform's default.
    static void install();

    // Presses the button as the keyboard would: its own press and release handling runs,
    // so a disabled or hidden button stays unpressed.
    static void press(QQuickItem *button);

    // Scrolls every flickable around the item so that the whole item is in view.
    static void bringIntoView(QQuickItem *item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace yemaro
