// JUCE's own X connection, for the pieces of this layer that ask the X server what JUCE's
// window system does not.
#pragma once

struct _XDisplay; // Xlib's Display

// Message thread: JUCE's display, or null while JUCE's window system has none open (and
// where there is no X11).
_XDisplay* jucesDisplay();
