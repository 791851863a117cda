/*
 * Brings SIGINT and SIGTERM into Qt's event loop: the handler writes the signal number to one end
 * of a socket pair, and a notifier on the other end reads it and emits received().
 */
#include "SignalNotifier.h"

#include <QSocketNotifier>

#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace devnet {

namespace {

int g_pipe[2] = {-1, -1};

} // namespace

// The pair is made before the handlers are installed, so handle() has a descriptor to write to.
SignalNotifier::SignalNotifier(QObject* parent) : QObject(parent)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_pipe) != 0)
        throw std::runtime_error("cannot make the signal socket pair");
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalNotifier::readSignal);

    struct sigaction action = {};
    action.sa_handler = &SignalNotifier::handle;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

SignalNotifier::~SignalNotifier()
{
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
}

// Runs in signal context, where only async-signal-safe calls such as write() are allowed; no Qt
// here.
void SignalNotifier::handle(int signalNumber)
{
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
}

void SignalNotifier::readSignal()
{
    char byte = 0;
    if (::read(g_pipe[1], &byte, 1) == 1)
        emit received(int(byte));
}

} // namespace devnet
