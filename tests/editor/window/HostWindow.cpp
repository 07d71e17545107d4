// The host's side calls Xlib itself, linked as a host is, so it works before JUCE has loaded
// its own table of Xlib's functions and after JUCE has let it go.
#include "HostWindow.h"

// Asks JUCE's header to bring in Xlib's headers and the X11 declarations used below:
// XWindowSystem, X11Symbols and ScopedXLock.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace pelmortest
{
HostWindow::HostWindow (int x, int y, int width, int height, const char* title)
{
    // A connection of the host's own, apart from JUCE's. Without a display `display` stays null,
    // and every method then returns at once.
    auto* d = XOpenDisplay (nullptr);
    if (d == nullptr)
        return;
    display = d;

    const auto root = XDefaultRootWindow (d);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0;
    // CWBackPixel tells the server to read only background_pixel from `attributes`, so the zeroed
    // rest is ignored.
    window = XCreateWindow (d, root, x, y, (unsigned int)width, (unsigned int)height, 0, CopyFromParent, InputOutput,
                            CopyFromParent, CWBackPixel, &attributes);
    // Where the host asks, as hosts place their plug-ins' windows, rather than where the window
    // manager would choose.
    XSizeHints hints{};
    hints.flags = USPosition | PPosition;
    hints.x = x;
    hints.y = y;
    XSetWMNormalHints (d, window, &hints);
    XTextProperty name{};
    auto* text = const_cast<char*> (title);
    // A nonzero result means `name` holds an allocated value, which is freed once the name is set.
    if (XStringListToTextProperty (&text, 1, &name) != 0)
    {
        XSetWMName (d, window, &name);
        XFree (name.value);
    }
    XMapRaised (d, window);
    // Waits for the server, so the window exists before the caller goes on, and any error reaches
    // the handler now.
    XSync (d, False);
}

void HostWindow::focus()
{
    if (display == nullptr)
        return;
    auto* d = static_cast<::Display*> (display);
    XSetInputFocus (d, window, RevertToPointerRoot, CurrentTime);
    XSync (d, False);
}

void HostWindow::focusOwnChild()
{
    if (display == nullptr || window == 0)
        return;
    auto* d = static_cast<::Display*> (display);
    if (ownChild == 0)
    {
        XSetWindowAttributes attributes{};
        // Made once and kept: a 1×1 input-only child placed at -1,-1, so it draws nothing and sits
        // out of sight.
        ownChild = XCreateWindow (d, window, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, &attributes);
        XMapWindow (d, ownChild);
    }
    // Only a window the server shows can have the focus: not before the window manager maps it.
    XWindowAttributes attributes{};
    if (XGetWindowAttributes (d, ownChild, &attributes) != 0 && attributes.map_state == IsViewable)
        XSetInputFocus (d, ownChild, RevertToParent, CurrentTime);
    XSync (d, False);
}

std::uintptr_t HostWindow::focusedWindow() const
{
    if (display == nullptr)
        return 0;
    ::Window focused = 0;
    int revert = 0;
    XGetInputFocus (static_cast<::Display*> (display), &focused, &revert);
    // Besides a window id, this can be None or PointerRoot.
    return focused;
}

void HostWindow::setMapped (bool mapped)
{
    if (display == nullptr)
        return;
    auto* d = static_cast<::Display*> (display);
    if (mapped)
        XMapRaised (d, window);
    else
        XUnmapWindow (d, window);
    XSync (d, False);
}

void HostWindow::destroyWindow()
{
    if (display == nullptr || window == 0)
        return;
    auto* d = static_cast<::Display*> (display);
    XDestroyWindow (d, window);
    XSync (d, False);
    // The server destroys the child along with its parent, so both ids are cleared.
    window = 0;
    ownChild = 0;
}

void HostWindow::destroyOwnChild()
{
    if (display == nullptr || ownChild == 0)
        return;
    auto* d = static_cast<::Display*> (display);
    XDestroyWindow (d, ownChild);
    XSync (d, False);
    ownChild = 0;
}

void HostWindow::sendXEmbedFocusOut (std::uintptr_t embedded)
{
    if (display == nullptr)
        return;
    auto* d = static_cast<::Display*> (display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = embedded;
    // With False the atom is created if no client has interned it yet.
    event.xclient.message_type = XInternAtom (d, "_XEMBED", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 5; // XEMBED_FOCUS_OUT
    // No event mask and no propagation: the message goes to the client that created `embedded`.
    XSendEvent (d, embedded, False, NoEventMask, &event);
    XFlush (d);
}

void HostWindow::placeEmbedded (std::uintptr_t embedded, int x, int y)
{
    if (display == nullptr)
        return;
    auto* d = static_cast<::Display*> (display);
    XMoveWindow (d, embedded, x, y);
    XSync (d, False);
}

void HostWindow::makeAFailingRequest()
{
    if (display == nullptr)
        return;
    auto* d = static_cast<::Display*> (display);
    XMapWindow (d, 1); // a window no client has
    // The BadWindow error comes back during this sync, so it reaches whichever handler is
    // installed before this returns.
    XSync (d, False);
}

namespace
{
    ::Display* juceDisplay()
    {
        // Null while JUCE is not started or has shut down; JUCE's connection is never created from
        // here.
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }

    void syncJucesConnection()
    {
        if (auto* d = juceDisplay())
        {
            // JUCE's message thread uses this connection too; the lock keeps the sync from
            // interleaving with its requests.
            juce::XWindowSystemUtilities::ScopedXLock lock;
            XSync (d, False);
        }
    }

    XErrorHandler currentHandler()
    {
        // Xlib has no getter: installing null returns the previous handler, and the next line puts
        // it back.
        auto* current = XSetErrorHandler (nullptr);
        XSetErrorHandler (current);
        return current;
    }

    // Shared between the handler and the test's scopes; inside an open scope, an error is counted
    // by the connection it came on.
    std::atomic<int> expectedScopes{ 0 };
    std::atomic<int> hostErrorsOfJuce{ 0 };
    std::atomic<int> hostErrorsOfOthers{ 0 };

    int hostsHandler (::Display* display, XErrorEvent* event)
    {
        const bool ofJuce = display == juceDisplay();
        // Inside an ExpectedHostErrors scope errors are counted and swallowed; outside one the
        // process ends with status 3, failing the run.
        if (expectedScopes.load() > 0)
        {
            ++(ofJuce ? hostErrorsOfJuce : hostErrorsOfOthers);
            return 0;
        }
        char text[128] = {};
        XGetErrorText (display, event->error_code, text, (int)sizeof (text));
        std::fprintf (stderr, "The host's X error handler got an error, and ends the process as GDK's does: %s, request %d.%d, resource 0x%lx, on %s connection\n",
                      text, event->request_code, event->minor_code, event->resourceid, ofJuce ? "JUCE's" : "another");
        std::fflush (stderr);
        // _Exit runs no destructors or atexit handlers, which could make more X requests.
        std::_Exit (3);
    }

    std::atomic<int> laterErrors{ 0 };
    XErrorHandler beforeLater = nullptr;

    int laterHandler (::Display* display, XErrorEvent* event)
    {
        ++laterErrors;
        // Chains to the handler that was installed before this one, so the host's still sees each
        // error once.
        return beforeLater != nullptr ? beforeLater (display, event) : 0;
    }

    // The interposed question of the tree above a window, and what it needs.
    decltype (juce::X11Symbols::xQueryTree) realQueryTree = nullptr;
    HostWindow* destroyingHost = nullptr;
    ::Window windowToDestroy = 0;
    bool destroyedAsAsked = false;

    Status queryTreeAfterTheHostDestroyedTheWindow (::Display* display, ::Window window, ::Window* root, ::Window* parent, ::Window** children, unsigned int* count)
    {
        // Fires once: clearing windowToDestroy stops later queries from destroying anything.
        if (window == windowToDestroy && display == juceDisplay() && destroyingHost != nullptr)
        {
            // The host's child goes just before JUCE's query about `window` reaches the server.
            destroyingHost->destroyOwnChild();
            windowToDestroy = 0;
            destroyedAsAsked = true;
        }
        return realQueryTree (display, window, root, parent, children, count);
    }
} // namespace

void installHostsXErrorHandler() { XSetErrorHandler (hostsHandler); }

bool hostsXErrorHandlerIsInstalled() { return currentHandler() == hostsHandler; }

ExpectedHostErrors::ExpectedHostErrors()
{
    // Errors from JUCE's earlier requests are handled before the counters reset, so they don't
    // count in this scope.
    syncJucesConnection();
    hostErrorsOfJuce = 0;
    hostErrorsOfOthers = 0;
    // A count rather than a flag, so nested scopes keep errors expected until the outermost one
    // ends.
    ++expectedScopes;
}

ExpectedHostErrors::~ExpectedHostErrors()
{
    // Errors from JUCE's requests made in the scope arrive while they are still expected.
    syncJucesConnection();
    --expectedScopes;
}

int ExpectedHostErrors::ofJucesConnection() const
{
    // Brings any pending error of JUCE's connection in before reading the count.
    syncJucesConnection();
    return hostErrorsOfJuce;
}

// The host's failing requests sync themselves, so no sync is needed here.
int ExpectedHostErrors::ofOtherConnections() const { return hostErrorsOfOthers; }

LaterXErrorHandler::LaterXErrorHandler()
{
    laterErrors = 0;
    beforeLater = XSetErrorHandler (laterHandler);
}

LaterXErrorHandler::~LaterXErrorHandler()
{
    // If another handler was installed over this one, it is put back as the top. The slot that
    // pointed here now holds the earlier handler.
    auto* top = XSetErrorHandler (beforeLater);
    if (top != laterHandler)
        XSetErrorHandler (top);
}

bool LaterXErrorHandler::isInstalled() const { return currentHandler() == laterHandler; }

int LaterXErrorHandler::errors() const { return laterErrors; }

HostDestroysAWindowAsJuceAsksOfIt::HostDestroysAWindowAsJuceAsksOfIt (HostWindow& host, std::uintptr_t window)
{
    destroyingHost = &host;
    windowToDestroy = window;
    destroyedAsAsked = false;
    // JUCE makes its requests through its own table of Xlib's functions.
    auto* x11 = juce::X11Symbols::getInstance();
    realQueryTree = x11->xQueryTree;
    // JUCE calls Xlib through this table of pointers, so swapping the entry diverts only JUCE's
    // queries; the destructor restores the real one.
    x11->xQueryTree = queryTreeAfterTheHostDestroyedTheWindow;
}

HostDestroysAWindowAsJuceAsksOfIt::~HostDestroysAWindowAsJuceAsksOfIt()
{
    juce::X11Symbols::getInstance()->xQueryTree = realQueryTree;
    destroyingHost = nullptr;
    windowToDestroy = 0;
}

bool HostDestroysAWindowAsJuceAsksOfIt::happened() const { return destroyedAsAsked; }

HostWindow::~HostWindow()
{
    if (display == nullptr)
        return;
    auto* d = static_cast<::Display*> (display);
    // Zero after destroyWindow. Closing the connection frees the server resources it still owns,
    // the child included.
    if (window != 0)
        XDestroyWindow (d, window);
    XCloseDisplay (d);
}
} // namespace pelmortest
