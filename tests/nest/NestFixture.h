#pragma once

#include "OperationWait.h"
#include "ScriptedDialogs.h"
#include "ScriptedMessageBar.h"
#include "ScriptedNavigation.h"
#include "chain/RpcSelection.h"
#include "nest/NidoScreenState.h"
#include "store/MemoryPreferencesStore.h"
#include "store/MemorySecureStore.h"

#include <QTest>

#include <memory>

// In-memory stores and scripted UI services for one nest screen state at a time.
struct NestFixture
{
    platform::MemorySecureStore store;
    platform::MemoryPreferencesStore preferences;
    yemaro::testing::ScriptedDialogs dialogs;
    yemaro::testing::ScriptedMessageBar messageBar;
    yemaro::testing::ScriptedNavigation navigation;
    yemaro::NidoScreenState::Timings timings;

    yemaro::AppServices services()
    {
        yemaro::AppServices s;
        s.secureStore = &store;
        s.preferences = &preferences;
        s.dialogs = &dialogs;
        s.messageBar = &messageBar;
        s.navigation = &navigation;
        return s;
    }

    // A started state whose wallet load and endpoint resolution have finished.
    std::unique_ptr<yemaro::NidoScreenState> open()
    {
        auto state = std::make_unique<yemaro::NidoScreenState>(services(), timings);
        state->start();
        const bool loaded = QTest::qWaitFor([&] { return !state->isLoadingWallet(); }, 10000);
        if (!loaded)
            qWarning("the wallet load did not finish");
        // The resolution reads two entries; the in-memory store answers each on the next turn.
        QTest::qWait(20);
        return state;
    }

    QStringList shownMessages() const
    {
        QStringList texts;
        for (const auto &shown : messageBar.shown)
            texts.append(shown.text);
        return texts;
    }
};
