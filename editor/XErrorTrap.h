// Keeps the X errors of JUCE's connection from the host while it lives. A host may destroy
// its window, and the editor's with it, before it takes the editor away; an X error of ours
// on a window gone meanwhile would reach the host's handler, which may end the process.
// Errors of requests made before it, and of other connections, still go to the host's
// handler. Does nothing where there is no X11.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class XErrorTrap
{
public:
    // Message thread. One at a time: a trap made while another lives does nothing.
    XErrorTrap();
    ~XErrorTrap();

private:
    void* display = nullptr;

    JUCE_DECLARE_NON_COPYABLE (XErrorTrap)
};
