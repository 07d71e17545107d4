// Hands JUCE the window events that wait unread in Xlib's queue. JUCE 7.0.5 on
// X11 reads its display's events only when the connection turns readable, but
// its repaint reads the connection into Xlib's queue while it looks for its own
// paint events: a click or a close request that came in then waits until another
// event arrives, and on a busy message thread the repaint takes those too.
#pragma once

#include <juce_events/juce_events.h>

class WindowEventPump : private juce::Timer
{
public:
    // Message thread.
    WindowEventPump();
    ~WindowEventPump() override;

private:
    void timerCallback() override;
};

// Message thread: JUCE handles, now and in order, the events of its X connection that wait in
// Xlib's queue; a reply read on the connection brings the events sent before it there.
void handleQueuedWindowEvents();
