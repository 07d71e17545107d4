/*
 * Draws the editor's controls in a dark palette with one embedded typeface, overriding the drawing
 * and font hooks of JUCE's LookAndFeel_V4. The typeface is made once per process by a singleton
 * that JUCE deletes at shutdown, and every look and feel shares it. Each drawing asks makeFont for
 * its font, which gives a plain font of the same height when the embedded font failed to load. The
 * constructor sets the palette on JUCE's stock colour ids, so controls drawn by inherited code
 * still match. Menu windows are passed to onMenuWindow as JUCE prepares them.
 */
#include "VessaroLookAndFeel.h"

#include "PelmorBinaryData.h"

#include <cmath>

// The gradient runs straight across the vertical middle of the area, not radially. For an area at
// x 10 and 100 wide, amber sits at x 10, pink at x 60 and violet at x 110, whatever the area's
// height.
juce::ColourGradient Palette::accentGradient (juce::Rectangle<float> area)
{
    const auto midY = area.getY() + area.getHeight() / 2.0f;
    juce::ColourGradient gradient (amber, area.getX(), midY, violet, area.getRight(), midY, false);
    gradient.addColour (0.5, pink);
    return gradient;
}

juce::Font fontOfHeight (float height)
{
    return juce::Font (height);
}

// A null typeface, left by an embedded font that failed to load, still yields a font of the asked
// height, so callers never need to check.
juce::Font fontOfHeight (const juce::Typeface::Ptr& typeface, float height)
{
    if (typeface == nullptr)
        return juce::Font (height);
    return juce::Font (typeface).withHeight (height);
}

juce::Font monospacedFont (float height)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}

namespace
{
// Gives a rectangle at the origin, shrunk by inset on every side, with size clamped at zero so
// tiny areas give an empty one. Insetting by half the stroke width keeps a stroke inside the
// component: 100 by 30 with inset 0.5 gives 0.5, 0.5, 99, 29 for a 1 px line.
juce::Rectangle<float> outlineRect (float width, float height, float inset)
{
    return { inset, inset, juce::jmax (width - 2.0f * inset, 0.0f), juce::jmax (height - 2.0f * inset, 0.0f) };
}

// The embedded typeface, made at the first look and feel and kept until JUCE shuts down:
// a host that builds editor after editor would otherwise keep a copy of the font per editor.
struct EmbeddedTypeface : juce::DeletedAtShutdown
{
    // Builds the typeface from the font bytes compiled into the binary; the look and feel treats a
    // null result as a failed load.
    juce::Typeface::Ptr typeface = juce::Typeface::createSystemTypefaceFor (PelmorBinaryData::OutfitVariable_ttf,
                                                                            (size_t)PelmorBinaryData::OutfitVariable_ttfSize);

    // Clears JUCE's singleton pointer, so a getInstance after the shutdown deletion makes a new
    // instance rather than returning the deleted one.
    ~EmbeddedTypeface() override { clearSingletonInstance(); }

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (EmbeddedTypeface)
};

JUCE_IMPLEMENT_SINGLETON (EmbeddedTypeface)
} // namespace

// Holds a reference-counted pointer to the shared typeface, so every look and feel uses the same
// object.
VessaroLookAndFeel::VessaroLookAndFeel()
    : typeface (EmbeddedTypeface::getInstance()->typeface)
{
    // Fonts that name no typeface then resolve to the embedded one.
    setDefaultSansSerifTypeface (typeface);

    const auto clear = juce::Colours::transparentBlack;
    setColour (juce::ResizableWindow::backgroundColourId, Palette::background);
    setColour (juce::Label::textColourId, Palette::ink);
    setColour (juce::TextEditor::backgroundColourId, Palette::panel);
    setColour (juce::TextEditor::textColourId, Palette::ink);
    setColour (juce::TextEditor::highlightColourId, Palette::violet.withAlpha (0.35f));
    // The focus outline and shadow are hidden because drawTextEditorOutline draws its own amber
    // focus ring.
    setColour (juce::TextEditor::focusedOutlineColourId, clear);
    setColour (juce::TextEditor::shadowColourId, clear);
    setColour (juce::TextEditor::outlineColourId, Palette::amber);
    setColour (juce::ComboBox::backgroundColourId, Palette::raised);
    setColour (juce::ComboBox::textColourId, Palette::ink);
    setColour (juce::ComboBox::arrowColourId, Palette::muted);
    setColour (juce::ComboBox::outlineColourId, clear);
    // An alpha just under one makes the colour count as not opaque, so drawPopupMenuBackground can
    // pick a see-through window with rounded corners while the menu still looks solid.
    setColour (juce::PopupMenu::backgroundColourId, Palette::raised.withAlpha (0.995f));
    setColour (juce::PopupMenu::textColourId, Palette::ink);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Palette::violet.withAlpha (0.35f));
    setColour (juce::PopupMenu::highlightedTextColourId, Palette::ink);
    setColour (juce::TextButton::buttonColourId, Palette::raised);
    setColour (juce::TextButton::textColourOffId, Palette::ink);
    setColour (juce::TextButton::textColourOnId, Palette::ink);
    setColour (juce::ToggleButton::textColourId, Palette::ink);
    setColour (juce::Slider::textBoxTextColourId, Palette::ink);
    setColour (juce::Slider::textBoxOutlineColourId, clear);
    setColour (juce::Slider::textBoxBackgroundColourId, clear);
}

VessaroLookAndFeel::~VessaroLookAndFeel() = default;

juce::Font VessaroLookAndFeel::makeFont (float height) const
{
    return fontOfHeight (typeface, height);
}

juce::Typeface::Ptr VessaroLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Only a font file that failed to load leaves the platform's choice.
    if (typeface == nullptr)
        return LookAndFeel_V4::getTypefaceForFont (font);
    return typeface;
}

void VessaroLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                               bool isHighlighted, bool isDown)
{
    const auto base = backgroundColour;
    // A button coloured anything but the palette's raised colour counts as custom: pressed, it
    // darkens its own colour, while a default button turns to the line colour.
    const bool custom = backgroundColour != Palette::raised;

    auto fill = base;
    // Disabled is checked first, so a disabled button shows neither the pressed nor the
    // highlighted fill.
    if (! button.isEnabled())
        fill = base.withAlpha (0.45f);
    else if (isDown)
        fill = custom ? base.darker (0.15f) : Palette::line;
    else if (isHighlighted)
        fill = base.brighter (0.08f);

    g.setColour (fill);
    g.fillRoundedRectangle (button.getLocalBounds().toFloat(), 8.0f);
}

juce::Font VessaroLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeFont (16.0f);
}

void VessaroLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    if (! button.isEnabled())
        colour = colour.withAlpha (0.5f);

    g.setFont (makeFont (16.0f));
    g.setColour (colour);
    // Trims 8 px from each side, with the width clamped at zero for buttons narrower than 16 px.
    // With one line and a minimum scale of 1.0, text that does not fit is shortened, not squeezed.
    const auto area = button.getLocalBounds().withTrimmedLeft (8).withWidth (juce::jmax (button.getWidth() - 16, 0));
    g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 1, 1.0f);
}

void VessaroLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const bool on = button.getToggleState();

    // The drift toggle sits in a knob's label row, so it is text and a dot, not a pill.
    if (button.getButtonText().startsWith ("Drift"))
    {
        g.setColour (isHighlighted ? Palette::ink : Palette::muted);
        g.setFont (makeFont (13.0f));
        g.drawText (button.getButtonText(), bounds, juce::Justification::centred, true);
        g.setColour (on ? Palette::amber : Palette::line);
        // A 5 px dot, 1.5 px in from the right edge and vertically centred: amber when on, line
        // colour when off. In an 80 px wide button its left edge is at x 73.5.
        g.fillEllipse (bounds.getRight() - 6.5f, bounds.getCentreY() - 2.5f, 5.0f, 5.0f);
        return;
    }

    // A radius of half the height turns both ends into full semicircles.
    const auto corner = bounds.getHeight() / 2.0f;
    g.setColour (on ? Palette::amber : Palette::raised);
    g.fillRoundedRectangle (bounds, corner);

    if (isHighlighted && ! on)
    {
        g.setColour (Palette::line);
        g.drawRoundedRectangle (outlineRect (bounds.getWidth(), bounds.getHeight(), 0.5f), corner, 1.0f);
    }

    g.setColour (on ? Palette::background : Palette::ink);
    g.setFont (makeFont (15.0f));
    g.drawText (button.getButtonText(), bounds, juce::Justification::centred, true);
}

void VessaroLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, 10.0f);
}

void VessaroLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Only a focused editor that can be typed in gets the ring; passing true counts focus held by
    // a child of the editor.
    if (! editor.hasKeyboardFocus (true) || editor.isReadOnly())
        return;

    g.setColour (Palette::amber.withAlpha (0.55f));
    g.drawRoundedRectangle (outlineRect ((float)width, (float)height, 0.75f), 10.0f, 1.5f);
}

void paintMenuBackground (juce::Graphics& g, int width, int height, bool seeThroughWindow)
{
    // A window that cannot be see-through (no compositing manager runs, or JUCE is built
    // without XRender on Linux) would show the white JUCE lays under the menu in corners
    // cut from it.
    const auto corner = seeThroughWindow ? 10.0f : 0.0f;
    g.setColour (Palette::raised);
    g.fillRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, corner);
    g.setColour (Palette::line);
    g.drawRoundedRectangle (outlineRect ((float)width, (float)height, 0.5f), corner, 1.0f);
}

void VessaroLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // JUCE's own rule for making the menu's window opaque.
    const auto seeThrough = ! findColour (juce::PopupMenu::backgroundColourId).isOpaque()
                            && juce::Desktop::canUseSemiTransparentWindows();
    paintMenuBackground (g, width, height, seeThrough);
}

void VessaroLookAndFeel::preparePopupMenuWindow (juce::Component& menuWindow)
{
    // With no callback set, preparing a menu window does nothing.
    if (onMenuWindow)
        onMenuWindow (menuWindow);
}

juce::Font VessaroLookAndFeel::getPopupMenuFont()
{
    return makeFont (16.0f);
}

void VessaroLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                                    int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 60;
        idealHeight = 9;
        return;
    }
    // Text width in the 16 px menu font plus 44 px of padding: text 100 px wide gives an item 144
    // px wide, 30 px tall.
    idealWidth = juce::roundToInt (makeFont (16.0f).getStringWidthFloat (text)) + 44;
    idealHeight = 30;
}

void VessaroLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float)width, (float)height, 8.0f);

    const auto w = (float)width;
    const auto midY = (float)height / 2.0f;
    juce::Path arrow;
    // A downward triangle 8 px wide and 5 px tall, spanning 18 to 10 px from the right edge.
    // positionComboBoxText ends the label 24 px from that edge, so text never runs under it.
    arrow.addTriangle (w - 18.0f, midY - 2.0f, w - 10.0f, midY - 2.0f, w - 14.0f, midY + 3.0f);
    g.setColour (Palette::muted);
    g.fillPath (arrow);
}

juce::Font VessaroLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return makeFont (17.0f);
}

void VessaroLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (12, 1, box.getWidth() - 36, box.getHeight() - 2);
    label.setFont (makeFont (17.0f));
}

void VessaroLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    g.fillAll (label.findColour (juce::Label::backgroundColourId));

    // While the label is being edited its text editor paints the text, so only the background is
    // filled.
    if (label.isBeingEdited())
        return;

    const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
    const auto font = getLabelFont (label);
    g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
    g.setFont (font);

    const auto area = getLabelBorderSize (label).subtractedFrom (label.getLocalBounds());
    // As many lines as whole font heights fit the area, at least one: a 40 px area with a 15 px
    // font allows 2 lines.
    const auto lines = juce::jmax (1, (int)((float)area.getHeight() / font.getHeight()));
    g.drawFittedText (label.getText(), area, label.getJustificationType(), lines, label.getMinimumHorizontalScale());
}

juce::Font VessaroLookAndFeel::getLabelFont (juce::Label& label)
{
    return label.getFont();
}

void VessaroLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float, float, float, juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Only the bar styles are drawn; every other linear style draws nothing here.
    if (style != juce::Slider::LinearBar && style != juce::Slider::LinearBarVertical)
        return;

    const juce::Rectangle<float> area ((float)x, (float)y, (float)width, (float)height);
    const bool enabled = slider.isEnabled();
    g.setColour (enabled ? Palette::raised : Palette::panel);
    g.fillRoundedRectangle (area, 8.0f);

    g.setColour (enabled ? Palette::ink : Palette::muted);
    g.setFont (makeFont (15.0f));
    g.drawText (slider.getTextFromValue (slider.getValue()), area, juce::Justification::centred, true);
}

void VessaroLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                           float sliderPos, float rotaryStartAngle, float rotaryEndAngle, juce::Slider&)
{
    // A 3 px margin on each side; the radius then drops by the 3.5 px stroke width. A 60 by 60 box
    // gives a 54 px area and a radius of 23.5, whose stroke reaches 25.25, inside the area's half
    // width of 27.
    const juce::Rectangle<float> area ((float)x + 3.0f, (float)y + 3.0f,
                                       (float)juce::jmax (width - 6, 0), (float)juce::jmax (height - 6, 0));
    const auto cx = area.getCentreX();
    const auto cy = area.getCentreY();
    const auto r = juce::jmin (area.getWidth(), area.getHeight()) / 2.0f - 3.5f;
    const juce::PathStrokeType stroke (3.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (Palette::line);
    g.strokePath (track, stroke);

    // Interpolates linearly between the two rotary angles: start -2.4, end 2.4 and position 0.25
    // give -1.2 radians.
    const auto angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    // Near the minimum the value arc is left out, so only the track and the dot show.
    if (sliderPos > 0.001f)
    {
        juce::Path value;
        value.addCentredArc (cx, cy, r, r, 0.0f, rotaryStartAngle, angle, true);
        g.setGradientFill (Palette::accentGradient (area));
        g.strokePath (value, stroke);
    }

    g.setColour (Palette::ink);
    // Angles run clockwise from twelve o'clock, as addCentredArc takes them, hence sine for x and
    // minus cosine for y. This centres a 7 px dot on the track at the value's angle.
    g.fillEllipse (cx + r * std::sin (angle) - 3.5f, cy - r * std::cos (angle) - 3.5f, 7.0f, 7.0f);
}

juce::Label* VessaroLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class builds the text box and its behaviour; only its font, justification and
    // colours change here.
    auto* label = LookAndFeel_V4::createSliderTextBox (slider);
    const auto clear = juce::Colours::transparentBlack;
    label->setFont (makeFont (15.0f));
    label->setJustificationType (juce::Justification::centred);
    label->setColour (juce::Label::textColourId, Palette::ink);
    label->setColour (juce::Label::outlineColourId, clear);
    label->setColour (juce::Label::outlineWhenEditingColourId, clear);
    label->setColour (juce::Label::backgroundColourId, clear);
    label->setColour (juce::TextEditor::highlightColourId, Palette::violet.withAlpha (0.35f));
    return label;
}
