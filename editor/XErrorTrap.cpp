#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
// JUCE's own X11 layer, reached as its other modules reach it; before the header, which
// brings in JUCE's module without it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include "XErrorTrap.h"

#if JUCE_LINUX || JUCE_BSD
namespace
{
::Display* trappedDisplay = nullptr;
XErrorHandler hostHandler = nullptr;

int ignoreErrorsOfTrappedDisplay (::Display* display, XErrorEvent* event)
{
    if (display == trappedDisplay)
        return 0;
    return hostHandler != nullptr ? hostHandler (display, event) : 0;
}
} // namespace

XErrorTrap::XErrorTrap()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* d = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (d == nullptr || trappedDisplay != nullptr)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x11 = juce::X11Symbols::getInstance();
    // The errors of requests made before are the host's to see, as ever.
    x11->xSync (d, False);
    trappedDisplay = d;
    hostHandler = x11->xSetErrorHandler (ignoreErrorsOfTrappedDisplay);
    display = d;
}

XErrorTrap::~XErrorTrap()
{
    if (display == nullptr)
        return;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x11 = juce::X11Symbols::getInstance();
    x11->xSync (static_cast<::Display*> (display), False);
    x11->xSetErrorHandler (hostHandler);
    trappedDisplay = nullptr;
    hostHandler = nullptr;
}
#else
XErrorTrap::XErrorTrap() = default;
XErrorTrap::~XErrorTrap() = default;
#endif
