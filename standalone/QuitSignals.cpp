#include "QuitSignals.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace pelmor::standalone
{
namespace
{
    // The pipe's write end for the handler; -1 while no QuitSignals lives.
    std::atomic<int> signalWriteEnd{ -1 };
    static_assert (std::atomic<int>::is_always_lock_free);

    // Set by the first signal: the quit it asked for is under way.
    std::atomic<bool> quitAsked{ false };
    static_assert (std::atomic<bool>::is_always_lock_free);

    struct sigaction previousInt, previousTerm;

    // Async-signal-safe: lock-free atomics, sigaction, raise and write only;
    // errno kept for the interrupted code.
    void onQuitSignal (int signalNumber)
    {
        const auto savedErrno = errno;

        // The quit asked for before has not ended (a shut-down that hangs, or a
        // message loop that no longer runs): this signal ends the program now, by
        // the signal's own default action once the handler returns.
        if (quitAsked.exchange (true, std::memory_order_relaxed))
        {
            struct sigaction byDefault = {};
            byDefault.sa_handler = SIG_DFL;
            sigemptyset (&byDefault.sa_mask);
            sigaction (signalNumber, &byDefault, nullptr);
            raise (signalNumber);
            errno = savedErrno;
            return;
        }

        const auto fd = signalWriteEnd.load (std::memory_order_relaxed);

        if (fd >= 0)
        {
            const char byte = 1;
            [[maybe_unused]] const auto written = ::write (fd, &byte, 1);
        }

        errno = savedErrno;
    }
} // namespace

QuitSignals::QuitSignals (std::function<void()> callback)
    : onSignal (std::move (callback))
{
    int ends[2];

    if (::pipe2 (ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    readEnd = ends[0];
    writeEnd = ends[1];
    quitAsked.store (false, std::memory_order_relaxed);
    signalWriteEnd.store (writeEnd, std::memory_order_relaxed);

    juce::LinuxEventLoop::registerFdCallback (readEnd, [this] (int fd)
                                              {
                                                  char bytes[64];
                                                  while (::read (fd, bytes, sizeof (bytes)) > 0)
                                                  {
                                                  }

                                                  if (onSignal)
                                                      onSignal(); });

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction (SIGINT, &action, &previousInt);
    sigaction (SIGTERM, &action, &previousTerm);
}

QuitSignals::~QuitSignals()
{
    if (readEnd < 0)
        return;

    sigaction (SIGINT, &previousInt, nullptr);
    sigaction (SIGTERM, &previousTerm, nullptr);
    signalWriteEnd.store (-1, std::memory_order_relaxed);

    juce::LinuxEventLoop::unregisterFdCallback (readEnd);
    ::close (readEnd);
    ::close (writeEnd);
}
} // namespace pelmor::standalone
