#include "HostWindow.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace pelmortest
{
HostWindow::HostWindow (int x, int y, int width, int height, const char* title)
{
    auto* x11 = juce::X11Symbols::getInstance();
    auto* d = x11->xOpenDisplay (nullptr);
    if (d == nullptr)
        return;
    display = d;

    const auto root = x11->xDefaultRootWindow (d);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = 0;
    window = x11->xCreateWindow (d, root, x, y, (unsigned int)width, (unsigned int)height, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWBackPixel, &attributes);
    XTextProperty name{};
    auto* text = const_cast<char*> (title);
    if (x11->xStringListToTextProperty (&text, 1, &name) != 0)
    {
        x11->xSetWMName (d, window, &name);
        x11->xFree (name.value);
    }
    x11->xMapRaised (d, window);
    x11->xSync (d, False);
}

void HostWindow::focus()
{
    if (display == nullptr)
        return;
    auto* x11 = juce::X11Symbols::getInstance();
    auto* d = static_cast<::Display*> (display);
    x11->xSetInputFocus (d, window, RevertToPointerRoot, CurrentTime);
    x11->xSync (d, False);
}

void HostWindow::focusOwnChild()
{
    if (display == nullptr || window == 0)
        return;
    auto* x11 = juce::X11Symbols::getInstance();
    auto* d = static_cast<::Display*> (display);
    if (ownChild == 0)
    {
        XSetWindowAttributes attributes{};
        ownChild = x11->xCreateWindow (d, window, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, &attributes);
        x11->xMapWindow (d, ownChild);
    }
    x11->xSetInputFocus (d, ownChild, RevertToParent, CurrentTime);
    x11->xSync (d, False);
}

std::uintptr_t HostWindow::focusedWindow() const
{
    if (display == nullptr)
        return 0;
    ::Window focused = 0;
    int revert = 0;
    juce::X11Symbols::getInstance()->xGetInputFocus (static_cast<::Display*> (display), &focused, &revert);
    return focused;
}

void HostWindow::setMapped (bool mapped)
{
    if (display == nullptr)
        return;
    auto* x11 = juce::X11Symbols::getInstance();
    auto* d = static_cast<::Display*> (display);
    if (mapped)
        x11->xMapRaised (d, window);
    else
        x11->xUnmapWindow (d, window);
    x11->xSync (d, False);
}

void HostWindow::destroyWindow()
{
    if (display == nullptr || window == 0)
        return;
    auto* x11 = juce::X11Symbols::getInstance();
    auto* d = static_cast<::Display*> (display);
    x11->xDestroyWindow (d, window);
    x11->xSync (d, False);
    window = 0;
    ownChild = 0;
}

namespace
{
    int xErrorsCounted = 0;

    int countXError (::Display*, XErrorEvent*)
    {
        ++xErrorsCounted;
        return 0;
    }

    ::Display* juceDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    }
} // namespace

XErrorCount::XErrorCount()
{
    if (auto* d = juceDisplay())
        juce::X11Symbols::getInstance()->xSync (d, False);
    xErrorsCounted = 0;
    previousHandler = (void*)juce::X11Symbols::getInstance()->xSetErrorHandler (countXError);
}

XErrorCount::~XErrorCount()
{
    if (auto* d = juceDisplay())
        juce::X11Symbols::getInstance()->xSync (d, False);
    juce::X11Symbols::getInstance()->xSetErrorHandler ((XErrorHandler)previousHandler);
}

int XErrorCount::errors() const
{
    if (auto* d = juceDisplay())
        juce::X11Symbols::getInstance()->xSync (d, False);
    return xErrorsCounted;
}

HostWindow::~HostWindow()
{
    if (display == nullptr)
        return;
    auto* x11 = juce::X11Symbols::getInstance();
    auto* d = static_cast<::Display*> (display);
    if (window != 0)
        x11->xDestroyWindow (d, window);
    x11->xCloseDisplay (d);
}
} // namespace pelmortest
