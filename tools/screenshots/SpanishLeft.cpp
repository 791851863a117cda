/*
 * Collects texts by two routes that meet in lookAt(): look() reads the window at a named scene,
 * and signal handlers read dialogs and the message bar in between. look() also leaves the scene
 * name the handlers use for their labels. Outside English neither route compares anything. The
 * handlers capture this object, so it has to live as long as those signals can arrive.
 */
#include "SpanishLeft.h"

#include "ShownTexts.h"
#include "UiDriver.h"
#include "shell/AppContext.h"
#include "shell/LanguageSettings.h"
#include "shell/QmlDialogs.h"
#include "shell/QmlMessageBar.h"
#include "shell/ShellTexts.h"

#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

// The language is read once, here, so it must be chosen before this object is made; a later switch
// goes unnoticed.
SpanishLeft::SpanishLeft(QQuickWindow *window)
    : m_window(window),
      m_inEnglish(yemaro::LanguageSettings::instance().idioma() == QLatin1String(yemaro::language::kEnglish)),
      m_spanishTerms(yemaro::ShellTexts::asset(QStringLiteral("terminos.txt")).trimmed())
{
    if (m_inEnglish)
        watchBetweenScenes();
}

bool SpanishLeft::canLook() const
{
    return !m_inEnglish || (uidriver::hasSourceIndex() && !m_spanishTerms.isEmpty());
}

void SpanishLeft::look(const QString &scene)
{
    m_lastScene = scene;
    if (!m_inEnglish)
        return;
    QStringList shown = uidriver::textsWithin(currentPage());
    // A text met twice in this list adds to the count of texts read but gives one finding.
    for (QObject *dialog : openDialogs())
        shown << uidriver::dialogTexts(dialog);
    if (auto *bar = qobject_cast<yemaro::QmlMessageBar *>(yemaro::AppContext::current().messageBar.data()))
        shown << bar->text();
    lookAt(scene, shown, true);
}

// Dialogs are read as they open and once their buttons are made, the bar as it changes:
// what shows only for a moment between two pictures is read too.
void SpanishLeft::watchBetweenScenes()
{
    // Worked out when a signal arrives, not when it is connected, so the label follows the latest
    // scene: "after home" once "home" was looked at.
    const auto between = [this] {
        return QStringLiteral("after ") + (m_lastScene.isEmpty() ? QStringLiteral("start") : m_lastScene);
    };
    if (auto *dialogs = qobject_cast<yemaro::QmlDialogs *>(yemaro::AppContext::current().dialogs.data())) {
        QObject::connect(dialogs, &yemaro::QmlDialogs::dialogOpened, dialogs, [this, between](QObject *dialog) {
            lookAt(between(), uidriver::dialogTexts(dialog), false);
            // The second reading runs from the event loop, after the current handlers return; the
            // guarded pointer keeps it off a dialog deleted meanwhile.
            QPointer<QObject> opened(dialog);
            QTimer::singleShot(0, dialog, [this, between, opened] {
                if (opened)
                    lookAt(between(), uidriver::dialogTexts(opened), false);
            });
        });
    }
    if (auto *bar = qobject_cast<yemaro::QmlMessageBar *>(yemaro::AppContext::current().messageBar.data())) {
        QObject::connect(bar, &yemaro::QmlMessageBar::changed, bar,
                         [this, between, bar] { lookAt(between(), {bar->text()}, false); });
    }
}

void SpanishLeft::lookAt(const QString &scene, const QStringList &shown, bool atScene)
{
    for (const QString &text : shown) {
        if (text.isEmpty())
            continue;
        ++m_textsRead;
        // m_found and m_findings grow together, so one index serves both. A text first met after
        // "home" gets index 0 and is noted as between scenes; when the scene "terminos" shows it,
        // remove(0) succeeds and the finding takes that name. Later sightings change nothing.
        if (const qsizetype known = m_found.indexOf(text); known >= 0) {
            // Met between two scenes, it is named after the first scene that shows it.
            if (atScene && m_betweenScenes.remove(known))
                m_findings[known].scene = scene;
            continue;
        }
        if (uidriver::isUntranslated(text) || text.trimmed() == m_spanishTerms) {
            // The size before appending is the index the new finding is about to get.
            if (!atScene)
                m_betweenScenes.insert(m_found.size());
            m_found << text;
            m_findings.append({scene, text});
        }
    }
}

QQuickItem *SpanishLeft::currentPage() const
{
    QQuickItem *stack = uidriver::findItem(m_window, QStringLiteral("stack"));
    // Null when there is no stack or no current item; textsWithin() then gives an empty list.
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

// The dialogs the dialog service made and those the pages declare, open now.
QList<QObject *> SpanishLeft::openDialogs() const
{
    QList<QObject *> open;
    for (QObject *object : m_window->contentItem()->findChildren<QObject *>()) {
        if (object->inherits("QQuickPopup") && object->property("opened").toBool())
            open.append(object);
    }
    auto *dialogs = qobject_cast<yemaro::QmlDialogs *>(yemaro::AppContext::current().dialogs.data());
    if (dialogs && dialogs->host()) {
        // The host's children may already be in the list from the search above, hence the check
        // for duplicates.
        for (QObject *object : dialogs->host()->findChildren<QObject *>(Qt::FindDirectChildrenOnly)) {
            if (object->inherits("QQuickPopup") && object->property("opened").toBool() && !open.contains(object))
                open.append(object);
        }
    }
    return open;
}
