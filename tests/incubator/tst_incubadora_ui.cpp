// The incubator screen in the real window: each block of each state with its texts, the
// notice card, the information and leave dialogs, and both animations loading and moving.
// The state runs with its real timers; the test moves it between states itself.

#include "../shell/AppWindow.h"

#include "AnvilNode.h"
#include "ScriptedGameNode.h"
#include "ScriptedRound.h"

#include "chain/RpcEndpoints.h"

#include "incubator/IncubadoraState.h"
#include "shell/AppContext.h"
#include "shell/Navigation.h"
#include "shell/ShellTexts.h"
#include "store/MemoryPreferencesStore.h"
#include "store/MemorySecureStore.h"

#include <QColor>
#include <QImage>
#include <QQuickItem>
#include <QTest>

using yemaro::AppContext;
using yemaro::IncubadoraState;

namespace {

const QString kGanador = QStringLiteral("0x3c44cdddb6a900fa2b585dd299e03d12fa4293bc");

// Every shown item (in the window, visible up its parents) whose text is exactly `text`.
int shownWithText(QQuickItem *item, const QString &text)
{
    // Returning here drops the whole subtree, so a text kept in a hidden block counts zero.
    // Opacity and clipping are not looked at: an item scrolled out of view still counts.
    if (!item || !item->isVisible())
        return 0;
    // An item with no text property yields an empty string, so it cannot match the non-empty texts
    // the tests ask for.
    int found = item->property("text").toString() == text ? 1 : 0;
    for (QQuickItem *child : item->childItems())
        found += shownWithText(child, text);
    return found;
}

} // namespace

// Each test starts from a fresh window, stores and scripted node built by init(). It opens the
// screen with openIncubator(), gets the notice card out of the way, then calls the state's own
// phase and winner methods instead of waiting for the node to bring them about. Checks that depend
// on a binding, a transition or an answer use the QTRY macros; plain QVERIFY follows once the
// state it needs has been reached.
class TestIncubadoraUi : public QObject
{
    Q_OBJECT

    std::unique_ptr<AppWindow> app;
    // openIncubator() hands the application context bare pointers to both stores, so they stay
    // owned here and have to outlive the screens that use them.
    std::unique_ptr<platform::MemorySecureStore> store;
    std::unique_ptr<platform::MemoryPreferencesStore> preferences;
    std::unique_ptr<ScriptedGameNode> node;
    std::unique_ptr<ScriptedRound> ronda;

    // Looked up anew on every call, because the page and its state come and go with navigation. It
    // is null when no incubator page exists, which leavingAsksFirst() waits for; the other callers
    // dereference it and need openIncubator() to have succeeded first.
    IncubadoraState *state() const
    {
        auto *page = app->item("Incubadora");
        return page ? page->findChild<IncubadoraState *>() : nullptr;
    }
    int shown(const QString &text) const { return shownWithText(app->window->contentItem(), text); }
    bool isShown(const char *name) const { return uidriver::isShown(app->item(name)); }

    void openIncubator()
    {
        // The stores go into the context before the push, so the new screen finds them when it
        // reads its preference.
        AppContext::current().secureStore = store.get();
        AppContext::current().preferences = preferences.get();
        // Nest 2 and basket 7 match the round scripted in init(), and 427 is the number the
        // player's label must show.
        const QVariantMap params{
            {"rpcUrl", node->url().toString()},
            {"contractAddress", QString::fromLatin1(ScriptedGameNode::kGame)},
            {"contractAbi", yemaro::ShellTexts::asset(QStringLiteral("contract_abi.json"))},
            {"nido", 2},
            {"canasta", 7},
            {"numeroDeJugador", 427},
            {"bloqueEntrada", 900},
            {"ronda", qint64(ScriptedGameNode::kRonda)},
            {"publicAddress", QStringLiteral("0x70997970c51812dc3a010c7d01b50e0d17dc79c8")},
        };
        AppContext::current().navigation->push(QStringLiteral("Incubadora"), params);
        QTRY_VERIFY(state());
        // The state can exist while the stack is still sliding the page in. Clicks and position
        // checks wait for the transition to end.
        QTRY_VERIFY(!app->stack()->property("busy").toBool());
    }

    void dismissNotice()
    {
        // Stores the preference as well as closing the card: with the box left unticked,
        // waitingForPlayers() finds false there afterwards.
        QTRY_VERIFY(isShown("entendidoAvisoButton"));
        QVERIFY(app->click("entendidoAvisoButton"));
        QTRY_VERIFY(!isShown("avisoParticipando"));
    }

    // The animation area's player, once its animation is ready, and two pictures of it a
    // little apart.
    void checkAnimationPlays(const QString &file)
    {
        QQuickItem *player = nullptr;
        // The lookup is repeated on each try, since a change of phase may replace the player.
        // Matching the end of the source keeps the animation of the previous phase from being
        // taken for the new one.
        QTRY_VERIFY((player = app->item("animacionLottie")) && player->property("source").toUrl().toString().endsWith(file));
        QTRY_COMPARE(player->property("status").toInt(), 2);   // LottieAnimation.Ready
        QCOMPARE(player->width(), 300.0);
        // The pictures are cut out of a grab of the window, so the player has to lie inside it.
        uidriver::scrollIntoView(player);
        // Where the player is at the moment of each picture: layouts still settle around it.
        const auto picture = [&] {
            const QRect area = player->mapRectToScene(QRectF(0, 0, player->width(), player->height())).toRect();
            return app->window->grabWindow().copy(area);
        };
        // It keeps moving: a player that stops after a frame or two shows one picture.
        QList<QImage> seen;
        // Each call grabs one picture and keeps it only if it equals none of the earlier ones. A
        // player flicking between two frames therefore stays at 2 and never reaches the 4 wanted
        // below.
        const auto distinctPictures = [&] {
            const QImage now = picture();
            if (!seen.contains(now))
                seen << now;
            return seen.size();
        };
        QTRY_VERIFY_WITH_TIMEOUT(distinctPictures() >= 4, 8000);
        const QImage later = seen.last();
        // Something is drawn: not one flat colour.
        int differentPixels = 0;
        // The corner pixel stands for the background. Sampling every fifth pixel gives 60 samples
        // per sampled row at a width of 300, and more than 100 samples in the whole picture must
        // differ from the corner.
        const QRgb corner = later.pixel(0, 0);
        for (int y = 0; y < later.height(); y += 5)
            for (int x = 0; x < later.width(); x += 5)
                differentPixels += later.pixel(x, y) != corner;
        QVERIFY2(differentPixels > 100, qPrintable(QString::number(differentPixels)));
    }

private Q_SLOTS:
    void init()
    {
        store = std::make_unique<platform::MemorySecureStore>();
        preferences = std::make_unique<platform::MemoryPreferencesStore>();
        node = std::make_unique<ScriptedGameNode>();
        ronda = std::make_unique<ScriptedRound>();
        ronda->nido = 2;
        ronda->canasta = 7;
        // One entry of 3 in a basket for 10: this is what the screen shows as "Participantes
        // 3/10". The basket is not full, so the tests start the phases themselves.
        ronda->jugadores = {3};
        ronda->install(*node);
        // Where leaving leads, the nest screen talks to a port nobody listens on.
        const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(AnvilNode::freePort());
        // The stored list and the selected entry below name the same URL and chain id, so the
        // selection is one the list contains.
        preferences->setStringList(QStringLiteral("rpcList"),
                                   {yemaro::rpc::toStoredText({closed, QStringLiteral("56")})});
        store->entries().insert(QStringLiteral("selectedRpcUrl"), closed);
        store->entries().insert(QStringLiteral("selectedRpcChainId"), QStringLiteral("56"));
        app = std::make_unique<AppWindow>();
        QVERIFY(app->start());
    }
    void cleanup()
    {
        // The window goes first, taking its screens down while the node and the stores they use
        // still exist.
        app.reset();
        // A nest screen the test left for may still wait for the key chain's answer, which
        // comes on the next turn of the loop: it must find the store still there.
        QTest::qWait(20);
        node.reset();
        ronda.reset();
        store.reset();
        preferences.reset();
    }

    void waitingForPlayers()
    {
        openIncubator();
        QCOMPARE(app->item("nidoCanastaLabel")->property("text").toString(), QStringLiteral("Nido 2 - Canasta 7"));
        QVERIFY(shown(QStringLiteral("🥚 Yemaro 🥚")));
        // The notice card lies over the body from the first drawing on.
        QVERIFY(isShown("avisoParticipando"));
        QVERIFY(shown(QStringLiteral("⚠️ ¡Ya estás participando!")));
        QVERIFY(shown(QStringLiteral("No volver a mostrar")));
        dismissNotice();
        // The store was empty when the test began, so false here was written by the dismissal. An
        // unset preference would compare as an empty optional and fail.
        QCOMPARE(preferences->boolValue(IncubadoraState::kPreferenciaMensaje), std::optional<bool>(false));

        QTRY_VERIFY(shown(QStringLiteral("Participantes 3/10")));
        QVERIFY(isShown("incubadoraInformacionButton"));
        QTRY_VERIFY(isShown("proximaActualizacionLabel"));
        // Only the beginning is compared, because the rest of the text changes as the time runs
        // down.
        QVERIFY(app->item("proximaActualizacionLabel")->property("text").toString().startsWith(QStringLiteral("Próxima actualización en ")));
        QVERIFY(shown(QStringLiteral("🎯 TU NÚMERO")));
        QCOMPARE(app->item("miNumeroLabel")->property("text").toString(), QStringLiteral("427"));
        QVERIFY(!isShown("estadoGanador"));
        QVERIFY(!isShown("animacionHuevos"));
        QVERIFY(!isShown("mensajePagos"));
        QVERIFY(!isShown("bloqueGanador"));
    }

    void noticeCardRemembered()
    {
        // A stored false must behave like no preference at all: the card is shown.
        preferences->setBool(IncubadoraState::kPreferenciaMensaje, false);
        openIncubator();
        QVERIFY(isShown("avisoParticipando"));
        QVERIFY(app->click("noMostrarCheckBox"));
        QTRY_VERIFY(state()->noMostrarMensaje());
        QVERIFY(isShown("avisoParticipando"));   // ticking leaves it open
        QVERIFY(app->click("entendidoAvisoButton"));
        QTRY_VERIFY(!isShown("avisoParticipando"));
        QCOMPARE(preferences->boolValue(IncubadoraState::kPreferenciaMensaje), std::optional<bool>(true));

        // The next incubator screen drops the card as soon as it has read the preference.
        AppContext::current().navigation->replaceAll(QStringLiteral("NidoScreen"));
        // The same store serves the second screen, so the true saved by the first is what it
        // reads. The card may still be visible for a moment, hence the wait on the next line.
        openIncubator();
        QTRY_VERIFY(!isShown("avisoParticipando"));
    }

    void phasesWithTheirAnimations()
    {
        openIncubator();
        dismissNotice();
        // Called directly, so the phase begins although the scripted basket holds 3 of 10.
        state()->_iniciarFaseEnviandoHuevos();
        // The first tick may pass before the text is looked at, so one second less is accepted
        // too.
        QTRY_VERIFY(shown(QStringLiteral("⏱️ Cargando huevos en la incubadora: 01:00"))
                    || shown(QStringLiteral("⏱️ Cargando huevos en la incubadora: 00:59")));
        QVERIFY(shown(QStringLiteral("Sorteo seguro, íntegro e inmutable con el Sistema VRF de un Oráculo. Revisa el contrato en la blockchain.")));
        QVERIFY(isShown("estadoGanador"));
        QVERIFY(!isShown("bloqueParticipantes"));
        checkAnimationPlays(QStringLiteral("incubadora.json"));

        state()->_iniciarFaseAbriendoHuevo();
        QTRY_VERIFY(shown(QStringLiteral("🕵️ Buscando huevo ganador: 01:00"))
                    || shown(QStringLiteral("🕵️ Buscando huevo ganador: 00:59")));
        QVERIFY(!isShown("bloqueFaseCargando"));
        checkAnimationPlays(QStringLiteral("abriendo_huevo.json"));
    }

    void waitingForTheWinnerThenTheWinner()
    {
        openIncubator();
        dismissNotice();
        state()->_iniciarFaseEnviandoHuevos();
        // Ends the phase that has just begun. With the timers over and no winner recorded, the
        // screen falls into its waiting state without a minute of countdown.
        state()->_finalizarTemporizadores();
        // The waiting text twice: in the state block and in the winner status.
        QTRY_COMPARE(shown(QStringLiteral("⏳ Esperando evento del ganador...")), 2);
        QVERIFY(shown(QStringLiteral("La blockchain todavía no ha reflejado el evento en el nodo.")));
        QVERIFY(!isShown("animacionHuevos"));
        QVERIFY(shown(QStringLiteral("🎯 TU NÚMERO")));

        // The timers are already over, so the winner block appears at once. In
        // winnerKnownDuringAPhase() the same call comes while the phase runs, and the block stays
        // hidden.
        state()->_registrarGanador(kGanador, 8, 1000);
        QTRY_VERIFY(isShown("bloqueGanador"));
        QVERIFY(shown(QStringLiteral("🙏 ¡Gracias por participar!")));
        QVERIFY(shown(QStringLiteral("🏆 GANADOR")));
        QCOMPARE(app->item("numeroGanadorLabel")->property("text").toString(), QStringLiteral("8"));
        // The address is shortened to its first six and last four characters around three dots.
        QVERIFY(shown(QStringLiteral("0x3c44...93bc")));
        QVERIFY(shown(QStringLiteral("¡FELICIDADES!")));
        QVERIFY(shown(QStringLiteral("🧹 Limpiando incubadora...")));
        QVERIFY(app->item("saliendoLabel")->property("text").toString().startsWith(QStringLiteral("Saliendo en ")));
        QVERIFY(!shown(QStringLiteral("🎯 TU NÚMERO")));
        QVERIFY(!isShown("estadoGanador"));

        yemaro::incubator::PagosDelSorteo refund;
        refund.pagoGanadorFallido = true;
        // The amount is in wei: 10^16 of the 10^18 in one BNB, shown as 0.01 BNB in the message
        // below.
        refund.miReembolso = eth::Uint256(10'000'000'000'000'000ull);
        state()->registrarPagos(refund);
        QTRY_VERIFY(isShown("mensajePagos"));
        QVERIFY(shown(QStringLiteral("💸 Recibiste un reembolso")));
        QVERIFY(shown(QStringLiteral("El premio no pudo entregarse al ganador porque su billetera rechazó el pago. El contrato te reembolsó 0.01 BNB por tu entrada.")));
        // News of payments sets the way out to 30 seconds, where a draw without news gives 10.
        QTRY_VERIFY(app->item("saliendoLabel")->property("text").toString().startsWith(QStringLiteral("Saliendo en 3")));
    }

    void winnerKnownDuringAPhase()
    {
        openIncubator();
        dismissNotice();
        state()->_iniciarFaseEnviandoHuevos();
        state()->_registrarGanador(kGanador, 8, 1000);
        // The result already shows in the status line, while the phase block keeps its place until
        // the timers end.
        QTRY_VERIFY(shown(QStringLiteral("El ganador fue el Nº 8")));
        QVERIFY(shown(QStringLiteral("0x3c44...93bc")));
        QVERIFY(!shown(QStringLiteral("⏳ Esperando evento del ganador...")));
        QVERIFY(isShown("bloqueFaseCargando"));
        QVERIFY(!isShown("bloqueGanador"));
    }

    void aDeadlineVoidTellsTheHashIsFree()
    {
        openIncubator();
        dismissNotice();
        // A phase is started first so that the void has something to stop; the checks below would
        // otherwise hold for a screen that never left its waiting for players.
        state()->_iniciarFaseEnviandoHuevos();
        state()->_registrarAnulacion(yemaro::incubator::MotivoAnulacion::SorteoNoLlego);
        QTRY_VERIFY(isShown("bloqueAnulada"));
        QVERIFY(isShown("mensajePagos"));
        QVERIFY(shown(QStringLiteral("🚫 Sorteo anulado")));
        QVERIFY(shown(QStringLiteral("El sorteo no llegó a tiempo, por lo que el contrato anuló la ronda. Tu Hash quedó "
                                     "libre: entra en otra canasta o reembólsalo en \"Mis sorteos\".")));
        QVERIFY(app->item("saliendoAnuladaLabel")->property("text").toString().startsWith(QStringLiteral("Saliendo en 3")));
        // The phases and the wait for a winner are over.
        QVERIFY(!isShown("bloqueFaseCargando"));
        QVERIFY(!isShown("estadoGanador"));
        QVERIFY(!shown(QStringLiteral("⏳ Esperando evento del ganador...")));
        QVERIFY(shown(QStringLiteral("🎯 TU NÚMERO")));
    }

    void informationDialog()
    {
        openIncubator();
        dismissNotice();
        QTRY_VERIFY(isShown("incubadoraInformacionButton"));
        QVERIFY(app->click("incubadoraInformacionButton"));
        QTRY_VERIFY(shown(QStringLiteral("Información importante")));
        QTRY_VERIFY(isShown("cerrarInformacionIncubadoraButton"));
        QVERIFY(app->click("cerrarInformacionIncubadoraButton"));
        QTRY_VERIFY(!shown(QStringLiteral("Información importante")));
        QCOMPARE(app->currentScreen(), QStringLiteral("Incubadora"));
    }

    void leavingAsksFirst()
    {
        openIncubator();
        dismissNotice();
        // Kept to show that cancelling neither pushes nor pops a screen.
        const int depth = app->depth();
        QVERIFY(app->click("incubadoraBackButton"));
        QTRY_VERIFY(shown(QStringLiteral("¿Quieres salir?")));
        // The line break belongs to the dialog's text, and shownWithText() compares the whole
        // string.
        QVERIFY(shown(QStringLiteral("No pasa nada, ya estás participando.\n")));
        QQuickItem *cancelar = nullptr;
        QTRY_VERIFY((cancelar = app->text(QStringLiteral("Cancelar"))));
        QVERIFY(uidriver::click(app->window.get(), cancelar));
        QTRY_VERIFY(!shown(QStringLiteral("¿Quieres salir?")));
        QCOMPARE(app->currentScreen(), QStringLiteral("Incubadora"));
        QCOMPARE(app->depth(), depth);

        QVERIFY(app->click("incubadoraBackButton"));
        QTRY_VERIFY(app->text(QStringLiteral("Salir")));
        QCOMPARE(app->text(QStringLiteral("Salir"))->property("textColor").value<QColor>(), QColor(0xF4, 0x43, 0x36));
        QVERIFY(uidriver::click(app->window.get(), app->text(QStringLiteral("Salir"))));
        QTRY_COMPARE(app->currentScreen(), QStringLiteral("NidoScreen"));
        // Leaving replaces the whole stack, so there is no incubator underneath to go back to.
        QCOMPARE(app->depth(), 1);
        QTRY_VERIFY(!state());
    }

    void aLeaveQuestionLeftOpenGoesWithTheScreen()
    {
        // The player asks to leave and does not answer; meanwhile the draw ends and the
        // countdown replaces the stack. The question must not stay over the nest screen.
        const auto saved = AppContext::timings<yemaro::IncubatorTimings>();
        // Ten ticks of 50 ms make the way out last about half a second.
        AppContext::timings<yemaro::IncubatorTimings>().leavingTick = std::chrono::milliseconds(50);
        openIncubator();
        // Restored as soon as the screen is open, so later tests get the usual timings. The state
        // must have taken its own by then.
        AppContext::timings<yemaro::IncubatorTimings>() = saved;
        dismissNotice();
        QVERIFY(app->click("incubadoraBackButton"));
        QTRY_VERIFY(shown(QStringLiteral("¿Quieres salir?")));
        state()->_iniciarFaseEnviandoHuevos();
        state()->_finalizarTemporizadores();
        state()->_registrarGanador(kGanador, 8, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(app->currentScreen(), QStringLiteral("NidoScreen"), 10000);
        QCOMPARE(app->depth(), 1);
        QTRY_VERIFY(!shown(QStringLiteral("¿Quieres salir?")));
        QTRY_VERIFY(!app->text(QStringLiteral("Salir")));
    }
};

QTEST_MAIN(TestIncubadoraUi)
#include "tst_incubadora_ui.moc"
