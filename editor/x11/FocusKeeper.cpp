#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
// JUCE's own X11 layer, reached as its other modules reach it; before the header, which
// brings in JUCE's module without it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include "FocusKeeper.h"
#include "JucesDisplay.h"
#include "WindowEventPump.h"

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
    auto* display = jucesDisplay();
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

// Whether the pointer is over `peer`'s window, as the X server sees it; `buttonsHeld`, where given,
// gets the buttons held.
bool pointerIsOver (juce::ComponentPeer& peer, unsigned int* buttonsHeld = nullptr)
{
    auto* display = jucesDisplay();
    if (display == nullptr)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x11 = juce::X11Symbols::getInstance();
    const auto window = (::Window) (juce::pointer_sized_uint)peer.getNativeHandle();
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int buttons = 0;
    XWindowAttributes attributes{};
    const auto over = x11->xQueryPointer (display, window, &root, &child, &rootX, &rootY, &x, &y, &buttons) != False
                      && x11->xGetWindowAttributes (display, window, &attributes) != 0
                      && x >= 0 && y >= 0 && x < attributes.width && y < attributes.height;
    if (buttonsHeld != nullptr)
        *buttonsHeld = buttons & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask);
    return over;
}
#endif

// Message thread: every keeper of the process.
juce::Array<FocusKeeper*>& allKeepers()
{
    static juce::Array<FocusKeeper*> keepers;
    return keepers;
}
} // namespace

FocusKeeper::FocusKeeper (juce::Component& o) : owner (o)
{
#if JUCE_LINUX || JUCE_BSD
    owner.addMouseListener (this, true);
    juce::Desktop::getInstance().addFocusChangeListener (this);
    allKeepers().add (this);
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
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    allKeepers().removeAllInstancesOf (this);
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

void FocusKeeper::globalFocusChanged (juce::Component*)
{
    if (auto* focused = focusInsideOwner())
        lastHolder = focused;
}

void FocusKeeper::mouseDown (const juce::MouseEvent& e)
{
    // JUCE has given the keyboard for this press by now.
    clicked = e.originalComponent;
    chosen = focusInsideOwner();
    choose();
}

void FocusKeeper::mouseUp (const juce::MouseEvent&)
{
    // A release can hand the keyboard on within what was pressed (an inline text editor
    // opening); a holder that the window restored in between is not the musician's choice.
    auto* focused = focusInsideOwner();
    if (focused != nullptr && clicked != nullptr && (focused == clicked.getComponent() || clicked->isParentOf (focused)))
        chosen = focused;
    choose();
}

void FocusKeeper::choose()
{
    // The click's choice waits for the keyboard from now on. The focus broadcast comes later and
    // reads the holder as it is then: a menu the press opened (a right click on a text field) can
    // take the window's X focus before it, and with it the keyboard from the control chosen.
    if (chosen != nullptr)
        lastHolder = chosen;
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
    auto* peer = owner.getPeer();
    auto* menuPeer = window.getPeer();
    if (peer != nullptr && menuPeer != nullptr && owner.isShowing() && menuPeer->isFocused())
        peer->grabFocus();
}

void FocusKeeper::timerCallback()
{
#if JUCE_LINUX || JUCE_BSD
    // Where JUCE last saw the pointer: asking the X server would cost a round trip a tick.
    auto* pointed = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    if (stopped || owner.getPeer() == nullptr || pointed == nullptr || ! (pointed == &owner || owner.isParentOf (pointed)))
    {
        stopTimer();
        return;
    }
    if (juce::Component::isMouseButtonDownAnywhere())
        return;

    // JUCE 7.0.5 keeps one screen position for the parents of all the windows it embeds, so
    // with editors in two host windows it can take the pointer over one for the pointer over
    // the other: every editor of the process is looked at, and the X server tells which one
    // the pointer is over.
    for (auto* keeper : allKeepers())
        if (keeper->giveKeyboardBack())
            return; // this keeper may be gone with the events handled meanwhile
#endif
}

void FocusKeeper::focusEventArriving (const _XEvent& event)
{
#if JUCE_LINUX || JUCE_BSD
    if (event.type != FocusIn && event.type != FocusOut)
        return;
    // A grab's focus events (the window manager's, a menu's) move no focus. The focus coming onto
    // a window that holds the owner's reaches the owner's window only as "the pointer is in it".
    const auto& change = event.xfocus;
    if (change.mode != NotifyNormal || (event.type == FocusIn ? change.detail != NotifyPointer : change.detail == NotifyInferior))
        return;
    for (auto* keeper : allKeepers())
        if (auto* peer = keeper->owner.getPeer(); peer != nullptr && (::Window) (juce::pointer_sized_uint)peer->getNativeHandle() == change.window)
        {
            keeper->focusChangeArriving();
            return;
        }
#else
    juce::ignoreUnused (event);
#endif
}

void FocusKeeper::focusEventsHandled()
{
    // After every event JUCE handles: no copy of the list, and a keeper gone meanwhile is skipped.
    auto& keepers = allKeepers();
    for (int i = keepers.size(); --i >= 0;)
        if (i < keepers.size() && keepers[i]->holderOfFocusTakenBack != nullptr)
            keepers[i]->focusChangeHandled();
}

void FocusKeeper::focusChangeArriving()
{
#if JUCE_LINUX || JUCE_BSD
    // While something is modal (a menu, a dialog), its own window takes the keys.
    auto* peer = owner.getPeer();
    if (stopped || peer == nullptr || juce::Component::getCurrentlyModalComponent() != nullptr)
        return;
    // As the focus leaves, JUCE has not yet taken the keyboard from its holder.
    juce::Component::SafePointer<juce::Component> waiting (focusInsideOwner());
    if (waiting == nullptr)
        waiting = lastHolder;
    if (waiting == nullptr || ! waiting->isShowing() || ! waiting->getWantsKeyboardFocus())
        return;

    // The same question as the pointer check's, asked now: the window that holds the editor
    // has the X focus while the pointer rests over the editor. The focus a click brings is the
    // click's choice's.
    unsigned int buttons = 0;
    if (! focusIsAround (*peer) || ! pointerIsOver (*peer, &buttons) || buttons != 0)
        return;
    // Taken back before JUCE handles the change: it then sees its window focused, and the
    // holder keeps the keyboard, with the keys that came meanwhile.
    peer->grabFocus();
    holderOfFocusTakenBack = waiting;
#endif
}

void FocusKeeper::focusChangeHandled()
{
    juce::Component::SafePointer<juce::Component> waiting (holderOfFocusTakenBack);
    holderOfFocusTakenBack = nullptr;
    // At a focus-in, JUCE hands the keyboard to what held it as the window last lost the X
    // focus: not the waiting control when the keyboard went straight from it to another
    // editor's window.
    auto* peer = owner.getPeer();
    if (stopped || peer == nullptr || waiting == nullptr || ! waiting->isShowing()
        || juce::Component::getCurrentlyFocusedComponent() == waiting || ! peer->isFocused())
        return;
    waiting->grabKeyboardFocus();
}

bool FocusKeeper::giveKeyboardBack()
{
#if JUCE_LINUX || JUCE_BSD
    // JUCE takes the keyboard from its holder when the window loses the X focus, and gives
    // it back when the window has it again: the window only needs the focus while a control
    // of the owner waits for it.
    auto* peer = owner.getPeer();
    if (stopped || peer == nullptr || focusInsideOwner() != nullptr)
        return false;
    juce::Component::SafePointer<juce::Component> waiting (lastHolder);
    if (waiting == nullptr || ! waiting->isShowing() || ! waiting->getWantsKeyboardFocus())
        return false;

    // The window that holds the editor got the X focus while the pointer is over it, as a
    // focus-follows-mouse window manager gives it: the editor is what the musician types to.
    if (! focusIsAround (*peer) || ! pointerIsOver (*peer))
        return false;
    peer->grabFocus();
    // JUCE hands the keyboard on at the FocusIn this brings, to what held it as the window
    // last lost the X focus: not the waiting control when the keyboard went straight from it
    // to another editor's window. The question below reads the FocusIn into Xlib's queue; once
    // JUCE has handled it, the waiting control takes the keyboard.
    if (! peer->isFocused())
        return true;
    handleQueuedWindowEvents();
    if (waiting != nullptr && waiting->isShowing() && juce::Component::getCurrentlyFocusedComponent() != waiting)
        waiting->grabKeyboardFocus();
    return true;
#else
    return false;
#endif
}
