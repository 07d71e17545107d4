// Whether a person can see a component's window. A host hides a plug-in's window
// by unmapping it or one of its ancestors; the window system then shows nothing of
// it, and painting it is wasted. JUCE 7.0.5's `isShowing` and `isMinimised` on X11
// know only the component's own window, so the X server is asked of it here.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Message thread: false while the component is not showing, its window is minimised,
// or (on X11) its window is not viewable because it or an ancestor is unmapped.
bool windowCanBeSeen (const juce::Component& component);

// The answer of windowCanBeSeen for a timer that asks at every tick, asked of the window
// system only as often as it can change what the timer does: a question to the X server
// costs more than a tick. While the window was seen, it is asked again after a few ticks,
// so a window hidden stops painting within them; while it was not, only after the
// component painted again, as a window shown again does at once.
class VisibilityWatch
{
public:
    // Message thread. The component outlives the watch.
    explicit VisibilityWatch (const juce::Component& watched) : component (watched) {}

    // Message thread: once a tick, before canBeSeen.
    void tick() noexcept { ++ticksSinceLook; }
    // Message thread: from the component's paint.
    void painted() noexcept { paintedSinceLook = true; }
    // Message thread.
    bool canBeSeen();

    // Ticks a window seen is taken for seen without asking again.
    static constexpr int ticksBetweenLooks = 4;

private:
    const juce::Component& component;
    bool seen = true;
    int ticksSinceLook = ticksBetweenLooks;
    bool paintedSinceLook = false;
};
