#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
// JUCE's own X11 layer, reached as its other modules reach it; before the header, which
// brings in JUCE's module without it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#include "EmbeddedPointer.h"
#include "FocusKeeper.h"
#include "JucesEventStream.h"

#if JUCE_LINUX || JUCE_BSD
namespace
{
// JUCE asks whether more events wait before it reads each: the two entries are where its
// handling of an event begins and where the one before has ended. Message thread, as all of
// JUCE's X handling.
decltype (juce::X11Symbols::xNextEvent) jucesNextEvent = nullptr;
decltype (juce::X11Symbols::xPending) jucesPending = nullptr;

int nextEventForJuce (::Display* display, XEvent* event)
{
    const auto result = jucesNextEvent (display, event);
    pointerEventArriving (*event);
    FocusKeeper::focusEventArriving (*event);
    return result;
}

int pendingForJuce (::Display* display)
{
    pointerEventsHandled();
    FocusKeeper::focusEventsHandled();
    return jucesPending (display);
}
} // namespace

void watchJucesEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstance();
    if (windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;
    // JUCE makes its table anew when it starts again after a shutdown.
    auto* x11 = juce::X11Symbols::getInstance();
    if (x11->xNextEvent != nextEventForJuce)
    {
        jucesNextEvent = x11->xNextEvent;
        x11->xNextEvent = nextEventForJuce;
    }
    if (x11->xPending != pendingForJuce)
    {
        jucesPending = x11->xPending;
        x11->xPending = pendingForJuce;
    }
}
#else
void watchJucesEvents() {}
#endif
