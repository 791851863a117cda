// The program's language: the system's when the player chose none (English for English,
// Spanish for everything else), the player's choice over it, stored and applied at once to
// the C++ texts and to every qsTr binding already on screen; Spanish is the sources' own.

#include "shell/LanguageSettings.h"

#include "store/MemoryPreferencesStore.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using yemaro::LanguageSettings;

namespace {

// A text of the language picker, as its file's qsTr sees it.
const char *const kContext = "LanguagePicker";
// Without a translator that knows it, a lookup gives this same text back, so the rows that expect
// Spanish compare with the constant itself.
const char *const kSistema = "Idioma del sistema";
const QString kKey = QString::fromLatin1(yemaro::language::kPreferenceKey);

// The lookup asks the translators installed at the moment of the call and keeps nothing, so it
// shows the language in force only when called after start() or elegir().
QString translated()
{
    return QCoreApplication::translate(kContext, kSistema);
}

} // namespace

// The settings object is a single instance shared by the tests of this process, so what one test
// starts is still there for the next; resolve() is tested apart from it, as a plain function of
// its two arguments.
class TestLanguage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void theLanguageSpoken_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("spoken");

        // An empty choice leaves the decision to the locale, and its region plays no part: en_US
        // and en_GB both give "en".
        QTest::newRow("an English system") << QString() << QStringLiteral("en_US") << QStringLiteral("en");
        QTest::newRow("a British system") << QString() << QStringLiteral("en_GB") << QStringLiteral("en");
        QTest::newRow("a Spanish system") << QString() << QStringLiteral("es_ES") << QStringLiteral("es");
        QTest::newRow("an Argentinian system") << QString() << QStringLiteral("es_AR") << QStringLiteral("es");
        QTest::newRow("a French system: the game's own") << QString() << QStringLiteral("fr_FR") << QStringLiteral("es");
        QTest::newRow("no language at all (C)") << QString() << QStringLiteral("C") << QStringLiteral("es");
        QTest::newRow("Spanish chosen on an English system") << QStringLiteral("es") << QStringLiteral("en_US")
                                                            << QStringLiteral("es");
        QTest::newRow("English chosen on a French system") << QStringLiteral("en") << QStringLiteral("fr_FR")
                                                          << QStringLiteral("en");
        // An unknown choice counts as none, so the system decides: "de" on en_US gives "en".
        // Falling straight to the default would give "es" and fail this row.
        QTest::newRow("a stored value the program does not know") << QStringLiteral("de") << QStringLiteral("en_US")
                                                                 << QStringLiteral("en");
    }

    void theLanguageSpoken()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, system);
        QFETCH(QString, spoken);
        // The locale is passed in, so the result does not depend on the machine that runs the
        // test.
        QCOMPARE(yemaro::language::resolve(chosen, QLocale(system)), spoken);
    }

    void theStoredChoiceHoldsFromTheStart_data()
    {
        // The store keeps the choice as a list of strings, which tells a key never written from
        // one written with an empty choice.
        QTest::addColumn<QStringList>("stored");   // empty: never written
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("text");

        QTest::newRow("never chosen, Spanish system") << QStringList() << QStringLiteral("es_MX") << QString::fromUtf8(kSistema);
        QTest::newRow("never chosen, English system") << QStringList() << QStringLiteral("en_US")
                                                      << QStringLiteral("System language");
        QTest::newRow("English chosen, Spanish system") << QStringList{QStringLiteral("en")} << QStringLiteral("es_ES")
                                                        << QStringLiteral("System language");
        QTest::newRow("Spanish chosen, English system") << QStringList{QStringLiteral("es")} << QStringLiteral("en_US")
                                                        << QString::fromUtf8(kSistema);
        // A list with one empty string is not an empty list: it is written to the store, and
        // start() has to read it as "follow the system", here en_US.
        QTest::newRow("the system's chosen, English system") << QStringList{QString()} << QStringLiteral("en_US")
                                                             << QStringLiteral("System language");
        QTest::newRow("a value the program does not know, Spanish system") << QStringList{QStringLiteral("xx")}
                                                                           << QStringLiteral("es_ES")
                                                                           << QString::fromUtf8(kSistema);
    }

    void theStoredChoiceHoldsFromTheStart()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, system);
        QFETCH(QString, text);
        platform::MemoryPreferencesStore preferences;
        // An unchosen row leaves the key absent, rather than present with an empty list.
        if (!stored.isEmpty())
            preferences.setStringList(kKey, stored);
        QQmlEngine engine;
        auto &settings = LanguageSettings::instance();
        // The store has to be filled before this call: the rows never call elegir(), so a stored
        // "en" can reach the text only through start().
        settings.start(&preferences, &engine, QLocale(system));
        QCOMPARE(translated(), text);
        // The next row starts from a program that never chose.
        settings.start(nullptr, nullptr, QLocale(QStringLiteral("es_ES")));
    }

    void aChoiceIsStoredAndShownAtOnce()
    {
        platform::MemoryPreferencesStore preferences;
        QQmlEngine engine;
        auto &settings = LanguageSettings::instance();
        settings.start(&preferences, &engine, QLocale(QStringLiteral("es_ES")));
        // Nothing is stored yet, so this "es" comes from the es_ES locale.
        QCOMPARE(settings.idioma(), QStringLiteral("es"));

        // A binding already on screen, in the picker's own context.
        QQmlComponent component(&engine);
        // qsTr takes its context from the file name in the URL, so LanguagePicker.qml gives the
        // same context as kContext. Under another name the lookup would miss and the text would
        // stay Spanish. The QML itself comes from the string, not from the URL.
        component.setData("import QtQml\nQtObject { property string texto: qsTr(\"Idioma del sistema\") }",
                          QUrl(QStringLiteral("qrc:/test/LanguagePicker.qml")));
        // The caller owns the created object. Being declared after the engine, it is destroyed
        // before it; a null result means the QML failed, and errorString() tells why.
        std::unique_ptr<QObject> shown(component.create());
        QVERIFY2(shown, qPrintable(component.errorString()));
        QCOMPARE(shown->property("texto").toString(), QString::fromUtf8(kSistema));

        // Listening starts after start(), so the counts below come from elegir() alone.
        QSignalSpy changed(&settings, &LanguageSettings::idiomaChanged);
        settings.elegir(QStringLiteral("en"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(settings.idioma(), QStringLiteral("en"));
        QCOMPARE(settings.eleccion(), QStringLiteral("en"));
        QCOMPARE(preferences.stringList(kKey), std::optional(QStringList{QStringLiteral("en")}));
        // Read with no wait in between: the binding has to be evaluated again before elegir()
        // returns.
        QCOMPARE(shown->property("texto").toString(), QStringLiteral("System language"));

        // The same choice again changes nothing.
        settings.elegir(QStringLiteral("en"));
        QCOMPARE(changed.size(), 1);

        // Back to the system's (Spanish): not a byte of the source changed.
        settings.elegir(QString());
        QCOMPARE(changed.size(), 2);
        // With the choice empty, the language comes again from the es_ES given to start():
        // idioma() is "es" while eleccion() stays empty.
        QCOMPARE(settings.idioma(), QStringLiteral("es"));
        QCOMPARE(settings.eleccion(), QString());
        // Going back to the system's language writes an empty string under the key instead of
        // removing it.
        QCOMPARE(preferences.stringList(kKey), std::optional(QStringList{QString()}));
        QCOMPARE(shown->property("texto").toString(), QString::fromUtf8(kSistema));
        QCOMPARE(translated(), QString::fromUtf8(kSistema));
    }
};

QTEST_MAIN(TestLanguage)
#include "tst_language.moc"
