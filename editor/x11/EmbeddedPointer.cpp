#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
// JUCE's own X11 layer, reached as its other modules reach it; before the header, which
// brings in JUCE's module without it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#include "EmbeddedPointer.h"

#if JUCE_LINUX || JUCE_BSD
namespace
{
// The window the pointer is in, while it is one of JUCE's, and where JUCE placed it on the
// screen when its place was last found right.
::Window pointerWindow = 0;
juce::Point<float> pointerWindowPlace;

// Where a place JUCE got wrong was last asked of the server: not asked again while nothing
// changed, so a place no question can put right costs no round trip per event.
struct Asked
{
    ::Window window = 0;
    juce::Point<int> origin;
    juce::Point<int> parentPosition;

    bool operator== (const Asked&) const = default;
};
Asked lastAsked;

juce::ComponentPeer* peerOf (::Window window)
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i); (::Window) (juce::pointer_sized_uint)peer->getNativeHandle() == window)
            return peer;
    return nullptr;
}

// JUCE keeps the screen position of the X parent of the window it asks the bounds of, when
// told the window has a parent: any window but none says so.
void keepPositionOfParentOf (juce::XWindowSystem& windowSystem, ::Window window)
{
    windowSystem.getWindowBounds (window, window);
}

// Whether another of JUCE's windows that is not always on top comes after `component` in
// JUCE's desktop order: the order in which LinuxComponentPeer::contains looks for covers.
bool anotherWindowAfter (juce::Component& component)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        auto* other = desktop.getComponent (i);
        if (other == &component)
            return false;
        if (other->isVisible() && ! other->isAlwaysOnTop())
            return true;
    }
    return false;
}

// A pointer event of `window` at `x`, `y` in it and `rootX`, `rootY` on the screen, before
// JUCE handles it.
void beforePointerEvent (::Window window, int x, int y, int rootX, int rootY, unsigned int state)
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* peer = peerOf (window);
    if (windowSystem == nullptr || peer == nullptr)
        return;

    // Where JUCE will place the event on the screen, beside where the server says it is: for
    // a window of JUCE's own top level the two agree, as JUCE keeps its bounds on the screen.
    const auto scale = (float)peer->getPlatformScaleFactor();
    const auto local = juce::Point<float> ((float)x, (float)y) / scale;
    const auto onScreen = juce::Desktop::getInstance().getDisplays().physicalToLogical (juce::Point<float> ((float)rootX, (float)rootY));
    if (peer->localToGlobal (local).getDistanceFrom (onScreen) > 0.5f)
    {
        const Asked now{ window, { rootX - x, rootY - y }, windowSystem->getPhysicalParentScreenPosition() };
        if (! (now == lastAsked))
        {
            keepPositionOfParentOf (*windowSystem, window);
            lastAsked = { window, now.origin, windowSystem->getPhysicalParentScreenPosition() };
        }
    }
    pointerWindow = window;
    pointerWindowPlace = peer->localToGlobal (juce::Point<float>());

    // The server delivered the event to this window, so none of JUCE's windows that takes the
    // pointer covers it there. While a button is held, JUCE keeps the pointer with what it
    // pressed; while something is modal, it blocks every other window, and bringing a window
    // forward would raise the modal one.
    constexpr unsigned int buttons = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;
    if ((state & buttons) != 0 || juce::Component::getCurrentlyModalComponent() != nullptr)
        return;
    auto& component = peer->getComponent();
    if (peer->getBounds().withZeroOrigin().toFloat().contains (local) && ! peer->contains (local.roundToInt(), true)
        && ! component.isAlwaysOnTop() && anotherWindowAfter (component))
        peer->handleBroughtToFront();
}

// After an event JUCE handled: an update of another window's bounds leaves JUCE with that
// window's parent's position, and the pointer's window placed by it.
void keepPointerWindowsPlace()
{
    if (pointerWindow == 0)
        return;
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* peer = peerOf (pointerWindow);
    if (windowSystem == nullptr || peer == nullptr)
    {
        pointerWindow = 0;
        return;
    }
    if (peer->localToGlobal (juce::Point<float>()) == pointerWindowPlace)
        return;
    keepPositionOfParentOf (*windowSystem, pointerWindow);
    pointerWindowPlace = peer->localToGlobal (juce::Point<float>());
}
} // namespace

void pointerEventArriving (const XEvent& event)
{
    switch (event.type)
    {
        case ButtonPress:
        case ButtonRelease:
            beforePointerEvent (event.xbutton.window, event.xbutton.x, event.xbutton.y, event.xbutton.x_root,
                                event.xbutton.y_root, event.xbutton.state);
            break;
        case MotionNotify:
            beforePointerEvent (event.xmotion.window, event.xmotion.x, event.xmotion.y, event.xmotion.x_root,
                                event.xmotion.y_root, event.xmotion.state);
            break;
        case EnterNotify:
            beforePointerEvent (event.xcrossing.window, event.xcrossing.x, event.xcrossing.y, event.xcrossing.x_root,
                                event.xcrossing.y_root, event.xcrossing.state);
            break;
        case LeaveNotify:
            if (event.xcrossing.window == pointerWindow && event.xcrossing.detail != NotifyInferior)
                pointerWindow = 0;
            break;
        default:
            break;
    }
}

void pointerEventsHandled() { keepPointerWindowsPlace(); }
#else
void pointerEventArriving (const _XEvent&) {}
void pointerEventsHandled() {}
#endif
