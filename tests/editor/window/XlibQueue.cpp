/*
 * Implements the two Xlib queue helpers, each holding JUCE's X lock while it works on JUCE's
 * display.
 */
#include "XlibQueue.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace pelmortest
{
void readXConnectionIntoQueue()
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // XSync with False waits until the server has answered every request and keeps the events it
    // read in the queue.
    juce::X11Symbols::getInstance()->xSync (juce::XWindowSystem::getInstance()->getDisplay(), False);
}

int eventsInXlibQueue()
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready counts only what is queued and does not read the connection.
    return juce::X11Symbols::getInstance()->xEventsQueued (juce::XWindowSystem::getInstance()->getDisplay(), QueuedAlready);
}
} // namespace pelmortest
