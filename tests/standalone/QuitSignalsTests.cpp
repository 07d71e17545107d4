// Ctrl+C and SIGTERM in the program: the first asks the message thread to quit,
// a second one while that quit is under way ends the program at once. Each case
// runs in a child process of its own (a death test), where signals can be sent.
#include "QuitSignals.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <csignal>
#include <cstdlib>

namespace juce
{
// JUCE's own message pump step (Linux); the tests run the message loop by hand.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using pelmor::standalone::QuitSignals;

namespace
{
const char* signalName (int signal) { return signal == SIGINT ? "SIGINT" : "SIGTERM"; }

// Exit status 0 when onSignal ran on the message thread within two seconds of
// the signal, 1 when it did not; the process is still alive either way.
[[noreturn]] void quitBySignalThenReport (int signal)
{
    juce::ScopedJuceInitialiser_GUI juce;
    auto asked = 0;
    QuitSignals signals ([&asked]
                         { ++asked; });

    std::raise (signal);

    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (asked == 0 && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    std::_Exit (asked == 1 ? 0 : 1);
}

// Only returns, with status 0, when the second signal did not end the process.
[[noreturn]] void twoSignals (int first, int second)
{
    QuitSignals signals ([] {});
    std::raise (first);
    std::raise (second);
    std::_Exit (0);
}
} // namespace

TEST (QuitSignals, OneSignalAsksTheMessageThreadToQuit)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    for (const auto signal : { SIGINT, SIGTERM })
    {
        SCOPED_TRACE (signalName (signal));
        EXPECT_EXIT (quitBySignalThenReport (signal), testing::ExitedWithCode (0), "");
    }
}

TEST (QuitSignals, ASecondSignalEndsTheProgramAtOnce)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const struct
    {
        int first, second;
    } cases[] = {
        { SIGINT, SIGINT },
        { SIGTERM, SIGTERM },
        { SIGINT, SIGTERM },
        { SIGTERM, SIGINT },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (signalName (c.first)) + " then " + signalName (c.second));
        EXPECT_EXIT (twoSignals (c.first, c.second), testing::KilledBySignal (c.second), "");
    }
}
