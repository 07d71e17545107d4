// JUCE's own X11 layer, reached as its other modules reach it: before the header, which
// includes the module without it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "JucesDisplay.h"
#include "WindowVisibility.h"

bool windowCanBeSeen (const juce::Component& component)
{
    if (! component.isShowing())
        return false;
    auto* peer = component.getPeer();
    if (peer == nullptr)
        return false;

#if JUCE_LINUX || JUCE_BSD
    auto* display = jucesDisplay();
    if (display != nullptr)
    {
        XWindowAttributes attributes{};
        juce::XWindowSystemUtilities::ScopedXLock lock;
        const auto window = (::Window) (juce::pointer_sized_uint)peer->getNativeHandle();
        // A window manager unmaps a window it minimises (or its frame), so one question
        // answers both; when the server cannot tell, the window manager's state decides.
        if (juce::X11Symbols::getInstance()->xGetWindowAttributes (display, window, &attributes) != 0)
            return attributes.map_state == IsViewable;
    }
#endif

    return ! peer->isMinimised();
}

bool VisibilityWatch::canBeSeen()
{
    if (seen ? ticksSinceLook >= ticksBetweenLooks : paintedSinceLook)
    {
        seen = windowCanBeSeen (component);
        ticksSinceLook = 0;
        paintedSinceLook = false;
    }
    return seen;
}
