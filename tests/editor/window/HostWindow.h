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

private:
    void* display = nullptr;
    std::uintptr_t window = 0;
};
} // namespace pelmortest
