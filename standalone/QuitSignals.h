// Ctrl+C and SIGTERM as a polite quit: the signal handler only writes a byte to a
// pipe, which the message loop reads, so that the quit runs on the message thread
// with the state saved and open dialogs closed, as a click on the close button does.
// Should that quit hang, a second Ctrl+C or SIGTERM ends the program at once.
#pragma once

#include <functional>

namespace pelmor::standalone
{
class QuitSignals
{
public:
    // Message thread, once the message loop exists. onSignal runs on the message
    // thread for the first SIGINT or SIGTERM that arrives while this object lives;
    // a second one ends the program at once, as that signal does by default.
    explicit QuitSignals (std::function<void()> onSignal);
    // Message thread: the previous handlers come back.
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    std::function<void()> onSignal;
    int readEnd = -1;
    int writeEnd = -1;
};
} // namespace pelmor::standalone
