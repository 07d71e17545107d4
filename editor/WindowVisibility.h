// Whether a person can see a component's window. A host hides a plug-in's window
// by unmapping it or one of its ancestors; the window system then shows nothing of
// it, and painting it is wasted.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Message thread: false while the component is not showing, its window is minimised,
// or (on X11) its window is not viewable because it or an ancestor is unmapped.
bool windowCanBeSeen (const juce::Component& component);
