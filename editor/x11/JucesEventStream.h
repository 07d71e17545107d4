// The one hook on the stream of events of JUCE's X connection. JUCE 7.0.5's X11 layer reads
// that stream through its table of Xlib's functions, one event at a time, and lets nothing else
// see an event before it handles it. The pieces of this layer that must act as an event
// arrives, before JUCE does (the embedded pointer, the focus keeper), are served by this hook,
// so they see every event in order and nothing in between.
#pragma once

// Message thread: from every editor's constructor, after the guest X error handler, whose keeping
// of JUCE's errors covers the requests the watchers make. Does nothing without X11.
void watchJucesEvents();
