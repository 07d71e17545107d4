/*
 * Draws the editor's three top-row buttons and splits the Mutate button's presses between a click
 * and a request for a menu. Every paintButton starts from the same rounded face, coloured by
 * buttonFaceColour, and then draws its own mark. Mutate draws a two-strand helix with rungs, its
 * text and a down arrow. Undo draws a circular arrow, and Help draws a "?". Mutate's mouseDown
 * uses isMenuPress to choose what a press does. For a menu press it sets menuPress, which makes
 * that press's drag and release skip juce::Button, so no click fires.
 */
#include "Buttons.h"

#include "VessaroLookAndFeel.h"

#include <cmath>

juce::Colour buttonFaceColour (bool highlighted, bool down)
{
    // Checked first, so a pressed button shows line even while highlighted is also true.
    if (down)
        return Palette::line;
    return highlighted ? Palette::raised.brighter (0.08f) : Palette::raised;
}

namespace
{
void fillFace (juce::Graphics& g, juce::Colour colour, float w, float h)
{
    g.setColour (colour);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);
}

void fillTriangle (juce::Graphics& g, juce::Point<float> a, juce::Point<float> b, juce::Point<float> c)
{
    juce::Path p;
    p.addTriangle (a, b, c);
    g.fillPath (p);
}
} // namespace

DnaButton::DnaButton (const juce::String& text)
    : juce::Button (text)
{
}

DnaButton::~DnaButton()
{
    // Nothing the menu handler holds may outlive the button's base.
    onMenu = nullptr;
}

bool DnaButton::isMenuPress (float x, int width, bool rightButton) noexcept
{
    // Example: with width 132 and menuZoneWidth 26, a left press at x above 106 asks for the menu,
    // while x of exactly 106 is still the main part. A right button press asks for the menu at any
    // x.
    return rightButton || x > (float)(width - menuZoneWidth);
}

void DnaButton::mouseDown (const juce::MouseEvent& e)
{
    if (isMenuPress ((float)e.x, getWidth(), e.mods.isRightButtonDown()))
    {
        // mouseUp and mouseDrag read this flag to recognise the rest of a menu press.
        menuPress = true;
        if (onMenu)
            onMenu();
        // Returning without juce::Button::mouseDown keeps the button out of its pressed state, so
        // this press cannot become a click.
        return;
    }
    // Cleared on every ordinary press, so a flag left over from an earlier menu press cannot
    // swallow this press's release.
    menuPress = false;
    juce::Button::mouseDown (e);
}

void DnaButton::mouseUp (const juce::MouseEvent& e)
{
    if (menuPress)
    {
        // The release is not passed on, so a menu press never clicks. Resetting the flag here lets
        // the next press start fresh.
        menuPress = false;
        return;
    }
    juce::Button::mouseUp (e);
}

void DnaButton::mouseDrag (const juce::MouseEvent& e)
{
    // Button::mouseDrag would put a menu press into the pressed look, and the menu
    // takes the release that would end it.
    if (menuPress)
        return;
    juce::Button::mouseDrag (e);
}

void DnaButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    fillFace (g, buttonFaceColour (highlighted, down), w, h);

    // The outline is skipped once flash has faded to about zero. At a flash of 1 its alpha is 0.7.
    if (flash > 0.001f)
    {
        g.setColour (Palette::amber.withAlpha (juce::jlimit (0.0f, 1.0f, flash * 0.7f)));
        // The rectangle is inset by half the 1.5-px stroke, so the outline stays inside the
        // bounds. jmax keeps its size from going negative on a tiny button.
        g.drawRoundedRectangle (0.75f, 0.75f, juce::jmax (w - 1.5f, 0.0f), juce::jmax (h - 1.5f, 0.0f), 8.0f, 1.5f);
    }

    const auto midY = h / 2.0f;
    // The helix is 17 px tall and centred vertically, running from midY - 8.5 to midY + 8.5.
    const auto top = midY - 8.5f;
    const auto helixColour = highlighted ? Palette::ink : Palette::ink.withAlpha ((juce::uint8)0xd9);
    const auto pi = juce::MathConstants<float>::pi;

    juce::Path left, right;
    // Takes 33 points for t from 0 to 1, with the strands at x = 21 ∓ 7·cos(πt). At t = 0 they are
    // at 14 and 28, they cross at x = 21 when t = 0.5, and at t = 1 they have swapped sides.
    for (int i = 0; i <= 32; ++i)
    {
        const auto t = (float)i / 32.0f;
        const auto y = top + 17.0f * t;
        const auto c = std::cos (pi * t);
        if (i == 0)
        {
            left.startNewSubPath (21.0f - 7.0f * c, y);
            right.startNewSubPath (21.0f + 7.0f * c, y);
        }
        else
        {
            left.lineTo (21.0f - 7.0f * c, y);
            right.lineTo (21.0f + 7.0f * c, y);
        }
    }
    const juce::PathStrokeType stroke (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    g.setColour (helixColour);
    g.strokePath (left, stroke);
    g.strokePath (right, stroke);

    // Rungs are drawn at six heights that avoid the crossing. Each spans the gap between the
    // strands less 1.4 px on each side. Example: t = 0.36 gives |cos(0.36π)| ≈ 0.426, so half ≈
    // 1.58 and the rung is drawn. A rung is dropped only when its half-width would be 0.8 px or
    // less.
    for (const auto t : { 0.08f, 0.22f, 0.36f, 0.64f, 0.78f, 0.92f })
    {
        const auto half = std::abs (std::cos (pi * t)) * 7.0f - 1.4f;
        if (half > 0.8f)
            g.fillRoundedRectangle (21.0f - half, top + 17.0f * t - 0.7f, 2.0f * half, 1.4f, 0.7f);
    }

    g.setColour (Palette::ink);
    g.setFont (fontOfHeight (15.0f));
    // The text starts at x 38, right of the helix, and stops 24 px short of the right edge, so it
    // stays clear of the menu arrow.
    g.drawText (getButtonText(), juce::Rectangle<float> (38.0f, 0.0f, juce::jmax (juce::jmax (w - 38.0f, 0.0f) - 24.0f, 0.0f), h),
                juce::Justification::centredLeft, true);

    // The arrow is centred 13 px from the right edge, in the middle of the 26-px zone that
    // isMenuPress tests.
    const auto ax = w - 13.0f;
    g.setColour (Palette::muted);
    fillTriangle (g, { ax - 3.5f, midY - 2.0f }, { ax + 3.5f, midY - 2.0f }, { ax, midY + 2.5f });
}

UndoButton::UndoButton (const juce::String& text)
    : juce::Button (text)
{
}

void UndoButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    fillFace (g, buttonFaceColour (highlighted, down), w, h);

    const auto icon = isEnabled() ? Palette::ink : Palette::muted;
    const auto pi = juce::MathConstants<float>::pi;
    const auto cx = w / 2.0f;
    const auto cy = h / 2.0f;
    const auto radius = 6.5f;
    const auto startAngle = 0.15f * pi;

    juce::Path arc;
    // JUCE measures arc angles clockwise from 12 o'clock. This arc therefore runs from 0.15π round
    // to 1.75π and leaves a gap near the top.
    arc.addCentredArc (cx, cy, radius, radius, 0.0f, startAngle, 1.75f * pi, true);
    g.setColour (icon);
    g.strokePath (arc, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Finds the arc's starting point under the same clockwise-from-12 convention (x from sin, y
    // upward from -cos). The arrowhead triangle is then placed relative to that point.
    const juce::Point<float> p (cx + radius * std::sin (startAngle), cy - radius * std::cos (startAngle));
    fillTriangle (g, { p.x - 4.0f, p.y - 1.0f }, { p.x + 1.5f, p.y - 4.5f }, { p.x + 1.5f, p.y + 2.5f });
}

HelpButton::HelpButton (const juce::String& text)
    : juce::Button (text)
{
}

void HelpButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto w = (float)getWidth();
    const auto h = (float)getHeight();
    const bool on = getToggleState();
    // While the toggle is on, the face is amber whatever the hover or press state. The "?" then
    // switches to the background colour so it still reads against the amber.
    fillFace (g, on ? Palette::amber : buttonFaceColour (highlighted, down), w, h);

    g.setColour (on ? Palette::background : Palette::ink);
    g.setFont (fontOfHeight (15.0f));
    g.drawText ("?", juce::Rectangle<float> (0.0f, 0.0f, w, h), juce::Justification::centred, true);
}
