#include "shell/ShellTexts.h"

#include "BuildSettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace yemaro {

QString ShellTexts::asset(const QString &path)
{
    QFile file(QStringLiteral(":/assets/") + path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString ShellTexts::terminos()
{
    static const QString text = asset(QStringLiteral("terminos.txt")).trimmed();
    return text;
}

QStringList ShellTexts::footerLines()
{
    static const QStringList lines = [] {
        const auto footer = QJsonDocument::fromJson(asset(QStringLiteral("footer.json")).toUtf8()).object();
        const QString version = build::text(build::version);
        return QStringList{
            footer.value(QStringLiteral("credito")).toString(),
            footer.value(QStringLiteral("version")).toString().arg(version),
            footer.value(QStringLiteral("web")).toString(),
            footer.value(QStringLiteral("derechos")).toString(),
        };
    }();
    return lines;
}

} // namespace yemaro
