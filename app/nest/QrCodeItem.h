#pragma once

#include "AppExport.h"

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace yemaro {

// A text drawn as a QR code, black modules on white with the four-module quiet zone that
// scanners need, scaled by whole pixels so that every module stays sharp.
class APP_EXPORT QrCodeItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)

public:
    static constexpr int kQuietZone = 4;

    explicit QrCodeItem(QQuickItem *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);

    // One pixel per module, quiet zone included; a null image when the text cannot be
    // encoded (empty, or too long for any QR code).
    static QImage render(const QString &text);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void textChanged();

private:
    QString m_text;
    QImage m_code;
};

} // namespace yemaro
