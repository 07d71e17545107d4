/*
 * Computes the top bar's status text and dot colour, the rectangles of its buttons, dot and text,
 * and the split of the window content into bar and editor, all from plain values.
 */
#include "TopBarLayout.h"

#include "VessaroLookAndFeel.h"

namespace pelmor::standalone
{
TopBarStatus topBarStatus (bool hasInputs, bool inputMuted, const juce::String& midiPortName)
{
    if (hasInputs)
    {
        if (inputMuted)
            return { "Input muted to avoid feedback; unmute under Options.", Palette::amber };

        return { "Input live", Palette::violet };
    }

    if (midiPortName.isEmpty())
        return { "MIDI out: no port.  The built-in synth still sounds.", Palette::muted };

    return { "MIDI out: " + midiPortName + ".  Point a synth at it, or use the built-in one.", Palette::violet };
}

TopBarLayout topBarLayout (int width, int height)
{
    TopBarLayout layout;

    // Insets 22 at each side and 8 above and below, never negative: a width of 300 and a height of
    // 44 give a 256 by 28 area.
    juce::Rectangle<int> area{ 22, 8, juce::jmax (width - 44, 0), juce::jmax (height - 16, 0) };

    // Buttons are cut from the right in turn, each shrunk to what remains, so a narrow bar leaves
    // them zero wide.
    layout.optionsButton = area.removeFromRight (juce::jmin (84, area.getWidth()));
    area.removeFromRight (juce::jmin (8, area.getWidth()));
    layout.audioSettingsButton = area.removeFromRight (juce::jmin (124, area.getWidth()));

    layout.statusDot = { 22, height / 2 - 3, 6, 6 };
    layout.statusText = { 36, 0, juce::jmax (juce::jmax (width - 44, 0) - 14, 0), juce::jmax (height, 0) };
    return layout;
}

ContentLayout contentLayout (int width, int height)
{
    const auto barHeight = juce::jlimit (0, topBarHeight, height);
    return { { 0, 0, width, barHeight }, { 0, barHeight, width, juce::jmax (height - barHeight, 0) } };
}
} // namespace pelmor::standalone
