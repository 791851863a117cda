#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class QObject;
class QQuickItem;
class QQuickWindow;

// In a run in English, every text a scene shows that the program left in its Spanish, with
// the scene's name: the page on top, the open dialogs and the message bar, read at each
// picture as the round's own check reads them, and the dialogs and notices that come and go
// between two pictures as they show. Left in Spanish: a source of the English file that it
// says otherwise, or the Spanish terms. A run in Spanish looks for nothing.
class SpanishLeft
{
public:
    struct Finding
    {
        QString scene;
        QString text;
    };

    explicit SpanishLeft(QQuickWindow *window);

    // In English, whether the program's Spanish sources and terms were read: without them
    // no text could ever be found left in Spanish, and the run cannot pass.
    bool canLook() const;
    // What the window shows now, as the scene of this name.
    void look(const QString &scene);
    // The Spanish texts, each once, with the first scene that showed it (or "after" the
    // scene it came after, when it went by before the next one).
    const QList<Finding> &findings() const { return m_findings; }
    // How many texts were read, so that a run that read none does not pass for a clean one.
    int textsRead() const { return m_textsRead; }

private:
    void watchBetweenScenes();
    void lookAt(const QString &scene, const QStringList &shown, bool atScene);
    QQuickItem *currentPage() const;
    QList<QObject *> openDialogs() const;

    QQuickWindow *m_window;
    bool m_inEnglish = false;
    QString m_spanishTerms;
    QString m_lastScene;
    QList<Finding> m_findings;
    QStringList m_found;
    // Which of them were met between two scenes and no scene has shown yet.
    QSet<qsizetype> m_betweenScenes;
    int m_textsRead = 0;
};
