/*
 * Finds items by walking the window's item tree, sends them mouse clicks through QTest, and keeps
 * the event loop turning in waitFor(), which also serves as a plain pause when its condition is
 * never true. The text functions share one index of the translation file, built on first use and
 * kept for the life of the process. Through it, findByText() accepts a Spanish source whichever
 * language is on screen.
 */
#include "UiDriver.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QMultiHash>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QThread>

#include <algorithm>

namespace uidriver {

namespace {

// Depth first, a parent before its children, and the first match ends the search. Hidden items are
// visited too, so a caller that wants a shown one must test for it in the match or afterwards.
template<typename Match>
QQuickItem *search(QQuickItem *item, const Match &match)
{
    if (!item)
        return nullptr;
    if (match(item))
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = search(child, match))
            return found;
    }
    return nullptr;
}

// The depth limit bounds the recursion: the root is level 0, and nodes below level 64 are not
// examined.
QAccessibleInterface *searchAccessible(QAccessibleInterface *node, const QString &name, int depth)
{
    if (!node || depth > 64)
        return nullptr;
    if (node->text(QAccessible::Name) == name)
        return node;
    for (int i = 0; i < node->childCount(); ++i) {
        if (auto *found = searchAccessible(node->child(i), name, depth + 1))
            return found;
    }
    return nullptr;
}

} // namespace

bool isShown(QQuickItem *item)
{
    // Opacity is each item's own value, so a faded-out ancestor is found only by walking up.
    // Position plays no part: an item scrolled out of sight still counts as shown.
    for (QQuickItem *it = item; it; it = it->parentItem()) {
        if (!it->isVisible() || it->opacity() <= 0.0)
            return false;
    }
    return item != nullptr;
}

QQuickItem *findItem(QQuickWindow *window, const QString &objectName)
{
    return search(window->contentItem(),
                  [&](QQuickItem *item) { return item->objectName() == objectName; });
}

namespace {

// The program's sources by text, each with the contexts that hold it, and those that its
// English file leaves the same in English ("URL:"), from that file.
struct SourceIndex
{
    // One source can appear in several contexts, each with its own translation, so a key may hold
    // several values.
    QMultiHash<QString, QByteArray> contexts;
    QSet<QString> sameInEnglish;
    // The sources with arguments that English says otherwise, as one pattern: shown with
    // the arguments filled in, they never equal their source.
    QRegularExpression withArguments;
};

// An argument of a source: %1, %n, %L1.
const QRegularExpression &argument()
{
    static const QRegularExpression pattern(QStringLiteral("%L?(?:\\d+|n)"));
    return pattern;
}

// A source with its arguments standing for any run of characters.
QString argumentPattern(const QString &source)
{
    // "Canasta %1" becomes the escaped "Canasta " followed by a run of any characters, line breaks
    // included, which a plain dot would not match. A source without arguments never moves the
    // start position from 0 and gives an empty pattern.
    QString pattern;
    qsizetype from = 0;
    for (auto it = argument().globalMatch(source); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        pattern += QRegularExpression::escape(source.mid(from, match.capturedStart() - from));
        pattern += QStringLiteral("[\\s\\S]*");
        from = match.capturedEnd();
    }
    return from == 0 ? QString() : pattern + QRegularExpression::escape(source.mid(from));
}

const SourceIndex &sourceIndex()
{
    // Runs once, at the first call. A file that cannot be opened leaves the index without sources,
    // which hasSourceIndex() reports.
    static const SourceIndex index = [] {
        SourceIndex found;
        QFile file(QStringLiteral(YEMARO_TRANSLATIONS));
        if (!file.open(QIODevice::ReadOnly))
            return found;
        QXmlStreamReader xml(&file);
        QByteArray context;
        QString source;
        // Relies on the order of the file: a context's name comes before its sources, and a source
        // before its translation, so the last values read belong to the element at hand.
        // Translations with nested elements are read as one text; without that option they would
        // raise an error and end the loop.
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            if (xml.name() == QLatin1String("name")) {
                context = xml.readElementText().toUtf8();
            } else if (xml.name() == QLatin1String("source")) {
                source = xml.readElementText();
                found.contexts.insert(source, context);
            } else if (xml.name() == QLatin1String("translation")
                       && xml.readElementText(QXmlStreamReader::IncludeChildElements) == source) {
                found.sameInEnglish.insert(source);
            }
        }
        QStringList patterns;
        // A source held by several contexts comes up once for each, so repeated patterns are
        // dropped. With its arguments removed, "%1:" leaves a single character and is skipped,
        // while "Canasta %1" leaves a word and is kept.
        for (auto it = found.contexts.keyBegin(); it != found.contexts.keyEnd(); ++it) {
            const QString pattern = found.sameInEnglish.contains(*it) ? QString() : argumentPattern(*it);
            // A source of arguments alone ("%1") says nothing of the language it is in.
            if (!pattern.isEmpty() && !patterns.contains(pattern) && QString(*it).remove(argument()).trimmed().size() > 1)
                patterns << pattern;
        }
        // Anchored so that the whole text must match: "Canasta 3" fits the pattern of "Canasta
        // %1", but "La Canasta 3" does not.
        found.withArguments.setPattern(QRegularExpression::anchoredPattern(QStringLiteral("(?:%1)").arg(patterns.join(QLatin1Char('|')))));
        found.withArguments.optimize();
        return found;
    }();
    return index;
}

} // namespace

QString text(const QString &source)
{
    // The translator the program installed says what each context shows now.
    const QByteArray utf8 = source.toUtf8();
    // The first context whose translation differs from the source wins. If none differs, or the
    // index does not hold the source, the source comes back unchanged.
    for (const QByteArray &context : sourceIndex().contexts.values(source)) {
        const QString shown = QCoreApplication::translate(context.constData(), utf8.constData());
        if (shown != source)
            return shown;
    }
    return source;
}

bool isUntranslated(const QString &shown)
{
    const SourceIndex &index = sourceIndex();
    // An exact source is settled here, without trying the patterns.
    if (index.contexts.contains(shown))
        return !index.sameInEnglish.contains(shown);
    return index.withArguments.match(shown).hasMatch();
}

bool hasSourceIndex()
{
    return !sourceIndex().contexts.isEmpty();
}

QQuickItem *findByText(QQuickWindow *window, const QString &text)
{
    // The parameter hides the function of the same name, so the call needs its namespace.
    const QString translated = uidriver::text(text);
    return search(window->contentItem(), [&](QQuickItem *item) {
        const QVariant value = item->property("text");
        return value.isValid() && (value.toString() == text || value.toString() == translated) && isShown(item);
    });
}

// Scrolls every flickable around the item so that the item is in view, as a player would
// before tapping it.
void scrollIntoView(QQuickItem *item)
{
    for (QQuickItem *it = item->parentItem(); it; it = it->parentItem()) {
        const QMetaObject *meta = it->metaObject();
        if (meta->indexOfProperty("contentY") < 0 || meta->indexOfProperty("contentHeight") < 0)
            continue;
        auto *content = it->property("contentItem").value<QQuickItem *>();
        if (!content)
            continue;
        const qreal top = item->mapToItem(content, QPointF(0, 0)).y();
        const qreal viewHeight = it->height();
        const qreal contentHeight = it->property("contentHeight").toReal();
        // Aims to centre the item, then clamps to the scrollable range. An item 40 high at 500 in
        // a view 300 high wants 370; with content 600 high and originY 0, it stops at 300. Content
        // shorter than the view gives a maxY of 0, which keeps the clamp's bounds in order.
        const qreal wanted = top - (viewHeight - item->height()) / 2;
        // A list's header lies above its first row: its content begins at originY, below 0.
        const qreal originY = meta->indexOfProperty("originY") < 0 ? 0 : it->property("originY").toReal();
        const qreal maxY = std::max<qreal>(0, contentHeight - viewHeight);
        it->setProperty("contentY", std::clamp<qreal>(wanted, originY, originY + maxY));
    }
}

bool isInView(QQuickItem *item)
{
    if (!item || !isShown(item) || item->width() <= 0 || item->height() <= 0 || !item->window())
        return false;
    const auto sceneRect = [](QQuickItem *of) { return of->mapRectToScene(QRectF(0, 0, of->width(), of->height())); };
    const QRectF rect = sceneRect(item);
    for (QQuickItem *it = item->parentItem(); it; it = it->parentItem()) {
        const QMetaObject *meta = it->metaObject();
        // Scrolling items are known by their properties, as in scrollIntoView(). The whole
        // rectangle must fit, so an item cut by an edge is not in view.
        const bool viewport = it->clip() || (meta->indexOfProperty("contentY") >= 0 && meta->indexOfProperty("contentHeight") >= 0);
        if (viewport && !sceneRect(it).contains(rect))
            return false;
    }
    return QRectF(QPointF(0, 0), QSizeF(item->window()->size())).contains(rect);
}

// True means the click was sent, not that the item reacted to it.
bool click(QQuickWindow *window, QQuickItem *item)
{
    if (!item || !isShown(item))
        return false;
    // Let layouts that just changed (a section appearing) settle before aiming.
    waitFor([] { return false; }, 50);
    scrollIntoView(item);
    // The centre is measured only after this pause, since scrolling moves the item within the
    // window.
    waitFor([] { return false; }, 30);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    clickAt(window, int(centre.x()), int(centre.y()));
    return true;
}

void clickAt(QQuickWindow *window, int x, int y)
{
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
    QCoreApplication::processEvents();
}

bool waitFor(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so it is tried at least once even with a
    // timeout of 0, and once more after the last wait. Event handlers run inside this loop and can
    // change or delete items the caller holds.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

QAccessibleInterface *findAccessible(QQuickWindow *window, const QString &name)
{
    return searchAccessible(QAccessible::queryAccessibleInterface(window), name, 0);
}

bool saveScreenshot(QQuickWindow *window, const QString &path)
{
    // A failed grab gives a null image and returns false; the suffix of the path decides the
    // picture's format.
    const QImage image = window->grabWindow();
    return !image.isNull() && image.save(path);
}

} // namespace uidriver
