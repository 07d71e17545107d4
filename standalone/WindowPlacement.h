// Where the main window opens: its stored position when a user can still reach
// its title, else nowhere (the caller centres it).
#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace pelmor::standalone
{
// storedX and storedY are the settings file's texts (absent: empty). The window's
// top strip, as wide as the window, must lie on one display's user area for at
// least a grip's width; the arithmetic is done in 64 bits, since the numbers come
// from a file. Any thread; pure.
std::optional<juce::Point<int>> restoredWindowPosition (const juce::String& storedX,
                                                        const juce::String& storedY,
                                                        int windowWidth,
                                                        const juce::Array<juce::Rectangle<int>>& userAreas);

// Keeps the window's position in the settings, where the next start finds it.
// Message thread.
void storeWindowPosition (juce::PropertySet& settings, juce::Point<int> position);
} // namespace pelmor::standalone
