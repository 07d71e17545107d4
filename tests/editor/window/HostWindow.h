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
    // a top-level's focus to a window it keeps in it for the keyboard.
    void focusOwnChild();
    // The window that holds the X focus now (0 for none, 1 for the pointer's root).
    std::uintptr_t focusedWindow() const;
    // Shows or hides the window, as a host shows and hides a plug-in's window: unmapped,
    // it and every window inside it are not viewable. Returns once the server has it.
    void setMapped (bool mapped);
    // Destroys the window, and every window inside it, before the editor is taken away, as
    // some hosts close a plug-in's window. Returns once the server has it.
    void destroyWindow();

private:
    void* display = nullptr;
    std::uintptr_t window = 0;
    std::uintptr_t ownChild = 0;
};

// Counts the X errors of JUCE's connection while it lives, in place of whatever handler the
// process had, as a host's handler would see them.
class XErrorCount
{
public:
    // Message thread.
    XErrorCount();
    ~XErrorCount();
    XErrorCount (const XErrorCount&) = delete;
    XErrorCount& operator= (const XErrorCount&) = delete;

    // The errors of every request JUCE's connection made until now.
    int errors() const;

private:
    void* previousHandler = nullptr;
};
} // namespace pelmortest
