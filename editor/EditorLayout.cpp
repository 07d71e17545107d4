/*
 * Computes every control's rectangle from the window size by cutting strips off rectangles in a
 * fixed order, so each strip's position depends on the strips cut before it. The header band holds
 * the maker logo at its right end, with the bypass and MIDI-out toggles to its left. Below the
 * header come the row with the buttons and pattern field, then the error line and the view. At the
 * bottom, a 122-px block holds the eight knobs and two columns of choice rows. layoutHeaderLogos
 * cuts the same header band, so the logos line up with the room the toggles leave.
 */
#include "EditorLayout.h"

namespace
{
constexpr int margin = 22;

juce::Rectangle<int> headerBand (int width, int height)
{
    // The band is at most 48 px tall and is inset 22 px at the sides and 10 px at top and bottom,
    // which normally leaves it 28 px high.
    return juce::Rectangle<int> (0, 0, width, juce::jmin (height, 48)).reduced (margin, 10);
}

// The maker logo is 377 wide for 72 high; the header keeps that much room for it.
int makerLogoWidth (int bandHeight) { return juce::roundToInt (bandHeight * 377.0 / 72.0); }
} // namespace

EditorLayout layoutEditor (int width, int height)
{
    EditorLayout l;

    auto band = headerBand (width, height);
    // Example: a 28-px band keeps roundToInt(28 · 377 / 72) = 147 px for the logo, plus an 18-px
    // gap.
    band.removeFromRight (makerLogoWidth (band.getHeight()) + 18);
    l.bypassToggle = band.removeFromRight (84).reduced (0, 2);
    band.removeFromRight (8);
    l.midiOutToggle = band.removeFromRight (96).reduced (0, 2);

    auto area = juce::Rectangle<int> (0, 0, width, height).withTrimmedLeft (margin).withTrimmedRight (margin).withTrimmedTop (margin).withTrimmedBottom (14);
    // The 22-px margin plus these 30 px start the rows at y 52, below the header band.
    area.removeFromTop (30);

    auto top = area.removeFromTop (46);
    l.presetBox = top.removeFromRight (190);
    top.removeFromRight (8);
    l.dnaButton = top.removeFromRight (132);
    top.removeFromRight (6);
    l.undoButton = top.removeFromRight (40);
    top.removeFromRight (6);
    l.helpButton = top.removeFromRight (40);
    l.patternEditor = top.withTrimmedRight (8);

    l.errorLabel = area.removeFromTop (20).withTrimmedLeft (4);
    area.removeFromTop (6);
    // Assigned before the bottom block is cut off, so notationPanel covers both the view and the
    // knob block.
    l.notationPanel = area;

    auto bottom = area.removeFromBottom (122);
    l.view = area.withTrimmedBottom (14);

    auto choices = bottom.removeFromRight (392);
    choices.removeFromLeft (16);
    auto column1 = choices.removeFromLeft (184);
    choices.removeFromLeft (8);
    auto column2 = choices;

    // Each column holds three 36-px rows with 4-px gaps between them. firstRow chooses which three
    // of the six array entries the column fills, following the ChoiceRow order.
    auto placeRows = [&l] (juce::Rectangle<int> column, int firstRow)
    {
        for (int r = firstRow; r < firstRow + 3; ++r)
        {
            auto row = column.removeFromTop (36);
            l.choiceLabels[(size_t)r] = row.removeFromLeft (58);
            l.choiceBoxes[(size_t)r] = row.reduced (0, 2);
            column.removeFromTop (4);
        }
    };
    placeRows (column1, EditorLayout::cycleRow);
    placeRows (column2, EditorLayout::triggerRow);

    // Computed after the choice block was removed, so the eight columns share only the bottom's
    // left part. Any remainder from the division is left unused at the right.
    const int columnWidth = bottom.getWidth() / 8;
    auto labelRow = bottom.removeFromTop (18);
    bottom.removeFromTop (4);
    const auto knobArea = bottom;
    const int knobAreaHeight = knobArea.getHeight();

    for (size_t i = 0; i < 8; ++i)
    {
        const auto column = labelRow.removeFromLeft (columnWidth);
        const int x = column.getX();
        const int w = column.getWidth();
        l.knobLabels[i] = column;

        // The drift toggle, 84 x 18, is centred in the fifth column's label strip.
        if (i == 4)
            l.driftVaryToggle = { x + (w - 84) / 2, labelRow.getY() + (labelRow.getHeight() - 18) / 2, 84, 18 };

        // s is the smaller of the knob area's height less 20 and the column's width less 8. Each
        // knob box is s wide, s + 20 tall and centred in its column.
        const int s = juce::jmin (knobAreaHeight - 20, w - 8);
        l.knobs[i] = { x + (w - s) / 2, knobArea.getY(), s, s + 20 };
    }

    return l;
}

HeaderLogoBoxes layoutHeaderLogos (int width, int height, bool hasProductLogo)
{
    HeaderLogoBoxes boxes;
    boxes.band = headerBand (width, height);
    const int hh = boxes.band.getHeight();

    auto rest = boxes.band;
    // The product logo keeps a 188.4 : 72 proportion, clipped to the band's width. Without a
    // product logo, product is the whole band and rest is left unchanged.
    if (hasProductLogo)
        boxes.product = rest.removeFromLeft (juce::jmin (juce::roundToInt (hh * 188.4 / 72.0), rest.getWidth()));
    else
        boxes.product = rest;

    // The maker box is cut from whatever is left, so on a narrow window it shrinks rather than
    // overlapping the product box.
    boxes.maker = rest.removeFromRight (juce::jmin (makerLogoWidth (hh), rest.getWidth()));
    return boxes;
}
