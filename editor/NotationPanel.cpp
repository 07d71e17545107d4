/*
 * Shows a two-column table of notation rows parsed from JSON, by default the embedded table, and
 * reports clicks through onPick and onClose. rowBounds is the one source of layout: paint draws
 * each row in it and rowAt hit-tests against it, so what is drawn and what is clicked always
 * agree. mouseMove keeps hoverRow and closeHovered, which paint uses for the highlight and for the
 * example line at the bottom. mouseUp chooses between Close, a row, and anything else, which also
 * closes.
 */
#include "NotationPanel.h"

#include "PelmorBinaryData.h"
#include "VessaroLookAndFeel.h"

#include <cmath>

namespace
{
std::vector<NotationPanel::Row> embeddedRows()
{
    // The embedded bytes are read as UTF-8 with their explicit size, so no terminator is needed.
    return NotationPanel::parseRows (juce::String::fromUTF8 (PelmorBinaryData::notation_json,
                                                             PelmorBinaryData::notation_jsonSize));
}
} // namespace

std::vector<NotationPanel::Row> NotationPanel::parseRows (const juce::String& json)
{
    std::vector<Row> result;
    const auto parsed = juce::JSON::parse (json);
    // Text that is not JSON, or has no "rows" array, gives a null array here and so an empty table
    // rather than an error.
    const auto* list = parsed.getProperty ("rows", {}).getArray();
    if (list == nullptr)
        return result;

    result.reserve ((size_t)list->size());
    // A missing field becomes an empty string, and an entry that is not an object becomes a row of
    // three empty strings, so each array entry yields one row.
    for (const auto& item : *list)
        result.push_back ({ item.getProperty ("syntax", "").toString(),
                            item.getProperty ("meaning", "").toString(),
                            item.getProperty ("example", "").toString() });
    return result;
}

float NotationPanel::syntaxFontHeight (float rowHeight) noexcept
{
    // Half the row, but at least 13 and at most 18: a 30 px row gives 15, a 20 px row 13, a 40 px
    // row 18.
    return 13.0f > rowHeight * 0.5f ? 13.0f : juce::jmin (18.0f, rowHeight * 0.5f);
}

float NotationPanel::meaningFontHeight (float rowHeight) noexcept
{
    // Same shape with 0.46 and a cap of 17: a 30 px row gives 13.8, a 40 px row 17.
    return 13.0f > rowHeight * 0.46f ? 13.0f : juce::jmin (17.0f, rowHeight * 0.46f);
}

NotationPanel::NotationPanel()
    : NotationPanel (embeddedRows())
{
}

NotationPanel::NotationPanel (std::vector<Row> r)
    : rows (std::move (r))
{
    // Escape belongs to the editor, which closes the panel.
    setWantsKeyboardFocus (false);
}

NotationPanel::~NotationPanel() = default;

juce::Rectangle<float> NotationPanel::rowBounds (int index) const
{
    const auto n = (int)rows.size();
    // The left column fills first with half the rows, rounded up; jmax keeps perColumn at 1 for an
    // empty table, so the division and modulo below never divide by zero.
    const auto perColumn = juce::jmax ((n + 1) / 2, 1);
    const auto columnWidth = (float)juce::jmax (getWidth() - 28, 0) * 0.5f;
    const auto rowHeight = juce::jlimit (20.0f, 40.0f, (float)(getHeight() - 30 - 34) / (float)perColumn);
    const auto column = index / perColumn;
    const auto line = index % perColumn;
    return { (float)column * columnWidth + 14.0f, (float)line * rowHeight + 34.0f, columnWidth - 12.0f, rowHeight };
}

juce::Rectangle<float> NotationPanel::closeBounds() const
{
    // 68 by 22 at the top right, 14 px in from the edge; the hint text in paint stops 84 px short
    // of the same edge to stay clear of it.
    return { (float)getWidth() - 82.0f, 8.0f, 68.0f, 22.0f };
}

int NotationPanel::rowAt (juce::Point<int> position) const
{
    const auto p = position.toFloat();
    for (int i = 0; i < (int)rows.size(); ++i)
        if (rowBounds (i).contains (p))
            return i;
    return -1;
}

void NotationPanel::paint (juce::Graphics& g)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 10.0f);

    g.setColour (Palette::muted);
    g.setFont (fontOfHeight (12.0f));
    const auto innerW = juce::jmax (w - 28.0f, 0.0f);
    const auto innerH = juce::jmax (h - 16.0f, 0.0f);
    g.drawText ("PATTERN NOTATION", juce::Rectangle<float> (14.0f, 8.0f, innerW, innerH), juce::Justification::topLeft, true);
    g.drawText ("hover for an example, click to load it",
                juce::Rectangle<float> (14.0f, 8.0f, juce::jmax (innerW - 84.0f, 0.0f), innerH),
                juce::Justification::topRight, true);

    const auto close = closeBounds();
    g.setColour (closeHovered ? Palette::raised.brighter (0.16f) : Palette::raised);
    g.fillRoundedRectangle (close, 6.0f);
    g.setColour (closeHovered ? Palette::ink : Palette::ink.withAlpha (0.85f));
    g.drawText ("Close", close, juce::Justification::centred, true);

    for (int i = 0; i < (int)rows.size(); ++i)
    {
        const auto r = rowBounds (i);
        const bool hovered = i == hoverRow;

        if (hovered)
        {
            g.setColour (Palette::line.withAlpha (0.6f));
            g.fillRoundedRectangle (r.getX() - 6.0f, r.getY(), juce::jmax (r.getWidth() + 12.0f, 0.0f),
                                    juce::jmax (r.getHeight(), 0.0f), 4.0f);
        }

        const auto rowH = r.getHeight();
        g.setColour (Palette::amber);
        g.setFont (monospacedFont (syntaxFontHeight (rowH)));
        g.drawText (rows[(size_t)i].syntax, juce::Rectangle<float> (r.getX(), r.getY(), 110.0f, rowH),
                    juce::Justification::centredLeft, true);

        g.setColour (hovered ? Palette::ink : Palette::ink.withAlpha (0.85f));
        g.setFont (fontOfHeight (meaningFontHeight (rowH)));
        g.drawText (rows[(size_t)i].meaning,
                    juce::Rectangle<float> (r.getX() + 110.0f, r.getY(), juce::jmax (r.getWidth() - 110.0f, 0.0f), rowH),
                    juce::Justification::centredLeft, true);
    }

    if (hoverRow >= 0 && hoverRow < (int)rows.size())
    {
        g.setColour (Palette::ink);
        g.setFont (monospacedFont (15.0f));
        // Drawn in the 30 px strip that rowBounds leaves free below the rows.
        g.drawText (rows[(size_t)hoverRow].example, juce::Rectangle<float> (14.0f, h - 26.0f, w - 28.0f, 18.0f),
                    juce::Justification::centredLeft, true);
    }
}

void NotationPanel::mouseMove (const juce::MouseEvent& e)
{
    const auto row = rowAt (e.getPosition());
    const bool overClose = closeBounds().contains (e.position);
    // Repaints only when the hovered row or the Close hover changes, not on every move inside a
    // row.
    if (hoverRow == row && closeHovered == overClose)
        return;
    hoverRow = row;
    closeHovered = overClose;
    repaint();
}

void NotationPanel::mouseExit (const juce::MouseEvent&)
{
    // Leaving the panel clears both hovers, so no row stays lit and the example line goes away.
    hoverRow = -1;
    closeHovered = false;
    repaint();
}

void NotationPanel::mouseUp (const juce::MouseEvent& e)
{
    if (closeBounds().contains (e.position))
    {
        if (onClose)
            onClose();
        return;
    }

    const auto row = rowAt (e.getPosition());
    if (row >= 0)
    {
        if (onPick)
            onPick (rows[(size_t)row].example);
        return;
    }

    // Neither Close nor a row, so a click on the title, a gap or the margin closes the panel as
    // well.
    if (onClose)
        onClose();
}
