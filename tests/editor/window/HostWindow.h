// A host's top-level window, as a plug-in host makes one for a plug-in's editor: a plain
// X window on a connection of its own, framed and focused by the window manager. In its
// own file: X11's macros stay out of the tests.
#pragma once

#include <cstdint>

namespace pelmortest
{
class HostWindow
{
public:
    // Message thread: maps a top-level window of this size at this place.
    HostWindow (int x, int y, int width, int height, const char* title);
    ~HostWindow();
    HostWindow (const HostWindow&) = delete;
    HostWindow& operator= (const HostWindow&) = delete;

    // The X window an editor is added to, as a host hands it to the plug-in.
    std::uintptr_t id() const noexcept { return window; }

    // Gives this window the X focus from the host's own connection, as a window manager
    // does when the pointer enters it or a click lands on it.
    void focus();
    // Gives the X focus to a small window of the host's own inside this one, as GTK gives
    // a top-level's focus to a window it keeps in it for the keyboard; once it shows.
    void focusOwnChild();
    // The window that holds the X focus now (0 for none, 1 for the pointer's root).
    std::uintptr_t focusedWindow() const;
    // Shows or hides the window, as a host shows and hides a plug-in's window: unmapped,
    // it and every window inside it are not viewable. Returns once the server has it.
    void setMapped (bool mapped);
    // Destroys the window, and every window inside it, before the editor is taken away, as
    // some hosts close a plug-in's window. Returns once the server has it.
    void destroyWindow();
    // Destroys the small window of focusOwnChild, if there is one. Returns once the server has it.
    void destroyOwnChild();
    // The small window of focusOwnChild (0 before it).
    std::uintptr_t ownChildId() const noexcept { return ownChild; }
    // Sends `embedded`, a window inside this one, XEmbed's focus-out message, as a GTK host
    // does when its plug-in window loses the focus or is closed.
    void sendXEmbedFocusOut (std::uintptr_t embedded);
    // Places `embedded`, a window inside this one, at `x`, `y` in it, as a host lays out the
    // plug-in's window within its own. Returns once the server has it.
    void placeEmbedded (std::uintptr_t embedded, int x, int y);
    // A request on the host's own connection that fails. Returns once the error came back.
    void makeAFailingRequest();

private:
    void* display = nullptr;
    std::uintptr_t window = 0;
    std::uintptr_t ownChild = 0;
};

// The host's own X error handler, as a host's toolkit installs one before any plug-in's editor:
// an error that reaches it ends the process, as GDK's handler and Xlib's default do, after a
// line saying which request failed on which connection. While an ExpectedHostErrors lives, it
// counts the errors instead. Message thread, before the first editor.
void installHostsXErrorHandler();
// Whether the process's X error handler is the host's now.
bool hostsXErrorHandlerIsInstalled();

class ExpectedHostErrors
{
public:
    // Message thread.
    ExpectedHostErrors();
    ~ExpectedHostErrors();
    ExpectedHostErrors (const ExpectedHostErrors&) = delete;
    ExpectedHostErrors& operator= (const ExpectedHostErrors&) = delete;

    // The errors that reached the host's handler since this was made: of JUCE's connection, and
    // of every other (the host's own), each request made until now included.
    int ofJucesConnection() const;
    int ofOtherConnections() const;
};

// A handler another library installs after the editor's, handing every error on to the one
// it replaced, and putting that one back when it goes, if it is still the process's then.
class LaterXErrorHandler
{
public:
    // Message thread.
    LaterXErrorHandler();
    ~LaterXErrorHandler();
    LaterXErrorHandler (const LaterXErrorHandler&) = delete;
    LaterXErrorHandler& operator= (const LaterXErrorHandler&) = delete;

    bool isInstalled() const;
    // The errors it saw, of any connection.
    int errors() const;
};

// While it lives, the first time JUCE asks the X server for the tree above `window`, the
// host destroys that window just before: the race of a host that tears down its windows on a
// connection of its own while JUCE handles an event about them.
class HostDestroysAWindowAsJuceAsksOfIt
{
public:
    // Message thread. `window` is one of `host`'s.
    HostDestroysAWindowAsJuceAsksOfIt (HostWindow& host, std::uintptr_t window);
    ~HostDestroysAWindowAsJuceAsksOfIt();
    HostDestroysAWindowAsJuceAsksOfIt (const HostDestroysAWindowAsJuceAsksOfIt&) = delete;
    HostDestroysAWindowAsJuceAsksOfIt& operator= (const HostDestroysAWindowAsJuceAsksOfIt&) = delete;

    // Whether JUCE asked, and the window was destroyed then.
    bool happened() const;
};

} // namespace pelmortest
