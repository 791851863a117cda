/*
 * Picks the program's language from the stored choice or the system locale and swaps the
 * application's translator to match. start() reads the preference and elegir() writes it; both end
 * in apply(), which does the swap, has the engine re-read its texts and then signals. start()
 * comes first, since it supplies the store, engine and locale that later calls rely on.
 */
#include "shell/LanguageSettings.h"

#include "store/PreferencesStore.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QQmlEngine>
#include <QTranslator>

Q_LOGGING_CATEGORY(lcLanguage, "yemaro.language")

namespace yemaro {

namespace {

bool known(const QString &idioma)
{
    return idioma == QLatin1String(language::kSpanish) || idioma == QLatin1String(language::kEnglish);
}

} // namespace

QString language::resolve(const QString &chosen, const QLocale &system)
{
    if (known(chosen))
        return chosen;
    return system.language() == QLocale::English ? QString::fromLatin1(kEnglish) : QString::fromLatin1(kSpanish);
}

LanguageSettings::LanguageSettings() = default;
LanguageSettings::~LanguageSettings() = default;

LanguageSettings &LanguageSettings::instance()
{
    // Never destroyed: QML, the states and the application may reach it until the very end.
    static auto *const settings = new LanguageSettings;
    return *settings;
}

LanguageSettings *LanguageSettings::create(QQmlEngine *, QJSEngine *)
{
    auto *settings = &instance();
    // The engine would otherwise take ownership of the singleton and delete it with itself,
    // although C++ code shares the same instance.
    QQmlEngine::setObjectOwnership(settings, QQmlEngine::CppOwnership);
    return settings;
}

void LanguageSettings::start(platform::PreferencesStore *preferences, QQmlEngine *engine, const QLocale &system)
{
    m_preferences = preferences;
    m_engine = engine;
    m_system = system;
    QString eleccion;
    if (m_preferences) {
        const auto stored = m_preferences->stringList(QString::fromLatin1(language::kPreferenceKey));
        // Only the first entry counts, and an unknown code is treated as no choice.
        if (stored && !stored->isEmpty() && known(stored->first()))
            eleccion = stored->first();
    }
    apply(eleccion);
}

void LanguageSettings::elegir(const QString &eleccion)
{
    // An unknown value is stored as an empty string, which start() later reads as following the
    // system.
    const QString valor = known(eleccion) ? eleccion : QString();
    if (m_preferences)
        m_preferences->setStringList(QString::fromLatin1(language::kPreferenceKey), {valor});
    apply(valor);
}

void LanguageSettings::apply(const QString &eleccion)
{
    const QString idioma = language::resolve(eleccion, m_system);
    // The choice can change while the language does not: going from "" to "en" on an English
    // system swaps no translator but still signals.
    const bool changed = idioma != m_idioma || eleccion != m_eleccion;
    m_eleccion = eleccion;
    if (idioma != m_idioma || (!m_translator && idioma != QLatin1String(language::kSpanish))) {
        if (m_translator) {
            QCoreApplication::removeTranslator(m_translator.get());
            m_translator.reset();
        }
        // Spanish is the sources' own language: no translator at all, so every Spanish text
        // is exactly the one written in the code.
        if (idioma != QLatin1String(language::kSpanish)) {
            auto translator = std::make_unique<QTranslator>();
            if (translator->load(QStringLiteral(":/i18n/yemaro_%1.qm").arg(idioma))) {
                QCoreApplication::installTranslator(translator.get());
                m_translator = std::move(translator);
            } else {
                qCWarning(lcLanguage) << "no translation for" << idioma;
            }
        }
        m_idioma = idioma;
        // Comes after the swap, because the texts are looked up again in whatever translator is
        // installed at this moment.
        if (m_engine)
            m_engine->retranslate();
    }
    if (changed)
        Q_EMIT idiomaChanged();
}

} // namespace yemaro
