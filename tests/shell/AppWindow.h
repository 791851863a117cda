/*
 * Runs the App library in a real MainWindow and lets UI tests find, click and read its items by
 * object name, once start() has filled the window.
 */
#pragma once

#include "MainWindow.h"
#include "TestEndpoints.h"
#include "UiDriver.h"
#include "shell/AppContext.h"
#include "root/AppMain.h"

#include <QQuickItem>
#include <QTest>

#include <memory>

// The program's real window with the App library running in it, for UI tests.
struct AppWindow
{
    std::unique_ptr<MainWindow> window = std::make_unique<MainWindow>();

    bool start()
    {
        // Set before main() runs, so clients the App makes while starting already come from the
        // test factory.
        yemaro::AppContext::current().chainClientFactory = test::routedChainClients();
        yemaro::main(window->registry(), *window);
        // False if the window is not exposed in time or never reaches 450 by 750.
        return QTest::qWaitForWindowExposed(window.get())
               && uidriver::waitFor([this] { return window->size() == QSize(450, 750); });
    }

    QQuickItem *item(const char *objectName) const
    {
        return uidriver::findItem(window.get(), QString::fromLatin1(objectName));
    }
    QQuickItem *text(const QString &shown) const { return uidriver::findByText(window.get(), shown); }
    bool click(const char *objectName) const { return uidriver::click(window.get(), item(objectName)); }
    // depth() and currentScreen() dereference this unchecked, so the item must exist first.
    QObject *stack() const { return item("stack"); }
    int depth() const { return stack()->property("depth").toInt(); }
    QString currentScreen() const
    {
        auto *current = stack()->property("currentItem").value<QQuickItem *>();
        return current ? current->objectName() : QString();
    }
};
