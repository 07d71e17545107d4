// Keeps the keyboard with the editor inside a host on X11, where the editor's window is a
// child of the host's and the window manager only ever focuses the host's top-level.
// - A click: a click-to-focus window manager focuses the host's top-level window at every
//   click into the editor. JUCE 7.0.5 takes the keyboard from its holder when its window
//   loses the X focus, and when the click brings the focus back it gives the keyboard to
//   that earlier holder again, over the control the click chose meanwhile, which is never
//   told. Keys would then go to a control the musician left.
// - A menu: JUCE gives a menu's window the X focus when it is clicked, and when that window
//   goes the X server or the window manager hands the focus on by its own rule, never to a
//   child window such as the editor's, while the keyboard's holder waits inside it.
// - The pointer: a focus-follows-mouse window manager focuses the host's top-level as the
//   pointer comes back into it, and nothing hands the focus on to the editor within. JUCE
//   then gives the keyboard to what held it as the window last lost the X focus, which it
//   never learns when the keyboard went straight to another editor's window of the process.
//   And JUCE 7.0.5 keeps one screen position for the parents of all the windows it embeds:
//   with editors in two host windows, it can take the pointer over one for the pointer over
//   the other.
// - The timing: a window manager may give the host's top-level the focus some time after a
//   menu goes or the pointer comes back (openbox with focus-follows-mouse: 200 ms after the
//   pointer enters it), while the musician types on. Every key between that and the editor
//   taking the focus back goes to the host, so the editor takes it back as the focus change
//   arrives on JUCE's connection, before JUCE handles it and takes the keyboard from its holder,
//   not at a later tick.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

union _XEvent; // Xlib's XEvent

class FocusKeeper : private juce::MouseListener,
                    private juce::FocusChangeListener,
                    private juce::AsyncUpdater,
                    private juce::ComponentListener,
                    private juce::Timer
{
public:
    // Message thread. Follows clicks anywhere inside `owner`, which outlives this.
    explicit FocusKeeper (juce::Component& owner);
    ~FocusKeeper() override;

    // Message thread. A menu window opened from inside the owner, as its look prepares it
    // (a sub-menu too). When the menu closes, the owner's window gets the X focus back if it
    // had it as the menu opened and the musician has not taken the keyboard elsewhere since.
    void menuOpened (juce::Component& menuWindow);

    // Message thread. The owner is going: what closes on its way out gives nothing back.
    void stop();

    // Message thread, from the hook on JUCE's event stream: an event JUCE has read, before it
    // handles it; and JUCE done with the events read so far.
    static void focusEventArriving (const _XEvent& event);
    static void focusEventsHandled();

private:
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    // Follows what holds the keyboard inside the owner.
    void globalFocusChanged (juce::Component* focused) override;
    // A press or a release has chosen what takes the keyboard.
    void choose();
    // Runs once the events that came with a click (the window's focus among them) are handled.
    void handleAsyncUpdate() override;

    // Before a menu window is unmapped, while it may still hold the X focus.
    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
    void menuWindowGoing (juce::Component&);

    // While JUCE sees the pointer over the owner.
    void timerCallback() override;
    // Gives the keyboard back to the owner's control that waits for it, when the X focus is on
    // the top-level that holds the owner's window and the pointer is over that window; true
    // when it did, after which this keeper may be gone.
    bool giveKeyboardBack();

    // The X focus has left the owner's window, or come onto a window that holds it with the
    // pointer inside, and JUCE has not handled it yet.
    void focusChangeArriving();
    // Once JUCE has handled the focus that focusChangeArriving took back.
    void focusChangeHandled();

    juce::Component* focusInsideOwner() const;

    juce::Component& owner;
    bool stopped = false;
    // What the last click pressed, and what took the keyboard by it.
    juce::Component::SafePointer<juce::Component> clicked;
    juce::Component::SafePointer<juce::Component> chosen;
    // The control of the owner that last held the keyboard, as a click chose it or the focus
    // broadcast saw it: it waits for it while the keyboard is elsewhere.
    juce::Component::SafePointer<juce::Component> lastHolder;
    // The control that is to hold the keyboard once JUCE has handled the focus taken back for it.
    juce::Component::SafePointer<juce::Component> holderOfFocusTakenBack;

    // The windows of the open menu, its first the menu itself, and whether the owner's
    // window had the X focus as it opened.
    juce::Array<juce::Component::SafePointer<juce::Component>> menuWindows;
    bool menuTookFocus = false;

    JUCE_DECLARE_NON_COPYABLE (FocusKeeper)
};
