#include "shell/SecretClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace yemaro {

SecretClipboard::SecretClipboard(std::chrono::milliseconds clearAfter, QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(clearAfter);
    connect(&m_timer, &QTimer::timeout, this, &SecretClipboard::clearIfStillThere);
}

SecretClipboard::~SecretClipboard()
{
    // Nothing would clear it later: Qt even hands the clipboard to the desktop's clipboard
    // manager when the program ends.
    if (m_timer.isActive())
        clearIfStillThere();
}

QMimeData *SecretClipboard::secretMimeData(const QString &secret)
{
    auto *data = new QMimeData;
    data->setText(secret);
    // KDE's Klipper, and the Linux managers that read the same hint.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    // macOS pasteboard managers (the nspasteboard.org concealed type).
    data->setData(QStringLiteral("application/x-nspasteboard-concealed-type"), QByteArrayLiteral("secret"));
    // Windows, in Qt's names for raw clipboard formats: no history, no cloud, no monitors.
    const QByteArray no(4, '\0');   // a DWORD 0
    data->setData(QStringLiteral("application/x-qt-windows-mime;value=\"ExcludeClipboardContentFromMonitorProcessing\""),
                  QByteArrayLiteral("1"));
    data->setData(QStringLiteral("application/x-qt-windows-mime;value=\"CanIncludeInClipboardHistory\""), no);
    data->setData(QStringLiteral("application/x-qt-windows-mime;value=\"CanUploadToCloudClipboard\""), no);
    return data;
}

void SecretClipboard::copy(const QString &secret)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->setMimeData(secretMimeData(secret));
    m_copied = secret;
    m_timer.start();
}

void SecretClipboard::clearIfStillThere()
{
    m_timer.stop();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (clipboard && !m_copied.isEmpty() && clipboard->text() == m_copied)
        clipboard->clear();
    m_copied.clear();
}

} // namespace yemaro
