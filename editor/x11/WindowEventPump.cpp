#include "WindowEventPump.h"
#include "JucesDisplay.h"

#if JUCE_LINUX || JUCE_BSD
// JUCE's own X11 layer, reached as its other modules reach it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#include <juce_gui_basics/juce_gui_basics.h>
#endif

namespace
{
// Short beside a click, and a look at the queue costs next to nothing.
constexpr int pumpIntervalMs = 20;
} // namespace

WindowEventPump::WindowEventPump() { startTimer (pumpIntervalMs); }

WindowEventPump::~WindowEventPump() { stopTimer(); }

void WindowEventPump::timerCallback() { handleQueuedWindowEvents(); }

void handleQueuedWindowEvents()
{
#if JUCE_LINUX || JUCE_BSD
    auto* display = jucesDisplay();
    if (display == nullptr)
        return;

    int queued = 0;
    int connection = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
        connection = juce::X11Symbols::getInstance()->xConnectionNumber (display);
    }

    // JUCE's own handler for its connection, which reads the queue to its end in order.
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
#endif
}
