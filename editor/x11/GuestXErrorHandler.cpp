#if defined(__linux__) || defined(__FreeBSD__) || defined(__OpenBSD__) || defined(__NetBSD__)
// JUCE's own X11 layer, reached as its other modules reach it; before the header, which
// brings in JUCE's module without it.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif
#include <juce_gui_basics/juce_gui_basics.h>

#include "GuestXErrorHandler.h"
#include "GuestXErrorHandlerInternal.h"

#include <atomic>

#if JUCE_LINUX || JUCE_BSD
#include <dlfcn.h>

namespace
{
// Xlib calls the handler on whichever thread reads a connection, the host's own included.
std::atomic<::Display*> ownDisplay{ nullptr };
std::atomic<XErrorHandler> nextHandler{ nullptr };
std::atomic<int> errorsKept{ 0 };

int routeXError (::Display* display, XErrorEvent* event)
{
    if (display != nullptr && display == ownDisplay.load (std::memory_order_acquire))
    {
        errorsKept.fetch_add (1, std::memory_order_relaxed);
        return 0;
    }
    auto* next = nextHandler.load (std::memory_order_acquire);
    return next != nullptr ? next (display, event) : 0;
}

// A handler installed after ours keeps ours as the one it hands on to, and no one can take
// ours out of its chain: the library then stays loaded, so that what it calls stays there.
void keepLibraryLoaded()
{
    Dl_info info{};
    if (dladdr (reinterpret_cast<void*> (&routeXError), &info) != 0 && info.dli_fname != nullptr)
        dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

// Message thread only. Whether routeXError is reachable from the process's handler: installed
// by us, or kept by a handler installed after ours.
bool inChain = false;

// From the first editor until JUCE shuts down. Made after JUCE's window system, so deleted
// before it, while the display is still open for a last look at its errors.
class Installation : public juce::DeletedAtShutdown
{
public:
    explicit Installation (::Display* d) : display (d)
    {
        if (display == nullptr)
            return;
        juce::XWindowSystemUtilities::ScopedXLock lock;
        if (! inChain)
        {
            nextHandler.store (juce::X11Symbols::getInstance()->xSetErrorHandler (routeXError), std::memory_order_release);
            inChain = true;
        }
        ownDisplay.store (display, std::memory_order_release);
    }

    ~Installation() override
    {
        if (current == this)
            current = nullptr;
        if (display == nullptr)
            return;

        juce::XWindowSystemUtilities::ScopedXLock lock;
        auto* x11 = juce::X11Symbols::getInstance();
        // The errors of every request made until now are ours to take.
        x11->xSync (display, False);
        ownDisplay.store (nullptr, std::memory_order_release);

        auto* top = x11->xSetErrorHandler (nextHandler.load (std::memory_order_acquire));
        if (top == routeXError)
        {
            inChain = false;
            return;
        }
        // Installed after ours: it stays, and ours passes every error on to the host's.
        x11->xSetErrorHandler (top);
        keepLibraryLoaded();
    }

    static Installation* current;

private:
    ::Display* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE (Installation)
};

Installation* Installation::current = nullptr;
} // namespace

void installGuestXErrorHandler()
{
    if (Installation::current != nullptr || juce::JUCEApplicationBase::isStandaloneApp())
        return;
    // JUCE's window system first, so that JUCE deletes it after the installation.
    auto* windowSystem = juce::XWindowSystem::getInstance();
    Installation::current = new Installation (windowSystem->getDisplay());
}

int guestXErrorsKept() { return errorsKept.load (std::memory_order_relaxed); }
#else
void installGuestXErrorHandler() {}

int guestXErrorsKept() { return 0; }
#endif
