#include "shell/ShellTexts.h"

#include "BuildSettings.h"
#include "shell/LanguageSettings.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace yemaro {

namespace {

// The words of footer.json, as written there, so that they reach the translation file; the
// names, the version and the web address in them are kept by the English as they are.
[[maybe_unused]] constexpr const char *kFooterWords[] = {
    QT_TRANSLATE_NOOP("ShellTexts", "Creado por Yemaro Dev · Yemaro Labs"),
    QT_TRANSLATE_NOOP("ShellTexts", "Yemaro versión %1"),
    QT_TRANSLATE_NOOP("ShellTexts", "© 2025 Yemaro. Todos los derechos reservados."),
};

QString translated(const QString &text)
{
    const QByteArray source = text.toUtf8();
    return QCoreApplication::translate("ShellTexts", source.constData());
}

} // namespace

ShellTexts::ShellTexts(QObject *parent) : QObject(parent)
{
    connect(&LanguageSettings::instance(), &LanguageSettings::idiomaChanged, this, &ShellTexts::textsChanged);
}

QString ShellTexts::asset(const QString &path)
{
    QFile file(QStringLiteral(":/assets/") + path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QString ShellTexts::terminos()
{
    static const QString spanish = asset(QStringLiteral("terminos.txt")).trimmed();
    if (LanguageSettings::instance().idioma() == QLatin1String(language::kEnglish)) {
        static const QString english = asset(QStringLiteral("terminos_en.txt")).trimmed();
        // A build without the English asset still shows terms, in Spanish.
        if (!english.isEmpty())
            return english;
    }
    return spanish;
}

QStringList ShellTexts::footerLines()
{
    static const QJsonObject footer =
        QJsonDocument::fromJson(asset(QStringLiteral("footer.json")).toUtf8()).object();
    const QString version = build::text(build::version);
    return QStringList{
        translated(footer.value(QStringLiteral("credito")).toString()),
        translated(footer.value(QStringLiteral("version")).toString()).arg(version),
        footer.value(QStringLiteral("web")).toString(),
        translated(footer.value(QStringLiteral("derechos")).toString()),
    };
}

} // namespace yemaro
