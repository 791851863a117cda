#pragma once

#include <QObject>

class QSocketNotifier;

namespace devnet {

// Turns SIGINT and SIGTERM into a Qt signal on the event loop. The handler only writes a
// byte to a socket pair (all a signal handler may safely do); the loop reads it.
class SignalNotifier : public QObject
{
    Q_OBJECT

public:
    explicit SignalNotifier(QObject* parent = nullptr);
    ~SignalNotifier() override;

signals:
    void received(int signalNumber);

private:
    static void handle(int signalNumber);
    void readSignal();

    QSocketNotifier* m_notifier = nullptr;
};

} // namespace devnet
