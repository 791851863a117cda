#include "RoundDriver.h"

#include "FrameStallWatchdog.h"
#include "ShownTexts.h"
#include "MainWindow.h"
#include "ProxyCounts.h"
#include "TestEndpoints.h"
#include "AwaitTask.h"
#include "UiDriver.h"
#include "baskets/BasketTile.h"
#include "baskets/BasketTimings.h"
#include "eth/ChainClient.h"
#include "chain/RpcSelection.h"
#include "follow/DrawFollower.h"
#include "follow/FollowTimings.h"
#include "history/HistoryListModel.h"
#include "records/HistoryTimings.h"
#include "history/MisSorteosScreenState.h"
#include "root/SorteoEnCurso.h"
#include "incubator/IncubadoraState.h"
#include "nest/NidoScreenState.h"
#include "wallet/WalletVault.h"
#include "shell/AppContext.h"
#include "shell/LanguageSettings.h"
#include "root/AppMain.h"
#include "shell/QmlDialogs.h"
#include "shell/QmlMessageBar.h"
#include "store/KeychainSecureStore.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

using namespace std::chrono_literals;

namespace e2e {

namespace {

// How much a run plays, on its command line; a whole round has no flag.
const std::pair<Play, QString> playFlags[] = {
    {Play::PaymentOnly, QStringLiteral("--payment-only")},
    {Play::UntilIncubator, QStringLiteral("--until-incubator")},
    {Play::Resume, QStringLiteral("--resume")},
    {Play::Review, QStringLiteral("--review")},
    {Play::Entry, QStringLiteral("--entry")},
    {Play::Settle, QStringLiteral("--settle")},
    {Play::Refund, QStringLiteral("--refund")},
    {Play::Withdraw, QStringLiteral("--withdraw")},
    {Play::Reread, QStringLiteral("--reread")},
};

} // namespace

RoundOptions roundOptionsFrom(const QStringList &arguments)
{
    RoundOptions options;
    if (!arguments.contains(QStringLiteral("--play")))
        return options;
    const auto value = [&](const QString &name) {
        const qsizetype at = arguments.indexOf(name);
        return at >= 0 && at + 1 < arguments.size() ? arguments.at(at + 1) : QString();
    };
    options.node = QUrl(value(QStringLiteral("--node")));
    options.service = value(QStringLiteral("--service"));
    options.reportPath = value(QStringLiteral("--report"));
    options.countRequests = arguments.contains(QStringLiteral("--count-requests"));
    options.rounds = std::max(1, value(QStringLiteral("--rounds")).toInt());
    for (const auto &[play, flag] : playFlags) {
        if (arguments.contains(flag))
            options.play = play;
    }
    options.basket = std::max(1, value(QStringLiteral("--basket")).toInt());
    options.payAnew = arguments.contains(QStringLiteral("--pay-anew"));
    options.endpointsApart = arguments.contains(QStringLiteral("--endpoints-apart"));
    options.readCheck = value(QStringLiteral("--read-check")) != QLatin1String("off");
    options.awaitNews = arguments.contains(QStringLiteral("--await-news"));
    return options;
}

QStringList roundArguments(const RoundOptions &options)
{
    QStringList arguments{QStringLiteral("--play"),    QStringLiteral("--node"),   options.node.toString(),
                          QStringLiteral("--service"), options.service,            QStringLiteral("--report"),
                          options.reportPath};
    if (options.countRequests)
        arguments << QStringLiteral("--count-requests");
    if (options.rounds > 1)
        arguments << QStringLiteral("--rounds") << QString::number(options.rounds);
    for (const auto &[play, flag] : playFlags) {
        if (options.play == play)
            arguments << flag;
    }
    if (options.basket != 1)
        arguments << QStringLiteral("--basket") << QString::number(options.basket);
    if (options.payAnew)
        arguments << QStringLiteral("--pay-anew");
    if (options.endpointsApart)
        arguments << QStringLiteral("--endpoints-apart");
    if (!options.readCheck)
        arguments << QStringLiteral("--read-check") << QStringLiteral("off");
    if (options.awaitNews)
        arguments << QStringLiteral("--await-news");
    return arguments;
}

namespace {

// The program's own pauses made short enough for a round in a test. Limits (how long a
// reply or an event may take) stay as they are, since a faulty node's delays must fit in
// them as they would on a real one; so do the polls that run all along (balance, log filters),
// so that the requests a round makes are those a player's round makes, and so do the pauses
// before a send, which give the event subscriptions their time to be in place.
void shortenWaits()
{
    auto &nest = yemaro::AppContext::timings<yemaro::NestTimings>();
    auto &baskets = yemaro::AppContext::timings<yemaro::BasketTimings>();
    auto &incubator = yemaro::AppContext::timings<yemaro::IncubatorTimings>();
    nest.afterEvent = 100ms;
    nest.receiptPoll = 500ms;
    nest.receiptWaitLimit = 90s;
    nest.verificationPause = 300ms;
    baskets.estadoCanasta = 200ms;
    baskets.intervaloRecibo = 500ms;
    baskets.intervaloNumero = 500ms;
    // The phases' 60 ticks and the way out's 10 or 30 take a few seconds instead of minutes.
    incubator.participantPoll = 2s;
    incubator.pollCountdownTick = 66ms;
    incubator.phaseTick = 25ms;
    incubator.firstBackupSearch = 3s;
    incubator.nextBackupSearch = 3s;
    incubator.leavingTick = 100ms;
    incubator.retryPause = 300ms;
}

void pause(int ms)
{
    uidriver::waitFor([] { return false; }, ms);
}

class Round
{
public:
    explicit Round(RoundOptions options) : m_options(std::move(options)), m_store(m_options.service) {}

    int run()
    {
        m_clock.start();
        shortenWaits();
        // The line of a draw in progress is what a restarted program is looked at for: it
        // need not wait behind the balance and the prices as long as a player's would.
        if (m_options.play == Play::Resume || m_options.play == Play::Review)
            yemaro::AppContext::timings<yemaro::HistoryTimings>().startupDelay = 1s;
        // The follower finds a round entered in the window at its next look at the wallet's
        // index: a minute away unless a run waits for its news.
        if (m_options.awaitNews) {
            auto &follow = yemaro::AppContext::timings<yemaro::FollowTimings>();
            follow.entriesPoll = 3s;
            follow.roundPoll = 1s;
        }
        auto &services = yemaro::AppContext::current();
        const QUrl node = m_options.node;
        const bool apart = m_options.endpointsApart;
        services.chainClientFactory = [node, apart](const QUrl &url) {
            if (!test::isBuiltInEndpoint(url))
                return std::make_unique<eth::ChainClient>(url);
            QUrl routed = node;
            if (apart)
                routed.setHost(url.host());
            return std::make_unique<eth::ChainClient>(routed);
        };
        yemaro::main(m_window.registry(), m_window);
        // The wallet goes to a key chain service of this round's own, which the devnet watches.
        services.secureStore = &m_store;
        if (auto *bar = qobject_cast<yemaro::QmlMessageBar *>(services.messageBar.data()))
            watchNotices(bar);
        lookBetweenSteps();
        // A new follower is listened to as it comes, so that none of its news escapes.
        QObject::connect(&m_followerWatch, &QTimer::timeout, &m_window, [this] { listenToFollower(); });
        m_followerWatch.start(100);
        m_watchdog.start(QStringLiteral("inicio"));
        snapshotRequests(QString());

        const bool ok = played();
        m_watchdog.stop();
        m_report.insert(QStringLiteral("ok"), ok);
        return writeReport() ? (ok ? 0 : 1) : 2;
    }

private:
    bool played()
    {
        switch (m_options.play) {
        case Play::Round:
            return home() && (m_options.awaitNews ? keptOrNewWallet() : wallet()) && roundsInOneWindow()
                   && (!m_options.awaitNews || newsHeard());
        case Play::PaymentOnly:
            return home() && wallet() && payOnce();
        case Play::UntilIncubator:
            return home() && wallet() && pay() && enter() && numberShown(incubatorShown(QStringLiteral("entry")))
                   && closeWindow();
        case Play::Resume:
            return home() && sameWallet() && drawInProgress() && historyAndBack() && drawStillInProgress()
                   && tap(QStringLiteral("verSorteoButton")) && resumedIncubator() && freshNest();
        case Play::Review:
            return home() && sameWallet() && startupLine() && history() && closeWindow();
        case Play::Entry:
            return home() && keptOrNewWallet() && pay() && enter() && numberShown(incubatorShown(QStringLiteral("entry")))
                   && closeWindow();
        case Play::Settle:
            return home() && sameWallet() && untilAskedToClose() && closeWindow();
        case Play::Refund:
            return home() && keptOrNewWallet() && historyRead() && unusedHashListed() && refundFirstListed()
                   && closeWindow();
        case Play::Withdraw:
            return home() && keptOrNewWallet() && historyRead() && creditPending() && withdrawCredit() && closeWindow();
        case Play::Reread:
            return home() && sameWallet() && readCheckAsAsked() && historyRead()
                   && noteHistoryRows(QStringLiteral("historyRows"))
                   && (!m_options.readCheck || (reread() && noteHistoryRows(QStringLiteral("historyRowsReread"))))
                   && closeWindow();
        }
        return false;
    }

    // Written again at every step, so that a round that ends early still tells how far it got.
    bool writeReport()
    {
        m_report.insert(QStringLiteral("notices"), m_notices);
        m_report.insert(QStringLiteral("followerNews"), m_news);
        m_report.insert(QStringLiteral("untranslated"), QJsonArray::fromStringList(m_untranslated));
        m_report.insert(QStringLiteral("steps"), m_steps);
        m_report.insert(QStringLiteral("requests"), m_requests);
        QJsonArray stalls;
        for (const auto &figures : m_watchdog.figures()) {
            stalls.append(QJsonObject{{QStringLiteral("screen"), figures.screen},
                                      {QStringLiteral("ticks"), figures.ticks},
                                      {QStringLiteral("longestMs"), double(figures.longest.count()) / 1000.0},
                                      {QStringLiteral("p99Ms"), double(figures.p99.count()) / 1000.0}});
        }
        m_report.insert(QStringLiteral("stalls"), stalls);
        QFile file(m_options.reportPath);
        return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(m_report).toJson()) >= 0;
    }

    // ---- where the player is

    // Every text on the page and in the open dialogs that the program has in another
    // language than the one it shows it in: none, in a round played in English.
    static bool inEnglish()
    {
        return yemaro::LanguageSettings::instance().idioma() == QLatin1String(yemaro::language::kEnglish);
    }
    void lookForUntranslated()
    {
        if (!inEnglish())
            return;
        QStringList shown = uidriver::textsWithin(currentPage());
        for (QObject *dialog : openDialogs())
            shown << uidriver::dialogTexts(dialog);
        if (auto *bar = qobject_cast<yemaro::QmlMessageBar *>(yemaro::AppContext::current().messageBar.data()))
            shown << bar->text();
        lookForUntranslated(shown);
    }
    void lookForUntranslated(const QStringList &shown)
    {
        for (const QString &text : shown) {
            if (!text.isEmpty() && !m_untranslated.contains(text) && uidriver::isUntranslated(text))
                m_untranslated << text;
        }
    }
    // Dialogs that come and go between two steps are read as they open, and the message
    // bar as it changes, so that nothing shown only for a moment escapes.
    void lookBetweenSteps()
    {
        if (auto *dialogs = qobject_cast<yemaro::QmlDialogs *>(yemaro::AppContext::current().dialogs.data())) {
            QObject::connect(dialogs, &yemaro::QmlDialogs::dialogOpened, dialogs, [this](QObject *dialog) {
                if (!inEnglish())
                    return;
                lookForUntranslated(uidriver::dialogTexts(dialog));
                // The buttons a dialog makes once it is shown, read when it has opened.
                QPointer<QObject> opened(dialog);
                QTimer::singleShot(0, dialog, [this, opened] {
                    if (opened)
                        lookForUntranslated(uidriver::dialogTexts(opened));
                });
            });
        }
        if (auto *bar = qobject_cast<yemaro::QmlMessageBar *>(yemaro::AppContext::current().messageBar.data())) {
            QObject::connect(bar, &yemaro::QmlMessageBar::changed, bar, [this, bar] {
                if (inEnglish())
                    lookForUntranslated({bar->text()});
            });
        }
    }

    void note(const QString &step)
    {
        lookForUntranslated();
        const double at = double(m_clock.elapsed()) / 1000.0;
        std::fprintf(stderr, "round %7.2fs: %s\n", at, qPrintable(step));
        m_steps.append(QStringLiteral("%1s %2").arg(at, 0, 'f', 2).arg(step));
        writeReport();
    }
    bool fail(const QString &why)
    {
        m_report.insert(QStringLiteral("failure"), why);
        note(QStringLiteral("FAILED: ") + why);
        uidriver::saveScreenshot(&m_window, m_options.reportPath + QStringLiteral(".png"));
        return false;
    }
    void screen(const QString &name)
    {
        m_watchdog.setScreen(name);
        note(QStringLiteral("screen ") + name);
    }

    QQuickItem *currentPage() const
    {
        QQuickItem *stack = uidriver::findItem(const_cast<MainWindow *>(&m_window), QStringLiteral("stack"));
        return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
    }
    // Until the page on top has finished coming in.
    void settle()
    {
        QQuickItem *stack = uidriver::findItem(&m_window, QStringLiteral("stack"));
        uidriver::waitFor([&] { return stack && !stack->property("busy").toBool(); }, 5000);
        pause(100);
    }
    int depth() const
    {
        QQuickItem *stack = uidriver::findItem(const_cast<MainWindow *>(&m_window), QStringLiteral("stack"));
        return stack ? stack->property("depth").toInt() : 0;
    }
    bool onPage(const QString &name) const
    {
        QQuickItem *page = currentPage();
        return page && page->objectName() == name;
    }
    static QQuickItem *within(QQuickItem *root, const QString &objectName)
    {
        if (!root || root->objectName() == objectName)
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = within(child, objectName))
                return found;
        }
        return nullptr;
    }
    // On the page on top, or in an open dialog.
    QQuickItem *shown(const QString &objectName, int timeoutMs = 15000)
    {
        QQuickItem *item = nullptr;
        uidriver::waitFor([&] {
            item = within(currentPage(), objectName);
            if (!item || !uidriver::isShown(item))
                item = uidriver::findItem(&m_window, objectName);
            return item && uidriver::isShown(item) && item->isEnabled();
        }, timeoutMs);
        return item && uidriver::isShown(item) ? item : nullptr;
    }
    bool tap(const QString &objectName, int timeoutMs = 15000)
    {
        QQuickItem *item = shown(objectName, timeoutMs);
        if (!item)
            return fail(objectName + QStringLiteral(" is not there to tap"));
        uidriver::scrollIntoView(item);
        pause(50);
        return uidriver::click(&m_window, item) || fail(objectName + QStringLiteral(" could not be tapped"));
    }

    // The dialogs the dialog service made and those the page on top declares.
    QList<QObject *> openDialogs() const
    {
        QList<QObject *> candidates;
        if (auto *dialogs = qobject_cast<yemaro::QmlDialogs *>(yemaro::AppContext::current().dialogs.data()); dialogs && dialogs->host())
            candidates = dialogs->host()->findChildren<QObject *>(Qt::FindDirectChildrenOnly);
        if (QQuickItem *page = currentPage())
            candidates += page->findChildren<QObject *>();
        QList<QObject *> open;
        for (QObject *object : candidates) {
            if (object->inherits("QQuickPopup") && object->property("opened").toBool())
                open.append(object);
        }
        return open;
    }
    QObject *openDialog(const QString &objectNameOrTitle) const
    {
        for (QObject *dialog : openDialogs()) {
            if (dialog->objectName() == objectNameOrTitle || dialog->property("title").toString() == objectNameOrTitle)
                return dialog;
        }
        return nullptr;
    }
    bool dialogOpens(const QString &objectNameOrTitle, int timeoutMs = 15000)
    {
        return uidriver::waitFor([&] { return openDialog(objectNameOrTitle) != nullptr; }, timeoutMs);
    }
    // A button of an open dialog by its text.
    QQuickItem *dialogButton(QObject *dialog, const QString &text) const
    {
        for (QQuickItem *item : dialog->findChildren<QQuickItem *>()) {
            if (item->inherits("QQuickAbstractButton") && item->property("text").toString() == uidriver::text(text)
                && uidriver::isShown(item))
                return item;
        }
        return nullptr;
    }
    // Messages a step ended with ("Aceptar" closes them): noted and closed, as a player
    // reads and dismisses them. The titles, newest last.
    QStringList acceptMessages()
    {
        QStringList titles;
        for (QObject *dialog : openDialogs()) {
            QQuickItem *aceptar = dialogButton(dialog, QStringLiteral("Aceptar"));
            if (!aceptar)
                continue;
            const QString title = dialog->property("title").toString();
            m_notices.append(QJsonObject{{QStringLiteral("dialog"), title},
                                         {QStringLiteral("text"), dialog->property("text").toString()}});
            note(QStringLiteral("message \"%1\"").arg(title));
            // The dialog service lets go of a closed dialog.
            QPointer<QObject> open(dialog);
            uidriver::click(&m_window, aceptar);
            uidriver::waitFor([&] { return !open || !open->property("visible").toBool(); }, 5000);
            pause(300);
            titles << title;
        }
        return titles;
    }
    void watchNotices(yemaro::QmlMessageBar *bar)
    {
        QObject::connect(bar, &yemaro::QmlMessageBar::changed, bar, [this, bar] {
            if (!bar->shown() || bar->text() == m_lastNotice)
                return;
            // The follower's news of the wallet's rounds that ended answers nothing the
            // player is doing: noted, not counted.
            listenToFollower();
            if (m_followerNews.contains(bar->text())) {
                if (std::exchange(m_lastNews, bar->text()) != bar->text())
                    note(QStringLiteral("news \"%1\"").arg(bar->text().left(80)));
                return;
            }
            m_lastNotice = bar->text();
            m_notices.append(QJsonObject{{QStringLiteral("bar"), m_lastNotice}});
            ++m_noticeCount;
            note(QStringLiteral("notice \"%1\"").arg(m_lastNotice.left(80)));
        });
    }

    // The program makes a new follower with each read of the wallet's history; its news
    // reaches the bar just after its signal.
    void listenToFollower()
    {
        auto *drawLine = qobject_cast<yemaro::SorteoEnCurso *>(yemaro::StartupLine::programLine());
        yemaro::DrawFollower *follower = drawLine ? drawLine->follower() : nullptr;
        if (!follower || follower == m_follower)
            return;
        m_follower = follower;
        QObject::connect(follower, &yemaro::DrawFollower::rondaTerminada, follower, [this](quint64 ronda, const QString &text) {
            m_followerNews.insert(text);
            // What the follower tells, bar or desktop notification alike.
            m_news.append(text);
            note(QStringLiteral("the follower tells of round %1: \"%2\"").arg(ronda).arg(text.left(80)));
        });
    }

    // ---- what the node was asked

    void snapshotRequests(const QString &flow)
    {
        if (!m_options.countRequests)
            return;
        const QJsonObject counts = test::rpcfaultCounts(m_options.node).value(QStringLiteral("requests")).toObject();
        if (!flow.isEmpty()) {
            QJsonObject made;
            for (auto it = counts.begin(); it != counts.end(); ++it) {
                const int n = it.value().toInt() - m_lastCounts.value(it.key()).toInt();
                if (n > 0)
                    made.insert(it.key(), n);
            }
            m_requests.insert(flow, made);
        }
        m_lastCounts = counts;
    }

    std::optional<QString> storedHashOfNestOne()
    {
        const auto stored = uidriver::await(m_store.read(yemaro::wallet::paymentHashesKey));
        if (!stored || !*stored)
            return std::nullopt;
        const QJsonArray hashes = QJsonDocument::fromJson(stored->value().toUtf8()).object().value(QStringLiteral("1")).toArray();
        return hashes.isEmpty() ? std::nullopt : std::optional<QString>(hashes.last().toString());
    }

    yemaro::NidoScreenState *nest() const
    {
        QQuickItem *page = currentPage();
        return page && page->objectName() == QLatin1String("NidoScreen") ? page->findChild<yemaro::NidoScreenState *>() : nullptr;
    }

    // ---- the road

    bool home()
    {
        if (!uidriver::waitFor([&] { return m_window.isExposed() && onPage(QStringLiteral("HomeScreen")); }, 15000))
            return fail(QStringLiteral("the home screen did not come up"));
        screen(QStringLiteral("inicio"));
        if (inEnglish() && !englishTerms())
            return false;
        return tap(QStringLiteral("aceptoCheckBox")) && tap(QStringLiteral("entrarButton"));
    }

    // In English, the terms are the English asset's, and the round knows the program's
    // Spanish sources to look for: without them no text could be found untranslated.
    bool englishTerms()
    {
        if (!uidriver::hasSourceIndex())
            return fail(QStringLiteral("no Spanish sources to look for untranslated texts"));
        QFile asset(QStringLiteral(YEMARO_ENGLISH_TERMS));
        if (!asset.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("the English terms are not at ") + asset.fileName());
        const QString english = QString::fromUtf8(asset.readAll()).trimmed();
        if (!tap(QStringLiteral("verTerminosButton")))
            return false;
        QQuickItem *terms = shown(QStringLiteral("terminosText"));
        if (!terms)
            return fail(QStringLiteral("the terms did not open"));
        if (terms->property("text").toString().trimmed() != english)
            return fail(QStringLiteral("the terms shown are not the English ones: ") + terms->property("text").toString().left(80));
        // Read once it has opened, its button with it.
        QObject *dialog = nullptr;
        if (!uidriver::waitFor([&] { return (dialog = openDialog(QStringLiteral("terminosDialog"))) != nullptr; }))
            return fail(QStringLiteral("the terms did not open"));
        note(QStringLiteral("terms in English"));
        if (!tap(QStringLiteral("cerrarTerminosButton")))
            return false;
        QPointer<QObject> open(dialog);
        if (!uidriver::waitFor([&] { return !open || !open->property("visible").toBool(); }, 5000))
            return fail(QStringLiteral("the terms did not close"));
        return true;
    }

    bool wallet()
    {
        yemaro::NidoScreenState *state = nullptr;
        if (!uidriver::waitFor([&] { return (state = nest()) && !state->isLoadingWallet(); }, 15000))
            return fail(QStringLiteral("no nest screen"));
        screen(QStringLiteral("nido"));
        settle();
        if (state->walletGenerated())
            return fail(QStringLiteral("a wallet was there before the round"));
        if (!tap(QStringLiteral("generarButton")))
            return false;
        if (!uidriver::waitFor([&] { return state->walletGenerated(); }, 20000))
            return fail(QStringLiteral("the wallet was not generated"));
        m_report.insert(QStringLiteral("address"), state->publicAddress());
        note(QStringLiteral("wallet %1").arg(state->publicAddress()));
        // The devnet funds the address once it sees it in the key chain; the player taps
        // the refresh button until the money shows.
        const auto funded = [&] {
            const QString text = state->balanceText();
            return text.startsWith(QLatin1String("Balance: ")) && text.at(9).isDigit() && text != QLatin1String("Balance: 0.0000 BNB");
        };
        for (int attempt = 0; attempt < 15 && !funded(); ++attempt) {
            if (!tap(QStringLiteral("refrescarBalanceButton")))
                return false;
            uidriver::waitFor(funded, 2000);
        }
        if (!funded() && m_options.play == Play::PaymentOnly) {
            // A node the program does not trust may leave the balance unread: the payment
            // attempt tells the rest.
            note(QStringLiteral("no balance shown: %1").arg(state->balanceText()));
            return true;
        }
        if (!funded())
            return fail(QStringLiteral("the wallet was not funded"));
        note(state->balanceText());
        return true;
    }

    // Pays nest 1 and goes on to its baskets. A failed payment is paid again only where its
    // message allows it; a hash the program kept is entered instead of paying twice.
    bool pay()
    {
        snapshotRequests(QString());
        for (int attempt = 1; attempt <= 5; ++attempt) {
            listenToFollower();
            const int noticesBefore = m_noticeCount;
            if (!tap(QStringLiteral("nido%1Button").arg(m_nest), 30000))
                return false;
            if (!dialogOpens(QStringLiteral("opcionesNidoDialog"), 30000)) {
                acceptMessages();
                continue;
            }
            QObject *options = openDialog(QStringLiteral("opcionesNidoDialog"));
            if (options->property("text").toString().contains(QLatin1String("Hash no usado")) && !m_options.payAnew) {
                note(QStringLiteral("a kept hash is offered: entering with it"));
                m_report.insert(QStringLiteral("enteredWithKeptHash"), true);
                if (!tap(QStringLiteral("entrarConHashButton")) || !dialogOpens(QStringLiteral("ingresarHashDialog"))
                    || !tap(QStringLiteral("entrarHashButton")))
                    return false;
                return reachBaskets();
            }
            if (!tap(QStringLiteral("pagarOpcionButton")))
                return false;
            // A payment that may still be in flight is settled before another is asked for:
            // its message comes instead of the confirmation, and the nest is looked at again.
            uidriver::waitFor([&] {
                return openDialog(QStringLiteral("confirmarPagoDialog")) || m_noticeCount > noticesBefore || messageOpen();
            }, 30000);
            if (!openDialog(QStringLiteral("confirmarPagoDialog"))) {
                acceptMessages();
                note(QStringLiteral("payment %1 not offered; waiting, then looking again").arg(attempt));
                pause(8000);
                continue;
            }
            note(QString::fromLatin1(pagarPressedStep));
            if (!tap(QStringLiteral("confirmarPagoButton")))
                return false;
            screen(QStringLiteral("pago"));
            uidriver::waitFor([&] {
                return openDialog(QStringLiteral("pagoConfirmadoDialog")) || m_noticeCount > noticesBefore;
            }, 180000);
            if (openDialog(QStringLiteral("pagoConfirmadoDialog"))) {
                QQuickItem *shortHash = shown(QStringLiteral("hashCortoLabel"));
                m_report.insert(QStringLiteral("hashShown"), shortHash ? shortHash->property("text").toString() : QString());
                const auto stored = storedHashOfNestOne();
                m_report.insert(QStringLiteral("paymentHash"), stored.value_or(QString()));
                note(QStringLiteral("¡Pago Confirmado! %1").arg(stored.value_or(QStringLiteral("(no hash in the key chain)"))));
                snapshotRequests(QStringLiteral("payment"));
                if (!tap(QStringLiteral("copiarYContinuarButton")))
                    return false;
                return reachBaskets();
            }
            const bool mayPayAgain = !m_lastNotice.contains(QLatin1String("No vuelvas a pagar"))
                                     && !m_lastNotice.contains(QLatin1String("Sigue en proceso"));
            note(QStringLiteral("payment %1 failed; %2").arg(attempt).arg(mayPayAgain ? QStringLiteral("paying again")
                                                                                      : QStringLiteral("waiting, then looking again")));
            pause(mayPayAgain ? 1000 : 8000);
        }
        return fail(QStringLiteral("no payment went through in five attempts"));
    }

    // The dialogs of the payment itself; any other open dialog is a message to the player.
    static bool paymentDialog(QObject *dialog)
    {
        static const QStringList names{QStringLiteral("opcionesNidoDialog"), QStringLiteral("confirmarPagoDialog"),
                                       QStringLiteral("pagoConfirmadoDialog")};
        return names.contains(dialog->objectName());
    }
    bool messageOpen() const
    {
        for (QObject *dialog : openDialogs()) {
            if (!paymentDialog(dialog) && dialogButton(dialog, QStringLiteral("Aceptar")))
                return true;
        }
        return false;
    }

    // One attempt to pay nest 1 and what it ended with: "confirmed", "refused" (a message
    // and no confirmation) or "nothing". Messages shown since the wallet count too: a node
    // may be turned away before the payment is asked for.
    bool payOnce()
    {
        snapshotRequests(QString());
        const int noticesBefore = m_noticeCount;
        const auto told = [&] { return m_noticeCount > noticesBefore || messageOpen(); };
        if (shown(QStringLiteral("nido1Button"), 30000) && tap(QStringLiteral("nido1Button"))) {
            uidriver::waitFor([&] { return openDialog(QStringLiteral("opcionesNidoDialog")) || told(); }, 60000);
            if (openDialog(QStringLiteral("opcionesNidoDialog")) && tap(QStringLiteral("pagarOpcionButton"))) {
                uidriver::waitFor([&] { return openDialog(QStringLiteral("confirmarPagoDialog")) || told(); }, 60000);
                if (openDialog(QStringLiteral("confirmarPagoDialog")) && tap(QStringLiteral("confirmarPagoButton"))) {
                    screen(QStringLiteral("pago"));
                    uidriver::waitFor([&] { return openDialog(QStringLiteral("pagoConfirmadoDialog")) || told(); }, 120000);
                }
            }
        }
        // A late confirmation would still be a payment.
        pause(3000);
        snapshotRequests(QStringLiteral("payment"));
        QJsonArray messages;
        for (const QJsonValue &notice : m_notices)
            messages.append(notice);
        for (QObject *dialog : openDialogs()) {
            if (paymentDialog(dialog))
                continue;
            const QJsonObject message{{QStringLiteral("dialog"), dialog->property("title").toString()},
                                      {QStringLiteral("text"), dialog->property("text").toString()}};
            messages.append(message);
            note(QStringLiteral("message \"%1\": %2").arg(message.value(QStringLiteral("dialog")).toString(),
                                                           message.value(QStringLiteral("text")).toString()));
        }
        const bool confirmed = openDialog(QStringLiteral("pagoConfirmadoDialog")) != nullptr;
        const QString outcome = confirmed ? QStringLiteral("confirmed")
                                          : messages.isEmpty() ? QStringLiteral("nothing") : QStringLiteral("refused");
        m_report.insert(QStringLiteral("paymentOutcome"), outcome);
        m_report.insert(QStringLiteral("paymentMessages"), messages);
        note(QStringLiteral("payment attempt: %1").arg(outcome));
        uidriver::saveScreenshot(&m_window, m_options.reportPath + QStringLiteral(".png"));
        return true;
    }

    bool reachBaskets()
    {
        if (!uidriver::waitFor([&] { return onPage(QStringLiteral("CanastasScreen")); }, 15000))
            return fail(QStringLiteral("the basket list did not open"));
        screen(QStringLiteral("canastas"));
        if (!m_report.contains(QStringLiteral("paymentHash")))
            m_report.insert(QStringLiteral("paymentHash"), storedHashOfNestOne().value_or(QString()));
        settle();
        // The notice comes once the player's preference is read, over the baskets.
        QQuickItem *notice = shown(QStringLiteral("avisoBienvenida"), 5000);
        for (int attempt = 0; notice && uidriver::isShown(notice) && attempt < 5; ++attempt) {
            if (!tap(QStringLiteral("entendidoBienvenidaButton")))
                return false;
            uidriver::waitFor([&] { return !uidriver::isShown(notice); }, 2000);
        }
        if (notice && uidriver::isShown(notice))
            return fail(QStringLiteral("the basket list's notice does not close"));
        return true;
    }

    // Taps the run's basket (1 unless asked) and enters it; after a message on the entry the same
    // basket is tapped again with the same hash. A basket that answers the tap with a message
    // instead of its question (the player already has a place in its round, which happens
    // after many entries of one wallet) gives way to the next one.
    bool enter()
    {
        for (int attempt = 1; attempt <= 10; ++attempt) {
            if (!tap(QStringLiteral("canasta%1").arg(m_options.basket), 30000))
                return false;
            const QString question = uidriver::text(QStringLiteral("Canasta %1")).arg(m_options.basket);
            uidriver::waitFor([&] { return openDialog(question) || !acceptMessages().isEmpty(); }, 60000);
            QObject *dialog = openDialog(question);
            if (!dialog) {
                QStringList open;
                for (QObject *d : openDialogs())
                    open << d->property("title").toString();
                note(QStringLiteral("basket %1 asked nothing (open: %2)").arg(m_options.basket).arg(open.join(QStringLiteral(", "))));
                uidriver::saveScreenshot(&m_window, m_options.reportPath + QStringLiteral(".basket%1.png").arg(attempt));
                m_options.basket = m_options.basket % yemaro::baskets::canastasPorNido + 1;
                continue;
            }
            QQuickItem *entrar = dialogButton(dialog, QStringLiteral("Entrar"));
            if (!entrar)
                return fail(QStringLiteral("the basket's question has no \"Entrar\""));
            uidriver::click(&m_window, entrar);
            note(QStringLiteral("Entrar (attempt %1)").arg(attempt));
            QStringList messages;
            uidriver::waitFor([&] {
                if (onPage(QStringLiteral("Incubadora")))
                    return true;
                messages = acceptMessages();
                return !messages.isEmpty();
            }, 180000);
            if (onPage(QStringLiteral("Incubadora")))
                return true;
            if (messages.contains(uidriver::text(QStringLiteral("Hash ya utilizado"))))
                return fail(QStringLiteral("the hash was spent but the incubator did not open"));
            pause(1000);
        }
        return fail(QStringLiteral("no entry went through in ten attempts"));
    }

    // The incubator on top: its state, once its notice is read and closed. `flow` names the
    // requests made since the last count, those that led here.
    yemaro::IncubadoraState *incubatorShown(const QString &flow)
    {
        snapshotRequests(flow);
        screen(QStringLiteral("incubadora"));
        yemaro::IncubadoraState *state = nullptr;
        if (!uidriver::waitFor([&] {
                QQuickItem *page = currentPage();
                return page && (state = page->findChild<yemaro::IncubadoraState *>());
            }, 10000)) {
            fail(QStringLiteral("no incubator state"));
            return nullptr;
        }
        if (shown(QStringLiteral("entendidoAvisoButton"), 5000))
            tap(QStringLiteral("entendidoAvisoButton"));
        return state;
    }

    // The round the incubator follows and the player's number in it, as the chain gave it.
    bool numberShown(yemaro::IncubadoraState *state)
    {
        if (!state)
            return false;
        if (!uidriver::waitFor([&] { return state->miNumero() > 0; }, 60000))
            return fail(QStringLiteral("the incubator shows no number of the player"));
        m_report.insert(QStringLiteral("round"), state->ronda());
        m_report.insert(QStringLiteral("myNumber"), state->miNumero());
        note(QStringLiteral("incubator of round %1, player's Nº %2").arg(state->ronda()).arg(state->miNumero()));
        return true;
    }

    bool incubator()
    {
        yemaro::IncubadoraState *state = incubatorShown(QStringLiteral("entry"));
        return state && winnerShown(state);
    }

    bool winnerShown(yemaro::IncubadoraState *state)
    {
        qint64 filledAt = -1;
        // The state outlives this call (the winner's countdown, and with rounds in one
        // window the program goes on): its later changes must not reach `filledAt`.
        const QMetaObject::Connection watching = QObject::connect(state, &yemaro::IncubadoraState::estadoChanged, state, [&, state] {
            if (filledAt < 0 && state->fasesIniciadas()) {
                filledAt = m_clock.elapsed();
                screen(QStringLiteral("incubadora: fases"));
            }
        });
        const auto stopWatching = qScopeGuard([watching] { QObject::disconnect(watching); });
        if (!uidriver::waitFor([&] { return state->mostrandoGanador(); }, 300000))
            return fail(QStringLiteral("no winner was shown"));
        const qint64 winnerAt = m_clock.elapsed();
        screen(QStringLiteral("incubadora: ganador"));
        snapshotRequests(QStringLiteral("incubator"));
        pause(200);
        m_report.insert(QStringLiteral("winner"), state->direccionGanador());
        m_report.insert(QStringLiteral("winnerNumber"), state->numeroGanador());
        m_report.insert(QStringLiteral("myNumber"), state->property("miNumero").toInt());
        m_report.insert(QStringLiteral("felicidades"), uidriver::findByText(&m_window, QStringLiteral("¡FELICIDADES!")) != nullptr);
        m_report.insert(QStringLiteral("paymentsTitle"), state->mensajePagoVisible() ? state->mensajePagoTitulo() : QString());
        m_report.insert(QStringLiteral("paymentsText"), state->mensajePagoVisible() ? state->mensajePagoTexto() : QString());
        m_report.insert(QStringLiteral("refund"), state->mensajePagoReembolso());
        m_report.insert(QStringLiteral("phasesToWinnerMs"), filledAt < 0 ? -1 : winnerAt - filledAt);
        QQuickItem *leaving = shown(QStringLiteral("saliendoLabel"), 5000);
        m_report.insert(QStringLiteral("countdown"), leaving ? leaving->property("text").toString() : QString());
        note(QStringLiteral("winner %1, Nº %2").arg(state->direccionGanador()).arg(state->numeroGanador()));
        return true;
    }

    // The player closes the window, which ends the program from its event loop as it does
    // for a player (the host quits when its last window closes).
    bool closeWindow()
    {
        note(QStringLiteral("closing the window"));
        QGuiApplication::setQuitOnLastWindowClosed(true);
        QTimer::singleShot(0, &m_window, &QWindow::close);
        bool endedInTime = true;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, qApp, [&endedInTime] {
            endedInTime = false;
            QGuiApplication::exit(1);
        });
        limit.start(30s);
        const int status = QGuiApplication::exec();
        if (!endedInTime)
            return fail(QStringLiteral("the program did not end after its window closed"));
        if (status != 0)
            return fail(QStringLiteral("the program ended with status %1 after its window closed").arg(status));
        note(QStringLiteral("the program's event loop ended"));
        return true;
    }

    // A later start finds the wallet of the first in the key chain: the nest screen shows
    // it without a tap.
    bool sameWallet()
    {
        yemaro::NidoScreenState *state = nullptr;
        if (!uidriver::waitFor([&] { return (state = nest()) && !state->isLoadingWallet() && state->walletGenerated(); },
                               20000))
            return fail(QStringLiteral("the nest screen did not show the kept wallet"));
        screen(QStringLiteral("nido"));
        m_report.insert(QStringLiteral("address"), state->publicAddress());
        note(QStringLiteral("wallet %1").arg(state->publicAddress()));
        return true;
    }

    // The wallet a killed run left in the key chain, or a new one on the first run.
    bool keptOrNewWallet()
    {
        yemaro::NidoScreenState *state = nullptr;
        if (!uidriver::waitFor([&] { return (state = nest()) && !state->isLoadingWallet(); }, 20000))
            return fail(QStringLiteral("no nest screen"));
        return state->walletGenerated() ? sameWallet() : wallet();
    }

    // The nest screen left to itself (its start-up work done by the program, not the player)
    // until the test has seen what it wanted.
    bool untilAskedToClose()
    {
        note(QStringLiteral("settling on the nest screen"));
        const QString asked = m_options.reportPath + QStringLiteral(".close");
        if (!uidriver::waitFor([&] { return QFile::exists(asked); }, 600000))
            return fail(QStringLiteral("never asked to close"));
        return true;
    }

    // ---- refunds and withdrawals

    QObject *historyState() const
    {
        QQuickItem *page = currentPage();
        return page && page->objectName() == QLatin1String("MisSorteosScreen")
                   ? page->findChild<QObject *>(QStringLiteral("misSorteosState"))
                   : nullptr;
    }
    QVariantList unusedHashes() const
    {
        QObject *state = historyState();
        return state ? state->property("hashes").toList() : QVariantList();
    }

    // "Mis sorteos" from the nest screen, once it has read the chain: its first read starts as
    // the page is made, so a page that reads nothing has read it all.
    bool historyRead()
    {
        if (!tap(QStringLiteral("misSorteosButton")))
            return false;
        if (!uidriver::waitFor([&] { return onPage(QStringLiteral("MisSorteosScreen")) && historyState(); }, 15000))
            return fail(QStringLiteral("\"Mis sorteos\" did not open"));
        screen(QStringLiteral("mis sorteos"));
        settle();
        if (!uidriver::waitFor([&] { return historyState() && !historyState()->property("cargando").toBool(); }, 90000))
            return fail(QStringLiteral("\"Mis sorteos\" did not finish reading the chain"));
        // What the run found offered before it did anything itself.
        if (!m_report.contains(QStringLiteral("unusedShown"))) {
            QJsonArray shownHashes;
            for (const QVariant &item : unusedHashes())
                shownHashes.append(item.toMap().value(QStringLiteral("hash")).toString().trimmed().toLower());
            m_report.insert(QStringLiteral("unusedShown"), shownHashes);
        }
        return true;
    }

    // "Volver" to the nest screen; the basket list asks first whether the player leaves.
    bool backToNest(const QString &from)
    {
        if (!tap(QStringLiteral("backButton")))
            return false;
        const QString leaving = uidriver::text(QStringLiteral("¿Quieres salir?"));
        uidriver::waitFor([&] { return onPage(QStringLiteral("NidoScreen")) || openDialog(leaving); }, 15000);
        if (QObject *asked = openDialog(leaving)) {
            QQuickItem *salir = dialogButton(asked, QStringLiteral("Salir"));
            if (!salir)
                return fail(QStringLiteral("\"¿Quieres salir?\" has no \"Salir\""));
            uidriver::click(&m_window, salir);
        }
        if (!uidriver::waitFor([&] { return onPage(QStringLiteral("NidoScreen")); }, 15000))
            return fail(from + QStringLiteral(" did not lead back to the nest screen"));
        settle();
        screen(QStringLiteral("nido"));
        return true;
    }

    // An unused hash on "Mis sorteos": when it lists none, one is paid for nest 1 and the
    // page opened again.
    bool unusedHashListed()
    {
        if (!unusedHashes().isEmpty())
            return true;
        note(QStringLiteral("no unused hash listed: paying one"));
        m_options.payAnew = true;
        if (!backToNest(QStringLiteral("\"Mis sorteos\"")) || !pay() || !backToNest(QStringLiteral("the basket list"))
            || !historyRead())
            return false;
        return !unusedHashes().isEmpty() || fail(QStringLiteral("\"Mis sorteos\" lists no unused hash after a payment"));
    }

    // A flow's question confirmed with `button`, noted as `pressedStep` just before the tap,
    // then the message it ends with read and closed: its title goes to the report as
    // `outcomeKey`.
    bool confirmAndReadOutcome(const QString &question, const QString &button, const char *pressedStep,
                               const QString &outcomeKey)
    {
        const QString title = uidriver::text(question);
        if (!dialogOpens(title, 30000)) {
            QStringList open;
            for (QObject *dialog : openDialogs())
                open << dialog->property("title").toString();
            acceptMessages();
            return fail(QStringLiteral("no \"%1\" to confirm (open: %2)").arg(question, open.join(QStringLiteral(", "))));
        }
        QQuickItem *yes = dialogButton(openDialog(title), button);
        if (!yes)
            return fail(QStringLiteral("\"%1\" has no \"%2\"").arg(question, button));
        note(QString::fromLatin1(pressedStep));
        uidriver::click(&m_window, yes);
        QStringList titles;
        if (!uidriver::waitFor([&] { return !(titles = acceptMessages()).isEmpty(); }, 180000))
            return fail(QStringLiteral("\"%1\" ended without a message").arg(question));
        m_report.insert(outcomeKey, titles.last());
        note(QStringLiteral("%1: %2").arg(outcomeKey, titles.last()));
        return true;
    }

    bool refundFirstListed()
    {
        m_report.insert(QStringLiteral("refundedHash"), unusedHashes().value(0).toMap().value(QStringLiteral("hash")).toString());
        note(QStringLiteral("refunding %1 of %2 unused hashes listed").arg(m_report.value(QStringLiteral("refundedHash")).toString()).arg(unusedHashes().size()));
        return tap(QStringLiteral("reembolsarHashButton"))
               && confirmAndReadOutcome(QStringLiteral("Reembolsar Hash"), QStringLiteral("Reembolsar"), reembolsarPressedStep,
                                        QStringLiteral("refundOutcome"));
    }

    bool creditShown() const
    {
        QObject *state = historyState();
        return state && state->property("acreditadoVisible").toBool();
    }

    // A pending balance on "Mis sorteos": a hash refunded first when nothing is pending.
    bool creditPending()
    {
        if (creditShown())
            return true;
        note(QStringLiteral("nothing pending: refunding a hash first"));
        if (!unusedHashListed() || !refundFirstListed())
            return false;
        if (m_report.value(QStringLiteral("refundOutcome")).toString() != uidriver::text(QString::fromLatin1(refundDoneTitle)))
            return fail(QStringLiteral("the refund before the withdrawal did not go through"));
        return uidriver::waitFor([&] { return creditShown(); }, 60000)
               || fail(QStringLiteral("the refunded amount never showed as pending"));
    }

    bool withdrawCredit()
    {
        if (!tap(QStringLiteral("retirarButton"))
            || !confirmAndReadOutcome(QStringLiteral("Retirar saldo"), QStringLiteral("Retirar"), retirarPressedStep,
                                      QStringLiteral("withdrawalOutcome")))
            return false;
        // A withdrawal done leaves nothing pending on the page.
        if (m_report.value(QStringLiteral("withdrawalOutcome")).toString() == uidriver::text(QString::fromLatin1(withdrawalDoneTitle)))
            uidriver::waitFor([&] { return !creditShown(); }, 30000);
        m_report.insert(QStringLiteral("creditShownAfter"), creditShown());
        return true;
    }

    // The RPC panel's check of other operators' nodes as the run asks, switched as a player
    // switches it.
    bool readCheckAsAsked()
    {
        yemaro::NidoScreenState *state = nest();
        if (!state || !state->rpc())
            return fail(QStringLiteral("no RPC settings on the nest screen"));
        if (state->rpc()->readCheckEnabled() != m_options.readCheck && !tap(QStringLiteral("readCheckSwitch")))
            return false;
        if (!uidriver::waitFor([&] { return state->rpc()->readCheckEnabled() == m_options.readCheck; }, 5000))
            return fail(QStringLiteral("the check of other operators' nodes did not switch"));
        note(QStringLiteral("check of other operators' nodes %1").arg(m_options.readCheck ? QStringLiteral("on") : QStringLiteral("off")));
        return true;
    }

    // The rows "Mis sorteos" shows, under `key` in the report.
    bool noteHistoryRows(const QString &key)
    {
        auto *state = qobject_cast<yemaro::MisSorteosScreenState *>(historyState());
        if (!state)
            return fail(QStringLiteral("\"Mis sorteos\" is not shown"));
        QJsonArray rows;
        for (const yemaro::history::Fila &fila : state->sorteos()->filas()) {
            rows.append(QJsonObject{{QStringLiteral("ronda"), QString::number(fila.entrada.ronda)},
                                    {QStringLiteral("estado"), int(fila.estado)},
                                    {QStringLiteral("enCurso"), yemaro::history::enCurso(fila.estado)},
                                    {QStringLiteral("ganador"), fila.ganador.toLower()},
                                    {QStringLiteral("numeroGanador"), QString::number(fila.numeroGanador)}});
        }
        m_report.insert(key, rows);
        note(QStringLiteral("%1: %2").arg(key, QString::fromUtf8(QJsonDocument(rows).toJson(QJsonDocument::Compact))));
        return true;
    }

    // "Volver a leer desde la blockchain" pressed, and its read seen through to its end.
    bool reread()
    {
        auto *state = qobject_cast<yemaro::MisSorteosScreenState *>(historyState());
        QQuickItem *button = uidriver::findByText(&m_window, QString::fromLatin1(rereadButtonText));
        if (!state || !button)
            return fail(QStringLiteral("\"Mis sorteos\" has no \"%1\"").arg(QString::fromLatin1(rereadButtonText)));
        bool started = false;
        const QMetaObject::Connection watching =
            QObject::connect(state, &yemaro::MisSorteosScreenState::cargandoChanged, state, [&started, state] {
                started = started || state->cargando();
            });
        const auto stopWatching = qScopeGuard([watching] { QObject::disconnect(watching); });
        uidriver::scrollIntoView(button);
        if (!uidriver::click(&m_window, button))
            return fail(QStringLiteral("\"%1\" could not be tapped").arg(QString::fromLatin1(rereadButtonText)));
        note(QStringLiteral("reread pressed"));
        if (!uidriver::waitFor([&] { return started && !state->cargando(); }, 90000))
            return fail(QStringLiteral("\"%1\" read nothing, or did not finish").arg(QString::fromLatin1(rereadButtonText)));
        return true;
    }

    // The start-up line of the draw in progress.
    bool drawInProgress()
    {
        QQuickItem *line = shown(QStringLiteral("sorteoEnCursoText"), 90000);
        if (!line)
            return fail(QStringLiteral("no line of a draw in progress"));
        m_report.insert(QStringLiteral("drawInProgress"), line->property("text").toString());
        note(QStringLiteral("\"%1\"").arg(line->property("text").toString()));
        snapshotRequests(QStringLiteral("start-up"));
        return true;
    }

    // "Mis sorteos" opened from the nest screen while the draw is in progress: its row, as the
    // player reads it ("historyRowInProgress"), then "Volver" to the nest screen.
    bool historyAndBack()
    {
        if (!tap(QStringLiteral("misSorteosButton")))
            return false;
        if (!uidriver::waitFor([&] { return onPage(QStringLiteral("MisSorteosScreen")); }, 15000))
            return fail(QStringLiteral("\"Mis sorteos\" did not open"));
        screen(QStringLiteral("mis sorteos"));
        // The row as the chain has it, not only as the cache kept it: the page's read is over.
        QQuickItem *row = nullptr;
        if (!uidriver::waitFor([&] {
                QQuickItem *page = currentPage();
                auto *state = page ? page->findChild<yemaro::MisSorteosScreenState *>() : nullptr;
                row = within(page, QStringLiteral("filaSorteo0"));
                return state && !state->cargando() && row && uidriver::isShown(row) && row->property("enCurso").toBool();
            }, 90000))
            return fail(QStringLiteral("\"Mis sorteos\" listed no round in progress"));
        settle();
        m_report.insert(QStringLiteral("historyRowInProgress"), uidriver::textsWithin(row).join(QLatin1Char('\n')));
        note(QStringLiteral("history row: %1").arg(uidriver::textsWithin(row).join(QStringLiteral(" | "))));
        snapshotRequests(QStringLiteral("history"));
        if (!tap(QStringLiteral("backButton")))
            return false;
        if (!uidriver::waitFor([&] { return onPage(QStringLiteral("NidoScreen")); }, 15000))
            return fail(QStringLiteral("\"Volver\" did not lead back to the nest screen"));
        settle();
        screen(QStringLiteral("nido"));
        return true;
    }

    // Back on the nest screen, as "Volver" left it: the line of the draw in progress is in
    // view again ("drawInProgressAfterHistory"), with its "Ver sorteo".
    bool drawStillInProgress()
    {
        QQuickItem *line = nullptr;
        uidriver::waitFor([&] {
            line = within(currentPage(), QStringLiteral("sorteoEnCursoText"));
            return uidriver::isInView(line);
        }, 30000);
        if (!uidriver::isInView(line)) {
            uidriver::saveScreenshot(&m_window, m_options.reportPath + QStringLiteral(".nido.png"));
            return fail(QStringLiteral("the line of the draw in progress is not in view after \"Mis sorteos\""));
        }
        m_report.insert(QStringLiteral("drawInProgressAfterHistory"), line->property("text").toString());
        note(QStringLiteral("again \"%1\"").arg(line->property("text").toString()));
        return true;
    }

    // The nest screen's line after a restart, whatever it says of the wallet's round.
    bool startupLine()
    {
        QQuickItem *line = shown(QStringLiteral("sorteoEnCursoText"), 90000);
        if (!line)
            return fail(QStringLiteral("no start-up line on the nest screen"));
        // What it says once the round's state is read, not a first guess from the cache.
        pause(3000);
        m_report.insert(QStringLiteral("startupLine"), line->property("text").toString());
        note(QStringLiteral("\"%1\"").arg(line->property("text").toString()));
        snapshotRequests(QStringLiteral("start-up"));
        return true;
    }

    // "Mis sorteos": the newest row, once it shows its draw ended, and the page around it.
    bool history()
    {
        if (!tap(QStringLiteral("misSorteosButton")))
            return false;
        if (!uidriver::waitFor([&] { return onPage(QStringLiteral("MisSorteosScreen")); }, 15000))
            return fail(QStringLiteral("\"Mis sorteos\" did not open"));
        screen(QStringLiteral("mis sorteos"));
        QQuickItem *row = nullptr;
        const bool ended = uidriver::waitFor([&] {
            row = within(currentPage(), QStringLiteral("filaSorteo0"));
            return row && uidriver::isShown(row) && !row->property("enCurso").toBool();
        }, 90000);
        if (!row)
            return fail(QStringLiteral("\"Mis sorteos\" listed no round"));
        settle();
        m_report.insert(QStringLiteral("historyRow"), uidriver::textsWithin(row).join(QLatin1Char('\n')));
        m_report.insert(QStringLiteral("historyPage"), uidriver::textsWithin(currentPage()).join(QLatin1Char('\n')));
        snapshotRequests(QStringLiteral("history"));
        if (!ended)
            return fail(QStringLiteral("the round's row never showed its end"));
        note(QStringLiteral("history row: %1").arg(uidriver::textsWithin(row).join(QStringLiteral(" | "))));
        return true;
    }

    // The incubator "Ver sorteo" opened: the player's number in the round, then the draw
    // once the test has filled the basket.
    bool resumedIncubator()
    {
        if (!uidriver::waitFor([&] { return onPage(QStringLiteral("Incubadora")); }, 15000))
            return fail(QStringLiteral("\"Ver sorteo\" did not open the incubator"));
        yemaro::IncubadoraState *state = incubatorShown(QStringLiteral("resume"));
        if (!numberShown(state))
            return false;
        m_report.insert(QStringLiteral("waitingForBasket"), true);
        note(QStringLiteral("waiting for the basket to fill"));
        return winnerShown(state);
    }

    bool freshNest()
    {
        if (!uidriver::waitFor([&] { return onPage(QStringLiteral("NidoScreen")) && depth() == 1; }, 60000))
            return fail(QStringLiteral("the countdown did not end in a fresh nest screen"));
        screen(QStringLiteral("nido nuevo"));
        yemaro::NidoScreenState *state = nullptr;
        uidriver::waitFor([&] { return (state = nest()) && state->walletGenerated(); }, 15000);
        QQuickItem *back = within(currentPage(), QStringLiteral("backButton"));
        m_report.insert(QStringLiteral("backControl"), back && uidriver::isShown(back));
        m_report.insert(QStringLiteral("freshNestAddress"), state ? state->publicAddress() : QString());
        pause(500);
        return true;
    }

    // The follower's news of the round just played, awaited on the fresh nest screen; the
    // test judges what came, or that nothing did.
    bool newsHeard()
    {
        if (!uidriver::waitFor([&] {
                listenToFollower();
                return !m_news.isEmpty();
            }, 60000))
            note(QStringLiteral("the follower told nothing of the round"));
        pause(500);
        return true;
    }

    // A player who stays: the fresh nest screen is where the next round starts, with the
    // same window, wallet and program.
    bool roundsInOneWindow()
    {
        if (m_options.rounds > roundsInOneWindowAtMost)
            return fail(QStringLiteral("%1 rounds asked, %2 baskets to open").arg(m_options.rounds).arg(roundsInOneWindowAtMost));
        for (int round = 1; round <= m_options.rounds; ++round) {
            if (m_options.rounds > 1) {
                m_nest = (round - 1) / yemaro::baskets::canastasPorNido + 1;
                m_options.basket = (round - 1) % yemaro::baskets::canastasPorNido + 1;
                note(QStringLiteral("round %1 of %2: nest %3, basket %4").arg(round).arg(m_options.rounds).arg(m_nest).arg(m_options.basket));
            }
            if (!(pay() && enter() && incubator() && freshNest()))
                return false;
            if (m_options.afterRound)
                m_options.afterRound(round);
        }
        return true;
    }

    RoundOptions m_options;
    int m_nest = 1; // the nest paid; rounds in one window go through all of them
    platform::KeychainSecureStore m_store;
    MainWindow m_window;
    FrameStallWatchdog m_watchdog;
    QElapsedTimer m_clock;
    QJsonObject m_report;
    QJsonArray m_notices;
    QJsonArray m_news; // the follower's news, each as it told it
    QStringList m_untranslated;
    QJsonArray m_steps;
    QJsonObject m_requests;
    QJsonObject m_lastCounts;
    QString m_lastNotice;
    int m_noticeCount = 0;
    QPointer<yemaro::DrawFollower> m_follower;
    QTimer m_followerWatch;
    QSet<QString> m_followerNews;
    QString m_lastNews;
};

} // namespace

int playRound(const RoundOptions &options)
{
    Round round(options);
    return round.run();
}

std::optional<int> playIfRoundProcess(int argc, char *argv[], std::function<void(int round)> afterRound)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    RoundOptions options = roundOptionsFrom(arguments);
    options.afterRound = std::move(afterRound);
    if (options.node.isEmpty())
        return std::nullopt;
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Yemaro 2.5"));
    QGuiApplication::setOrganizationName(QStringLiteral("Yemaro"));
    return playRound(options);
}

} // namespace e2e
