#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
// JUCE's own X11 layer, reached as its other modules reach it; before the header, which
// brings in JUCE's module without it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include "FocusKeeper.h"
#include "XErrorTrap.h"

namespace
{
// Soon enough that the keyboard is back before a person types, rare enough to cost nothing.
constexpr int pointerCheckIntervalMs = 50;

#if JUCE_LINUX || JUCE_BSD
// The window just below the root that holds `window`: a window manager's frame, or the
// top-level itself when nothing frames it; 0 when the server cannot tell. Inside the X lock.
::Window topLevelOf (::Display* display, ::Window window)
{
    auto* x11 = juce::X11Symbols::getInstance();
    for (int depth = 0; depth < 64; ++depth)
    {
        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        if (x11->xQueryTree (display, window, &root, &parent, &children, &count) == 0)
            return 0;
        if (children != nullptr)
            x11->xFree (children);
        if (parent == 0 || parent == root)
            return window;
        window = parent;
    }
    return 0;
}

// The X focus is on another window of the top-level that holds `peer`'s window: the host's
// top-level itself, or a window the host keeps inside it for the keyboard, as GTK does.
bool focusIsAround (juce::ComponentPeer& peer)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    ::Window focused = 0;
    int revert = 0;
    juce::X11Symbols::getInstance()->xGetInputFocus (display, &focused, &revert);
    const auto window = (::Window) (juce::pointer_sized_uint)peer.getNativeHandle();
    if (focused == None || focused == PointerRoot || focused == window)
        return false;
    const auto top = topLevelOf (display, window);
    return top != 0 && topLevelOf (display, focused) == top;
}
#endif
} // namespace

FocusKeeper::FocusKeeper (juce::Component& o) : owner (o)
{
#if JUCE_LINUX || JUCE_BSD
    owner.addMouseListener (this, true);
#endif
}

FocusKeeper::~FocusKeeper()
{
    stop();
    owner.removeMouseListener (this);
}

void FocusKeeper::stop()
{
    stopped = true;
    stopTimer();
    cancelPendingUpdate();
    for (auto& window : menuWindows)
        if (window != nullptr)
            window->removeComponentListener (this);
    menuWindows.clear();
}

juce::Component* FocusKeeper::focusInsideOwner() const
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    return focused != nullptr && (focused == &owner || owner.isParentOf (focused)) ? focused : nullptr;
}

void FocusKeeper::mouseDown (const juce::MouseEvent& e)
{
    // JUCE has given the keyboard for this press by now.
    clicked = e.originalComponent;
    chosen = focusInsideOwner();
    triggerAsyncUpdate();
}

void FocusKeeper::mouseUp (const juce::MouseEvent&)
{
    // A release can hand the keyboard on within what was pressed (an inline text editor
    // opening); a holder that the window restored in between is not the musician's choice.
    auto* focused = focusInsideOwner();
    if (focused != nullptr && clicked != nullptr && (focused == clicked.getComponent() || clicked->isParentOf (focused)))
        chosen = focused;
    triggerAsyncUpdate();
}

void FocusKeeper::mouseEnter (const juce::MouseEvent&)
{
#if JUCE_LINUX || JUCE_BSD
    if (! stopped && ! isTimerRunning())
        startTimer (pointerCheckIntervalMs);
#endif
}

void FocusKeeper::mouseMove (const juce::MouseEvent& e) { mouseEnter (e); }

void FocusKeeper::handleAsyncUpdate()
{
    // The choice stands until the next press, so a restore handled after the press's own
    // events is still undone once the release's are.
    auto* target = chosen.getComponent();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (target == nullptr || focused == nullptr || focused == target)
        return;

    // Only a holder put back inside this window, while it has the X focus, is undone: a
    // keyboard that went elsewhere (another window, a dialog) stays there. A menu the click
    // opened takes its keys itself, whoever holds the keyboard under it.
    const XErrorTrap trap;
    auto* peer = owner.getPeer();
    if (peer == nullptr || focused->getPeer() != peer || ! peer->isFocused())
        return;
    if (! target->isShowing() || ! target->getWantsKeyboardFocus())
        return;

    target->grabKeyboardFocus();
}

void FocusKeeper::menuOpened (juce::Component& window)
{
#if JUCE_LINUX || JUCE_BSD
    if (stopped)
        return;
    // Menus of one window open one at a time: any other is a sub-menu of the open one.
    if (menuWindows.isEmpty())
    {
        const XErrorTrap trap;
        auto* peer = owner.getPeer();
        menuTookFocus = peer != nullptr && peer->isFocused();
    }
    menuWindows.add (&window);
    window.addComponentListener (this);
#else
    juce::ignoreUnused (window);
#endif
}

void FocusKeeper::componentVisibilityChanged (juce::Component& window)
{
    if (! window.isVisible())
        menuWindowGoing (window);
}

void FocusKeeper::componentBeingDeleted (juce::Component& window) { menuWindowGoing (window); }

void FocusKeeper::menuWindowGoing (juce::Component& window)
{
    const auto index = menuWindows.indexOf (&window);
    if (index < 0)
        return;
    window.removeComponentListener (this);
    if (index == 0)
    {
        for (auto& other : menuWindows)
            if (other != nullptr && other != &window)
                other->removeComponentListener (this);
        menuWindows.clear();
    }
    else
    {
        menuWindows.remove (index);
    }

    // Handed back while the menu's window is still there: once it is unmapped with the X
    // focus, the focus goes where the server or the window manager sends it. A keyboard the
    // musician took to another window while the menu was open stays there.
    if (stopped || ! menuTookFocus)
        return;
    const XErrorTrap trap;
    auto* peer = owner.getPeer();
    auto* menuPeer = window.getPeer();
    if (peer != nullptr && menuPeer != nullptr && owner.isShowing() && menuPeer->isFocused())
        peer->grabFocus();
}

void FocusKeeper::timerCallback()
{
#if JUCE_LINUX || JUCE_BSD
    // Where JUCE last saw the pointer: asking the X server would cost a round trip a tick.
    auto* peer = owner.getPeer();
    auto* pointed = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    if (stopped || peer == nullptr || pointed == nullptr || ! (pointed == &owner || owner.isParentOf (pointed)))
    {
        stopTimer();
        return;
    }

    // JUCE takes the keyboard from its holder when the window loses the X focus, and gives
    // it back when the window has it again: the window only needs the focus while a control
    // of the owner waits for it.
    if (focusInsideOwner() != nullptr || juce::Component::isMouseButtonDownAnywhere())
        return;
    auto* waiting = peer->getLastFocusedSubcomponent();
    if (waiting == nullptr || waiting == &peer->getComponent() || ! (waiting == &owner || owner.isParentOf (waiting)))
        return;
    const XErrorTrap trap;

    // The window that holds the editor got the X focus while the pointer is over it, as a
    // focus-follows-mouse window manager gives it: the editor is what the musician types to.
    if (focusIsAround (*peer))
        peer->grabFocus();
#endif
}
