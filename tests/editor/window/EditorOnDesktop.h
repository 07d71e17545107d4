// The two ways the editor reaches the screen: in a top-level window of its own, as the
// program shows it, or inside a host's window, as JUCE's VST 3 wrapper shows it. Shared by
// the display tests and the editor's CPU measure.
#pragma once

#include "HostWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace pelmortest
{
// Inside `content` (opaque, brought to the front on a click, wanting no keyboard focus of
// its own) added to the desktop as the child of the host's top-level window. A
// click-to-focus window manager then focuses the host's window at every click into the editor.
inline void showInHost (juce::Component& content, juce::Component& editor, const HostWindow& host)
{
    content.setOpaque (true);
    content.setBroughtToFrontOnMouseClick (true);
    content.addAndMakeVisible (editor);
    content.setBounds (editor.getLocalBounds());
    content.addToDesktop (0, (void*)host.id());
    content.setVisible (true);
}

inline void showInOwnWindow (juce::Component& editor)
{
    editor.setName ("Pelmor");
    editor.setTopLeftPosition (60, 60);
    editor.addToDesktop (juce::ComponentPeer::windowHasTitleBar | juce::ComponentPeer::windowAppearsOnTaskbar);
    editor.setVisible (true);
    editor.toFront (true);
}
} // namespace pelmortest
