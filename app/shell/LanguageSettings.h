#pragma once

#include "AppExport.h"

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QQmlEngine;
class QJSEngine;
class QTranslator;

namespace platform {
class PreferencesStore;
}

namespace yemaro {

namespace language {

// The game's own language: sources are written in it, and it needs no translation file.
inline constexpr const char *kSpanish = "es";
inline constexpr const char *kEnglish = "en";
// What the player chose, as stored in the preferences; absent or empty: follow the system.
inline constexpr const char *kPreferenceKey = "idioma";

// The language the program speaks for a chosen one ("es", "en", or empty for the system's):
// English for an English system, Spanish for a Spanish one and for every other language.
APP_EXPORT QString resolve(const QString &chosen, const QLocale &system);

} // namespace language

// The program's language: the player's choice from the preferences, else the system's. The
// translator is installed on the application and the QML engine re-reads every qsTr binding
// on a switch, so a change shows at once without a restart.
class APP_EXPORT LanguageSettings : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    // The language in use: "es" or "en".
    Q_PROPERTY(QString idioma READ idioma NOTIFY idiomaChanged)
    // The player's choice: "" (the system's), "es" or "en".
    Q_PROPERTY(QString eleccion READ eleccion NOTIFY idiomaChanged)
public:
    // The one instance of the program, shared by QML and the C++ states that hold texts.
    static LanguageSettings &instance();
    static LanguageSettings *create(QQmlEngine *, QJSEngine *);

    QString idioma() const { return m_idioma; }
    QString eleccion() const { return m_eleccion; }

    // Reads the player's choice and installs the translator it needs; called before the
    // first frame. The engine is retranslated on later switches.
    void start(platform::PreferencesStore *preferences, QQmlEngine *engine,
               const QLocale &system = QLocale::system());
    // The player's choice from the settings panel: stored, and applied at once.
    Q_INVOKABLE void elegir(const QString &eleccion);

Q_SIGNALS:
    void idiomaChanged();

private:
    LanguageSettings();
    ~LanguageSettings() override;
    void apply(const QString &eleccion);

    QPointer<platform::PreferencesStore> m_preferences;
    QPointer<QQmlEngine> m_engine;
    QLocale m_system;
    std::unique_ptr<QTranslator> m_translator;
    QString m_idioma = QString::fromLatin1(language::kSpanish);
    QString m_eleccion;
};

} // namespace yemaro
