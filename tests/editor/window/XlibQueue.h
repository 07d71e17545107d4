// JUCE's X connection seen from a test: what its repaint does to the connection,
// and what waits in Xlib's queue. In its own file: X11's macros stay out of the tests.
#pragma once

namespace pelmortest
{
// Message thread: reads everything the X server has sent into Xlib's queue, as
// JUCE's repaint does while it looks for its own paint events.
void readXConnectionIntoQueue();

// Message thread: the events waiting in Xlib's queue.
int eventsInXlibQueue();
} // namespace pelmortest
