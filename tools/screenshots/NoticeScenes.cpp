/*
 * Puts each kind of news the follower can give into the window's message bar and takes its
 * picture. The texts come from DrawFollower's own functions, so the pictures show the real wording
 * for one made-up round. A notice that does not get its turn is reported and the next one is still
 * tried.
 */
#include "NoticeScenes.h"

#include "UiDriver.h"
#include "chain/GameContract.h"
#include "follow/DrawFollower.h"
#include "follow/FollowedRound.h"
#include "shell/AppContext.h"
#include "shell/QmlMessageBar.h"

#include <QQuickWindow>

#include <utility>

using namespace std::chrono_literals;
using yemaro::DrawFollower;
using yemaro::game::EstadoRonda;
using yemaro::game::MotivoAnulacion;

void noticeScenes(QQuickWindow *, const std::function<void(const QString &)> &shoot,
                  const std::function<void(const char *)> &fail)
{
    auto *bar = qobject_cast<yemaro::QmlMessageBar *>(yemaro::AppContext::current().messageBar.data());
    if (!bar) {
        fail("no message bar for the notices");
        return;
    }
    // The same four numbers as the won round in the mixed history of HistoryScenes.cpp.
    const yemaro::FollowedRound round{1, 3, 9104, 427};
    // Amounts are in wei: 0.09 BNB for the prize and 0.01 BNB for the refund.
    const eth::Uint256 premio(90'000'000'000'000'000ULL);
    const eth::Uint256 reembolso(10'000'000'000'000'000ULL);
    // Which optional is filled chooses the ending's text: a prize, a refund, or neither for a
    // round that simply finished.
    const std::pair<QString, QString> noticias[] = {
        {QStringLiteral("aviso-ganaste"), DrawFollower::endingText(round, premio, std::nullopt)},
        {QStringLiteral("aviso-reembolso"), DrawFollower::endingText(round, std::nullopt, reembolso)},
        {QStringLiteral("aviso-terminado"), DrawFollower::endingText(round, std::nullopt, std::nullopt)},
        {QStringLiteral("aviso-anulado-sin-llenar"), DrawFollower::voidText(round, MotivoAnulacion::SinCompletarATiempo)},
        {QStringLiteral("aviso-anulado-sin-sorteo"), DrawFollower::voidText(round, MotivoAnulacion::SorteoNoLlego)},
        {QStringLiteral("aviso-anulado-precio"), DrawFollower::voidText(round, MotivoAnulacion::PrecioCambiado)},
        {QStringLiteral("aviso-anulado-sin-pedir"), DrawFollower::voidText(round, MotivoAnulacion::SorteoNoSolicitado)},
        {QStringLiteral("aviso-sin-pedir"), DrawFollower::stallText(round, EstadoRonda::SinSolicitar)},
        {QStringLiteral("aviso-por-liquidar"), DrawFollower::stallText(round, EstadoRonda::PorLiquidar)},
    };
    for (const auto &[name, texto] : noticias) {
        bar->show(texto, 60s);
        // Notices of the scenes before wait in front of it: each is ended in its turn.
        const bool shown = uidriver::waitFor([&] {
            // The match is tested before anything is dismissed; the other way round, the awaited
            // notice would be thrown away as soon as it appeared.
            if (bar->shown() && bar->text() == texto)
                return true;
            if (bar->shown())
                bar->dismiss();
            return false;
        }, 10000);
        if (!shown) {
            fail(qPrintable(QStringLiteral("the notice for ") + name));
            continue;
        }
        shoot(name);
        // Clears the bar so that the next notice need not wait out this one's 60 seconds.
        bar->dismiss();
    }
}
