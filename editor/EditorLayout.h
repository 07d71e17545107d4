// Where every control of the editor window sits at a given size, and where the
// two logos are drawn in the header. Pure functions of the window's size, so
// they can be checked without a display.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

struct EditorLayout
{
    juce::Rectangle<int> bypassToggle, midiOutToggle;
    juce::Rectangle<int> patternEditor, helpButton, undoButton, dnaButton, presetBox;
    juce::Rectangle<int> errorLabel, view, notationPanel;
    std::array<juce::Rectangle<int>, 8> knobLabels, knobs;
    juce::Rectangle<int> driftVaryToggle;

    // The six rows of the choice block, in this order: Cycle, Source, Tempo
    // (first column), Trigger, Evolve, BPM (second column). The BPM row's box is
    // the tempo field.
    enum ChoiceRow
    {
        cycleRow,
        auditionRow,
        syncRow,
        triggerRow,
        evolveRow,
        bpmRow
    };
    std::array<juce::Rectangle<int>, 6> choiceLabels, choiceBoxes;
};

// Message thread or any: a pure function of the editor's width and height.
EditorLayout layoutEditor (int width, int height);

struct HeaderLogoBoxes
{
    juce::Rectangle<int> band;    // the whole header band
    juce::Rectangle<int> product; // the product logo, or the title text in its place
    juce::Rectangle<int> maker;   // the maker logo, at the right end of what is left
};

// Where paint() draws the logos; without a product drawing the title takes the
// whole band and the maker logo still sits at its right end.
HeaderLogoBoxes layoutHeaderLogos (int width, int height, bool hasProductLogo);
