/*
 * Plays through the basket list of nest 1 in the running window and has the camera take a picture
 * at each stage. The wallet's entry is paid first and two baskets are filled by other players, so
 * that the list has something to show. Each step then goes through Scene, which waits for an item
 * or a dialog, clicks it and reports what did not appear. The hash of the one payment ties the
 * steps together: questions are cancelled until basket 1 spends it, and only then can basket 4
 * show it refused. Moving a step across that entry changes what the later ones meet.
 */
#include "BasketScenes.h"

#include "BuildSettings.h"
#include "FundingWatcher.h"
#include "GamePlayer.h"
#include "GameTransactions.h"
#include "AwaitTask.h"
#include "UiDriver.h"
#include "eth/ChainClient.h"
#include "eth/Hex.h"
#include "shell/AppContext.h"
#include "shell/Navigation.h"
#include "shell/QmlDialogs.h"
#include "shell/ShellTexts.h"

#include <QQuickItem>
#include <QQuickWindow>

#include <memory>
#include <vector>

using namespace std::chrono_literals;

namespace screenshots {

namespace {

// Holds the camera by reference, so a Scene must not outlive the one it was given. Its members are
// filled by position: the window first, then the camera.
struct Scene
{
    QQuickWindow *window;
    const Camera &camera;

    // Gives null both when no dialog is known and when the context's dialogs are not a QmlDialogs;
    // the waits below read either as no dialog.
    QObject *dialog() const
    {
        auto *dialogs = qobject_cast<yemaro::QmlDialogs *>(yemaro::AppContext::current().dialogs.data());
        return dialogs ? dialogs->lastDialog() : nullptr;
    }
    bool dialogShown(const QString &title, int timeoutMs = 15000) const
    {
        // The title alone is not enough: "opened" turns true when the opening transition is over,
        // so the picture that follows does not catch the dialog half drawn.
        const bool shown = uidriver::waitFor([&] {
            QObject *d = dialog();
            return d && d->property("opened").toBool() && d->property("title").toString() == uidriver::text(title);
        }, timeoutMs);
        if (!shown)
            camera.fail(qPrintable(QStringLiteral("no dialog ") + title));
        return shown;
    }
    void dialogGone(const QString &title) const
    {
        // Any of three things ends the wait: no dialog at all, a last dialog with another title,
        // or the same one no longer visible. The title matters because the next dialog may already
        // have taken its place. The long limit leaves time for the entry's processing dialog,
        // which stays while the transaction runs.
        uidriver::waitFor([&] {
            QObject *d = dialog();
            return !d || d->property("title").toString() != uidriver::text(title) || !d->property("visible").toBool();
        }, 40000);
        // A condition that is never true turns waitFor into a plain pause, here of 300 ms.
        uidriver::waitFor([] { return false; }, 300);   // its closing transition
    }
    // Several basket lists can be on the stack: only the one on top counts.
    static QQuickItem *within(QQuickItem *root, const QString &objectName)
    {
        // Searches depth first and counts the root itself. A null root comes straight back, so
        // callers can pass currentPage() without checking it.
        if (!root || root->objectName() == objectName)
            return root;
        for (QQuickItem *child : root->childItems()) {
            if (QQuickItem *found = within(child, objectName))
                return found;
        }
        return nullptr;
    }
    QQuickItem *item(const QString &objectName, int timeoutMs = 15000) const
    {
        QQuickItem *found = nullptr;
        // The current page is asked for again at each try, because a page just pushed may reach
        // the top only while this waits. An item that exists but is still hidden at the time limit
        // is returned all the same; null, with a failure reported, means the page has no such
        // item.
        uidriver::waitFor([&] {
            found = within(currentPage(), objectName);
            return found && uidriver::isShown(found);
        }, timeoutMs);
        if (!found)
            camera.fail(qPrintable(objectName));
        return found;
    }
    bool click(const QString &objectName) const
    {
        QQuickItem *target = item(objectName);
        return target && uidriver::click(window, target);
    }
    bool clickText(const QString &text) const
    {
        QQuickItem *target = nullptr;
        // Looks through the whole window and not just the current page, as it is used for the
        // buttons of dialogs.
        uidriver::waitFor([&] { return (target = uidriver::findByText(window, text)) != nullptr; });
        if (!target || !uidriver::click(window, target)) {
            camera.fail(qPrintable(text));
            return false;
        }
        return true;
    }
    QQuickItem *currentPage() const
    {
        QQuickItem *stack = uidriver::findItem(window, QStringLiteral("stack"));
        return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
    }
};

// Pays every player's entry side by side (different accounts), then enters them one after
// another: an entry's gas is estimated on the basket as it stands, and the tenth entry,
// which asks for the draw, needs more than an estimate made before the ninth.
QCoro::Task<int> fill(devnet::GameTransactions *game, QList<devnet::GamePlayer> players, quint64 nido, quint64 canasta)
{
    // Every account is funded before the first payment goes out, since a payment needs the price
    // and its gas covered. The coroutine holds the players by value, so the list lives on while it
    // is suspended.
    for (const devnet::GamePlayer &player : players)
        co_await devnet::FundingWatcher::addBalance(game->client(), player.address(), devnet::FundingWatcher::bnbToWei(1));
    // A QCoro task starts running when it is called, so filling this vector sets all the payments
    // going; the loop below only collects their results.
    std::vector<QCoro::Task<QByteArray>> payments;
    for (const devnet::GamePlayer &player : players)
        payments.push_back(game->pay(player, nido));
    int entered = 0;
    for (qsizetype i = 0; i < players.size(); ++i) {
        // Payments may finish in any order. Awaiting them by index keeps each hash with the player
        // who paid it, and the entry is awaited before the next one is sent.
        const QByteArray hash = co_await std::move(payments[size_t(i)]);
        co_await game->enter(players.at(i), hash, nido, canasta);
        ++entered;
    }
    co_return entered;
}

// The screen parameters shared by the three lists pushed here. Only the node's address changes
// between them; the paid hash stays the same.
QVariantMap listParameters(QObject *nido, const QString &rpcUrl, const QString &hashPago)
{
    QVariantMap params;
    params.insert(QStringLiteral("rpcUrl"), rpcUrl);
    params.insert(QStringLiteral("contractAddress"), yemaro::build::text(yemaro::build::gameContractAddress));
    params.insert(QStringLiteral("contractAbi"), yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json")));
    params.insert(QStringLiteral("publicAddress"), nido->property("publicAddress"));
    // Has to be the nest the entry was paid for with game.pay(player, 1).
    params.insert(QStringLiteral("nido"), 1);
    params.insert(QStringLiteral("userId"), nido->property("userId"));
    params.insert(QStringLiteral("userIdSignature"), nido->property("userIdSignature"));
    params.insert(QStringLiteral("hashPago"), hashPago);
    params.insert(QStringLiteral("chainId"), 56);
    return params;
}

// Opens a basket list and taps a basket, answering its question with the given button.
void tapBasket(const Scene &scene, int canasta, const QString &answer)
{
    if (!scene.click(QStringLiteral("canasta%1").arg(canasta)))
        return;
    // The number is put in after the pattern has gone through uidriver::text, as the pattern is
    // the text known there, not the finished title.
    if (scene.dialogShown(uidriver::text(QStringLiteral("Canasta %1")).arg(canasta))) {
        scene.clickText(answer);
        scene.dialogGone(uidriver::text(QStringLiteral("Canasta %1")).arg(canasta));
    }
}

} // namespace

void basketScenes(QQuickWindow *window, const Camera &camera)
{
    const Scene scene{window, camera};
    yemaro::Navigation *navigation = yemaro::AppContext::current().navigation;
    QQuickItem *nestPage = uidriver::findItem(window, QStringLiteral("NidoScreen"));
    QObject *nido = nestPage ? nestPage->findChild<QObject *>(QStringLiteral("nidoState")) : nullptr;
    // Everything below needs the wallet's key and its signed user id, so without a generated
    // wallet no picture is tried.
    if (!navigation || !nido || !nido->property("walletGenerated").toBool()) {
        camera.fail("no wallet for the basket list");
        return;
    }

    // The entry is paid on the devnet with the wallet's own key, which stays in memory.
    const QString rpcUrl = yemaro::build::text(yemaro::build::builtInRpcUrls.front());
    // The game works through a plain pointer to this client, so the client is declared first and
    // destroyed after it.
    const std::unique_ptr<eth::ChainClient> client = yemaro::chainClientFor(yemaro::AppContext::current(), QUrl(rpcUrl));
    devnet::GameTransactions game(client.get(),
                                  eth::ContractHandle(yemaro::build::text(yemaro::build::gameContractAddress),
                                                      yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json"))),
                                  {250ms, 60s});
    const devnet::GamePlayer player(eth::WalletKey::fromPrivateKeyHex(nido->property("privateKey").toString()));
    const auto paid = uidriver::await(game.pay(player, 1));
    // Someone is playing in basket 2 and basket 3 has just been drawn.
    QList<devnet::GamePlayer> crew;
    // Thirteen players are three for basket 2 (0 to 2) and ten for basket 3 (3 to 12), so nobody
    // plays in both.
    for (int i = 0; i < 13; ++i)
        crew.append(devnet::GamePlayer::fromLabel(QStringLiteral("screenshot player %1").arg(i)));
    const auto running = uidriver::await(fill(&game, crew.mid(0, 3), 1, 2), 120000);
    const auto full = uidriver::await(fill(&game, crew.mid(3, 10), 1, 3), 120000);
    // Tests that each task gave a result in time. The pictures below count on all three, so one
    // missing ends the scenes.
    if (!paid || !running || !full) {
        camera.fail("the devnet did not take the entries");
        return;
    }
    const QString hashPago = eth::toHex(*paid);

    navigation->push(QStringLiteral("CanastasScreen"), listParameters(nido, rpcUrl, hashPago));
    if (!scene.item(QStringLiteral("avisoBienvenida")))
        return;
    uidriver::waitFor([] { return false; }, 1500);   // the balance
    camera.shoot(QStringLiteral("canastas-aviso"));
    // The lists pushed later are tapped with no step for closing this notice, so they count on the
    // box being ticked here.
    scene.click(QStringLiteral("noVolverAMostrarCheckBox"));
    scene.click(QStringLiteral("entendidoBienvenidaButton"));
    uidriver::waitFor([&] { return !uidriver::isShown(Scene::within(scene.currentPage(), QStringLiteral("avisoBienvenida"))); });
    camera.shoot(QStringLiteral("canastas"));

    // Basket 2: the status dialog, then the question.
    if (scene.click(QStringLiteral("canasta2"))) {
        // If the status dialog goes by unseen, that is reported and the question is still waited
        // for.
        if (scene.dialogShown(QStringLiteral("⏳ Verificando estado de Canasta..."), 5000))
            camera.shoot(QStringLiteral("canastas-verificando"));
        if (scene.dialogShown(uidriver::text(QStringLiteral("Canasta %1")).arg(2))) {
            camera.shoot(QStringLiteral("canastas-confirmar"));
            scene.clickText(QStringLiteral("Cancelar"));
            scene.dialogGone(uidriver::text(QStringLiteral("Canasta %1")).arg(2));
        }
    }
    // Basket 3 is tapped to have its state read before the picture of the colours. Cancelling
    // keeps the paid hash unspent for the entry in basket 1.
    tapBasket(scene, 3, QStringLiteral("Cancelar"));
    if (QQuickItem *grid = scene.item(QStringLiteral("canastasGrid")))
        uidriver::scrollIntoView(grid);
    camera.shoot(QStringLiteral("canastas-colores"));

    // Asks to go back instead of popping, which brings up the question before leaving. Cancelling
    // it keeps this list on the stack for the entry.
    navigation->requestBack();
    if (scene.dialogShown(QStringLiteral("¿Quieres salir?"))) {
        camera.shoot(QStringLiteral("canastas-salir"));
        scene.clickText(QStringLiteral("Cancelar"));
        scene.dialogGone(QStringLiteral("¿Quieres salir?"));
    }

    // The entry itself, behind its processing dialog until the incubator opens.
    QQuickItem *list = scene.currentPage();
    if (scene.click(QStringLiteral("canasta1")) && scene.dialogShown(uidriver::text(QStringLiteral("Canasta %1")).arg(1))) {
        scene.clickText(QStringLiteral("Entrar"));
        if (scene.dialogShown(QStringLiteral("⏳ Procesando tu entrada...")))
            camera.shoot(QStringLiteral("canastas-procesando"));
        scene.dialogGone(QStringLiteral("⏳ Procesando tu entrada..."));
    }
    // The incubator, when it opened, keeps running underneath the next lists.
    uidriver::waitFor([&] { return scene.currentPage() != list; }, 3000);

    // The spent hash again, in another basket: the contract refuses it.
    navigation->push(QStringLiteral("CanastasScreen"), listParameters(nido, rpcUrl, hashPago));
    uidriver::waitFor([] { return false; }, 1000);
    // No player was put in basket 4 above, so what stands in the way of this entry is the hash and
    // not the basket.
    tapBasket(scene, 4, QStringLiteral("Entrar"));
    if (scene.dialogShown(QStringLiteral("Hash ya utilizado"))) {
        camera.shoot(QStringLiteral("canastas-hash-usado"));
        scene.clickText(QStringLiteral("Aceptar"));
        scene.dialogGone(QStringLiteral("Hash ya utilizado"));
    }

    // A node that cannot be reached.
    navigation->push(QStringLiteral("CanastasScreen"), listParameters(nido, QStringLiteral("http://127.0.0.1:9"), hashPago));
    uidriver::waitFor([] { return false; }, 1000);
    // tapBasket does not fit here: the failure dialog is expected right after the click, with no
    // question before it.
    if (scene.click(QStringLiteral("canasta5")) && scene.dialogShown(QStringLiteral("Problema de conexión:"))) {
        camera.shoot(QStringLiteral("canastas-conexion"));
        scene.clickText(QStringLiteral("Aceptar"));
        scene.dialogGone(QStringLiteral("Problema de conexión:"));
    }
}

} // namespace screenshots
