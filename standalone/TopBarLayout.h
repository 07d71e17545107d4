// What the program's top bar shows and where: pure, so that a table test can
// check them without a display.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace pelmor::standalone
{
inline constexpr int topBarHeight = 44;

struct TopBarStatus
{
    juce::String text;
    juce::Colour dotColour;
};

// The status line: the input's state for a processor with inputs, else the MIDI
// output that carries the gate notes (empty name: none). Any thread; pure.
TopBarStatus topBarStatus (bool hasInputs, bool inputMuted, const juce::String& midiPortName);

struct TopBarLayout
{
    juce::Rectangle<int> audioSettingsButton;
    juce::Rectangle<int> optionsButton;
    juce::Rectangle<int> statusDot;
    juce::Rectangle<int> statusText;
};

// The bar's children in a bar of the given size. Any thread; pure.
TopBarLayout topBarLayout (int width, int height);

struct ContentLayout
{
    juce::Rectangle<int> topBar;
    juce::Rectangle<int> editor;
};

// The window content: the bar on top, the editor below it; a content shorter
// than the bar gives it all to the bar. Any thread; pure.
ContentLayout contentLayout (int width, int height);
} // namespace pelmor::standalone
