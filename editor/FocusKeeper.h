// Keeps the keyboard where the musician's last click put it. Inside a host on X11, a
// click-to-focus window manager focuses the host's top-level window at every click into
// the editor. JUCE 7.0.5 takes the keyboard from its holder when its window loses the X
// focus, and when the click brings the focus back it gives the keyboard to that earlier
// holder again, over the control the click chose meanwhile, which is never told. Keys
// would then go to a control the musician left.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class FocusKeeper : private juce::MouseListener,
                    private juce::AsyncUpdater
{
public:
    // Message thread. Follows clicks anywhere inside `owner`, which outlives this.
    explicit FocusKeeper (juce::Component& owner);
    ~FocusKeeper() override;

private:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    // Runs once the events that came with a click (the window's focus among them) are handled.
    void handleAsyncUpdate() override;

    juce::Component* focusInsideOwner() const;

    juce::Component& owner;
    // What the last click pressed, and what took the keyboard by it.
    juce::Component::SafePointer<juce::Component> clicked;
    juce::Component::SafePointer<juce::Component> chosen;

    JUCE_DECLARE_NON_COPYABLE (FocusKeeper)
};
