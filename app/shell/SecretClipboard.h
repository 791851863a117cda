#pragma once

#include "AppExport.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

class QMimeData;

namespace yemaro {

// Copies a recovery phrase or a private key. The copy carries the hints by which clipboard
// managers (KDE's Klipper, macOS pasteboard tools, Windows' clipboard history) keep it out of
// their history, and it leaves the clipboard after a while, or when this object goes first,
// while the clipboard still holds it: what the player copied since is left alone.
class APP_EXPORT SecretClipboard : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultClearAfter{30'000};

    explicit SecretClipboard(std::chrono::milliseconds clearAfter = defaultClearAfter, QObject *parent = nullptr);
    ~SecretClipboard() override;

    void copy(const QString &secret);
    // True while a copied secret waits to be taken off the clipboard.
    bool clearPending() const { return m_timer.isActive(); }

    // The text with the "keep out of any history" hints, as the clipboard gets it.
    static QMimeData *secretMimeData(const QString &secret);

private:
    void clearIfStillThere();

    QTimer m_timer;
    QString m_copied;
};

} // namespace yemaro
