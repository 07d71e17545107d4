/*
 * Checks VessaroLookAndFeel and Palette. It covers the colours set for JUCE colour ids, the accent
 * gradient, the one embedded typeface all instances share, the fonts each control gets and the
 * sizes of popup items. It also checks the drawing of knobs, toggles, bar sliders, buttons, text
 * editors, combo boxes and menus. Most tests call a drawing method straight into a picture from
 * EditorTestKit and sample a few pixels or count matching ones. Components are never shown. The
 * few that attach the look and feel to a component detach it before returning. Two snapshot tests
 * lay controls out at editor sizes and write PNGs for a person to compare.
 */
#include "EditorTestKit.h"
#include "VessaroLookAndFeel.h"

using editortest::countPixels;
using editortest::near;
using editortest::picture;

TEST (LookAndFeel, SetsItsColourIds)
{
    VessaroLookAndFeel lf;
    // Ids expected to be fully transparent, so JUCE draws nothing for them.
    const auto clear = juce::Colours::transparentBlack;
    // One selection colour, violet at 0.35 alpha, serves the text editor highlight and the menu
    // highlight alike.
    const auto selection = Palette::violet.withAlpha (0.35f);
    const struct
    {
        const char* name;
        int id;
        juce::Colour expected;
    } cases[] = {
        { "window background", juce::ResizableWindow::backgroundColourId, Palette::background },
        { "label text", juce::Label::textColourId, Palette::ink },
        { "text editor background", juce::TextEditor::backgroundColourId, Palette::panel },
        { "text editor text", juce::TextEditor::textColourId, Palette::ink },
        { "text editor highlight", juce::TextEditor::highlightColourId, selection },
        { "text editor focused outline", juce::TextEditor::focusedOutlineColourId, clear },
        { "text editor shadow", juce::TextEditor::shadowColourId, clear },
        { "text editor outline", juce::TextEditor::outlineColourId, Palette::amber },
        { "combo background", juce::ComboBox::backgroundColourId, Palette::raised },
        { "combo text", juce::ComboBox::textColourId, Palette::ink },
        { "combo arrow", juce::ComboBox::arrowColourId, Palette::muted },
        { "combo outline", juce::ComboBox::outlineColourId, clear },
        { "menu background", juce::PopupMenu::backgroundColourId, Palette::raised.withAlpha (0.995f) },
        { "menu text", juce::PopupMenu::textColourId, Palette::ink },
        { "menu highlight", juce::PopupMenu::highlightedBackgroundColourId, selection },
        { "menu highlighted text", juce::PopupMenu::highlightedTextColourId, Palette::ink },
        { "button", juce::TextButton::buttonColourId, Palette::raised },
        { "button text off", juce::TextButton::textColourOffId, Palette::ink },
        { "button text on", juce::TextButton::textColourOnId, Palette::ink },
        { "toggle text", juce::ToggleButton::textColourId, Palette::ink },
        { "slider text", juce::Slider::textBoxTextColourId, Palette::ink },
        { "slider text outline", juce::Slider::textBoxOutlineColourId, clear },
        { "slider text background", juce::Slider::textBoxBackgroundColourId, clear },
        // One the look and feel leaves to JUCE's dark scheme.
        { "untouched", juce::Slider::thumbColourId, juce::LookAndFeel_V4().findColour (juce::Slider::thumbColourId) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Colours are compared exactly, alpha included, so the menu background's 0.995 alpha must
        // match to the byte.
        EXPECT_EQ (lf.findColour (c.id), c.expected);
    }
    EXPECT_EQ (Palette::violet.withAlpha (0.35f).getAlpha(), 89); // 0.35 x 255, rounded
}

TEST (LookAndFeel, AccentGradientRunsAmberPinkVioletAcross)
{
    // The second area is 4 px wide and 300 px tall, yet the gradient still runs left to right
    // along the centre line, from (0, 150) to (4, 150).
    for (const auto area : { juce::Rectangle<float> (10, 20, 200, 40), juce::Rectangle<float> (0, 0, 4, 300) })
    {
        const auto gradient = Palette::accentGradient (area);
        EXPECT_FALSE (gradient.isRadial);
        EXPECT_EQ (gradient.point1, juce::Point<float> (area.getX(), area.getCentreY()));
        EXPECT_EQ (gradient.point2, juce::Point<float> (area.getRight(), area.getCentreY()));
        ASSERT_EQ (gradient.getNumColours(), 3);
        EXPECT_EQ (gradient.getColour (0), Palette::amber);
        // Pink sits exactly halfway, between amber at one end and violet at the other.
        EXPECT_DOUBLE_EQ (gradient.getColourPosition (1), 0.5);
        EXPECT_EQ (gradient.getColour (1), Palette::pink);
        EXPECT_EQ (gradient.getColour (2), Palette::violet);
    }
}

// Whatever family, style or size a font asks for, the look and feel must answer with its one
// embedded typeface.
TEST (LookAndFeel, EveryFontComesOutInTheEmbeddedTypeface)
{
    VessaroLookAndFeel lf;
    ASSERT_NE (lf.typeface, nullptr);
    EXPECT_TRUE (lf.typeface->getName().startsWith ("Outfit")) << lf.typeface->getName();

    // The request names a bold italic Courier New, the project's monospacedFont, the default serif
    // and a plain default font, so no request path escapes the embedded face.
    for (const auto& font : { juce::Font (13.0f), juce::Font ("Courier New", 20.0f, juce::Font::bold | juce::Font::italic),
                              monospacedFont (15.0f), juce::Font (juce::Font::getDefaultSerifFontName(), 9.0f, 0) })
    {
        SCOPED_TRACE (font.getTypefaceName());
        EXPECT_EQ (lf.getTypefaceForFont (font), lf.typeface);
    }

    // Every character the editor draws, the middle dot and the ellipsis too.
    const auto glyphs = juce::String ("Pelmor cycle 5 evolves in 3 ? ") + juce::String::charToString (0x00B7)
                        + juce::String::charToString (0x2026);
    juce::Array<int> ids;
    juce::Array<float> offsets;
    lf.typeface->getGlyphPositions (glyphs, ids, offsets);
    // Glyph id 0 is a font's missing-glyph slot, so finding none means every character of the
    // string, including the middle dot and the ellipsis, has its own glyph.
    EXPECT_FALSE (ids.contains (0)) << "a character without a glyph";
}

// Every editor of the process draws with one typeface: a host that builds editor after
// editor keeps no copy of the font per editor built.
TEST (LookAndFeel, EveryLookAndFeelSharesOneTypeface)
{
    // Only the address is kept; after the block's look and feel is gone, the later instances must
    // report the same typeface object.
    juce::Typeface* first = nullptr;
    {
        VessaroLookAndFeel lf;
        first = lf.typeface.get();
        ASSERT_NE (first, nullptr);
    }
    VessaroLookAndFeel second;
    VessaroLookAndFeel third;
    EXPECT_EQ (second.typeface.get(), first); // also after every earlier one has gone
    EXPECT_EQ (third.typeface.get(), first);
}

// A text button's font stays 16 px even when asked for a 99 px button, and the combo box gets 17
// px. A label keeps the 21 px font it was given.
TEST (LookAndFeel, FontsOfTheControls)
{
    VessaroLookAndFeel lf;
    juce::TextButton button;
    juce::ComboBox box;
    juce::Label label;
    label.setFont (juce::Font (21.0f));

    const struct
    {
        const char* name;
        juce::Font font;
        float height;
    } cases[] = {
        { "text button", lf.getTextButtonFont (button, 99), 16.0f },
        { "popup menu", lf.getPopupMenuFont(), 16.0f },
        { "combo box", lf.getComboBoxFont (box), 17.0f },
        { "label: its own font", lf.getLabelFont (label), 21.0f },
        { "makeFont", lf.makeFont (17.0f), 17.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FLOAT_EQ (c.font.getHeight(), c.height);
    }
    // makeFont must build on the shared typeface, not just give the right height.
    EXPECT_EQ (lf.makeFont (17.0f).getTypefacePtr(), lf.typeface);
}

// The proposed standard height never changes the answer. A separator is always 60 x 9, and an item
// is 30 high and 44 px wider than its text, so empty text gives 44 x 30.
TEST (LookAndFeel, PopupItemSizesIgnoreTheProposedHeight)
{
    VessaroLookAndFeel lf;
    // Measured with the 16 px font the popup menu uses and rounded to whole pixels, as the
    // expected widths need.
    const auto textWidth = juce::roundToInt (lf.makeFont (16.0f).getStringWidthFloat ("Surprise me"));
    const struct
    {
        bool separator;
        const char* text;
        int standardHeight, width, height;
    } cases[] = {
        { true, "", 5, 60, 9 },
        { true, "ignored", 50, 60, 9 },
        { false, "Surprise me", 12, textWidth + 44, 30 },
        { false, "Surprise me", 80, textWidth + 44, 30 },
        { false, "", 20, 44, 30 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.text) + " " + juce::String (c.standardHeight));
        int w = 0, h = 0;
        lf.getIdealPopupMenuItemSize (c.text, c.separator, c.standardHeight, w, h);
        EXPECT_EQ (w, c.width);
        EXPECT_EQ (h, c.height);
    }
}

namespace
{
// Picks out amber arc pixels: more than half opaque, red above 200 and blue below 120.
bool amberish (juce::Colour c)
{
    return c.getAlpha() > 128 && c.getRed() > 200 && c.getBlue() < 120;
}
} // namespace

TEST (LookAndFeel, RotaryKnobShowsItsValueArcOnlyAboveTheMinimum)
{
    VessaroLookAndFeel lf;
    juce::Slider slider;
    // The rotary range runs from 1.2 pi to 2.8 pi, a 1.6 pi sweep, with angles measured clockwise
    // from 12 o'clock.
    const auto start = 1.2f * juce::MathConstants<float>::pi;
    const auto end = 2.8f * juce::MathConstants<float>::pi;
    const struct
    {
        float position;
        bool arc;
    } cases[] = { { 0.0f, false }, { 0.001f, false }, { 0.05f, true }, { 0.6f, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        const auto image = picture (80, 80, [&] (juce::Graphics& g)
                                    { lf.drawRotarySlider (g, 0, 0, 80, 80, c.position, start, end, slider); });
        // A position of 0.001 must still draw no amber, while 0.05 must draw some.
        EXPECT_EQ (countPixels (image, amberish) > 0, c.arc);
        // The value dot: ink, on the arc at the value's angle.
        const auto r = 74.0f / 2.0f - 3.5f;
        const auto a = start + c.position * (end - start);
        // x uses sin and y subtracts cos because screen y grows downward. At position 0, a = 1.2
        // pi gives (40 - 19.7, 40 + 27.1), so pixel (20, 67) must be near ink.
        EXPECT_TRUE (near (image.getPixelAt (juce::roundToInt (40.0f + r * std::sin (a)), juce::roundToInt (40.0f - r * std::cos (a))), Palette::ink, 40));
    }
}

// The cases show the choice is case-sensitive: "Drift" and "Drift  vary" draw text and a dot on
// nothing, while "drift  vary" and "MIDI out" draw pills.
TEST (LookAndFeel, DriftTogglesAreTextAndDotOthersArePills)
{
    VessaroLookAndFeel lf;
    const struct
    {
        const char* text;
        bool pill;
    } cases[] = { { "Drift", false }, { "Drift  vary", false }, { "drift  vary", true }, { "MIDI out", true } };
    for (const auto& c : cases)
        for (const bool on : { false, true })
        {
            SCOPED_TRACE (juce::String (c.text) + (on ? " on" : " off"));
            juce::ToggleButton toggle (c.text);
            toggle.setSize (96, 24);
            toggle.setToggleState (on, juce::dontSendNotification);
            const auto image = picture (96, 24, [&] (juce::Graphics& g)
                                        { lf.drawToggleButton (g, toggle, false, false); });
            // Pixel (14, 12) is on a pill's face, amber when on and raised when off; for the
            // text-and-dot style it must stay transparent.
            const auto leftEdge = image.getPixelAt (14, 12);
            if (c.pill)
                EXPECT_TRUE (near (leftEdge, on ? Palette::amber : Palette::raised)) << leftEdge.toDisplayString (true);
            else
            {
                EXPECT_EQ (leftEdge.getAlpha(), 0) << "no background";
                // The dot sits 4 px from the right edge: amber when on, the line colour when off.
                EXPECT_TRUE (near (image.getPixelAt (96 - 4, 12), on ? Palette::amber : Palette::line, 12));
            }
        }
}

// Plain linear styles must leave the picture blank. Both bar styles draw, with the raised face
// when enabled and the panel colour when disabled.
TEST (LookAndFeel, OnlyBarSlidersAreDrawn)
{
    VessaroLookAndFeel lf;
    const struct
    {
        juce::Slider::SliderStyle style;
        bool drawn;
    } cases[] = {
        { juce::Slider::LinearHorizontal, false },
        { juce::Slider::LinearVertical, false },
        { juce::Slider::LinearBar, true },
        { juce::Slider::LinearBarVertical, true },
    };
    for (const auto& c : cases)
        for (const bool enabled : { true, false })
        {
            // The style is traced by its enum number.
            SCOPED_TRACE (juce::String ((int)c.style) + (enabled ? " enabled" : " disabled"));
            juce::Slider slider (c.style, juce::Slider::NoTextBox);
            slider.setEnabled (enabled);
            const auto image = picture (120, 30, [&] (juce::Graphics& g)
                                        { lf.drawLinearSlider (g, 0, 0, 120, 30, 0.5f, 0.0f, 1.0f, c.style, slider); });
            EXPECT_EQ (! editortest::isBlank (image), c.drawn);
            if (c.drawn)
            {
                EXPECT_TRUE (near (image.getPixelAt (4, 15), enabled ? Palette::raised : Palette::panel));
            }
        }
}

TEST (LookAndFeel, TextButtonFaces)
{
    VessaroLookAndFeel lf;
    const auto custom = juce::Colour (0xff336699);
    const struct
    {
        const char* name;
        bool enabled, highlighted, down;
        juce::Colour colour, expected;
    } cases[] = {
        { "plain", true, false, false, Palette::raised, Palette::raised },
        { "hover", true, true, false, Palette::raised, Palette::raised.brighter (0.08f) },
        { "pressed default", true, true, true, Palette::raised, Palette::line },
        { "pressed custom", true, false, true, custom, custom.darker (0.15f) },
        { "hover custom", true, true, false, custom, custom.brighter (0.08f) },
        { "disabled", false, true, true, custom, custom.withAlpha (0.45f) },
        { "disabled default", false, false, false, Palette::raised, Palette::raised.withAlpha (0.45f) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::TextButton button ("Save");
        button.setSize (80, 30);
        button.setEnabled (c.enabled);
        const auto image = picture (80, 30, [&] (juce::Graphics& g)
                                    { lf.drawButtonBackground (g, button, c.colour, c.highlighted, c.down); });
        EXPECT_TRUE (near (image.getPixelAt (40, 15), c.expected)) << image.getPixelAt (40, 15).toDisplayString (true);
    }
}

TEST (LookAndFeel, DisabledButtonTextAtHalfAlpha)
{
    VessaroLookAndFeel lf;
    // The typeface's strokes are thinner than a pixel: compare the strongest pixel of each.
    int strongest[2] = {};
    for (const bool enabled : { true, false })
    {
        juce::TextButton button ("MMMM");
        button.setSize (80, 30);
        button.setEnabled (enabled);
        const auto image = picture (80, 30, [&] (juce::Graphics& g)
                                    { lf.drawButtonText (g, button, false, false); });
        countPixels (image, [&] (juce::Colour c)
                     {
                         strongest[enabled] = juce::jmax (strongest[enabled], (int)c.getAlpha());
                         return false; });
    }
    // The enabled text must show clearly before the ratio means anything; a blank picture would
    // otherwise divide by zero.
    ASSERT_GT (strongest[1], 100);
    // The disabled text's strongest pixel must be half as opaque as the enabled one's, within
    // 0.02.
    EXPECT_NEAR ((float)strongest[0] / (float)strongest[1], 0.5f, 0.02f);
}

TEST (LookAndFeel, TextEditorHasNoOutlineWithoutFocus)
{
    VessaroLookAndFeel lf;
    juce::TextEditor editor;
    editor.setLookAndFeel (&lf);
    editor.setSize (200, 40);
    const auto outline = picture (200, 40, [&] (juce::Graphics& g)
                                  { lf.drawTextEditorOutline (g, 200, 40, editor); });
    // The editor never takes focus here, so the outline call must draw nothing.
    EXPECT_TRUE (editortest::isBlank (outline));
    const auto background = picture (200, 40, [&] (juce::Graphics& g)
                                     { lf.fillTextEditorBackground (g, 200, 40, editor); });
    EXPECT_TRUE (near (background.getPixelAt (100, 20), Palette::panel));
    // The corner pixel stays transparent because the panel fill has rounded corners.
    EXPECT_EQ (background.getPixelAt (0, 0).getAlpha(), 0) << "rounded corners";
    editor.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, ComboBoxAndMenuBackground)
{
    VessaroLookAndFeel lf;
    juce::ComboBox box;
    box.setLookAndFeel (&lf);
    box.setSize (126, 32);
    const auto image = picture (126, 32, [&] (juce::Graphics& g)
                                { lf.drawComboBox (g, 126, 32, false, 0, 0, 0, 0, box); });
    EXPECT_TRUE (near (image.getPixelAt (60, 16), Palette::raised));
    // The arrow is sampled 14 px from the right edge, with tolerance 20 for its anti-aliased
    // stroke.
    EXPECT_TRUE (near (image.getPixelAt (126 - 14, 16), Palette::muted, 20)) << "the arrow";

    juce::Label label;
    lf.positionComboBoxText (box, label);
    // In the 126 x 32 box the text gets a 12 px left inset and 1 px above and below, and ends at
    // 102, leaving 24 px for the arrow.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (12, 1, 90, 30));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 17.0f);

    const auto menu = picture (100, 60, [&] (juce::Graphics& g)
                               { lf.drawPopupMenuBackground (g, 100, 60); });
    EXPECT_TRUE (near (menu.getPixelAt (50, 30), Palette::raised));
    // The top edge shows the outline in the line colour; tolerance 60 allows for its blend with
    // the face.
    EXPECT_TRUE (near (menu.getPixelAt (50, 0), Palette::line, 60)) << "outline";
    box.setLookAndFeel (nullptr);
}

// A menu's window can be see-through only where a compositing manager runs: there its corners
// are cut round, elsewhere the window is opaque and the menu fills it to its square corners.
TEST (LookAndFeel, MenuCornersAreRoundOnlyWhereTheWindowIsSeeThrough)
{
    const struct
    {
        bool seeThroughWindow;
        juce::Colour corner;
    } cases[] = {
        { true, juce::Colours::transparentBlack },
        { false, Palette::line },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seeThroughWindow ? "see-through window" : "opaque window");
        const auto menu = picture (100, 60, [&] (juce::Graphics& g)
                                   { paintMenuBackground (g, 100, 60, c.seeThroughWindow); });
        // All four corners must match: transparent when the window is see-through, the outline
        // colour when it is opaque.
        for (const auto& p : { juce::Point<int> (0, 0), { 99, 0 }, { 0, 59 }, { 99, 59 } })
            EXPECT_TRUE (near (menu.getPixelAt (p.x, p.y), c.corner, 60)) << p.toString() << " " << menu.getPixelAt (p.x, p.y).toString();
        EXPECT_TRUE (near (menu.getPixelAt (50, 30), Palette::raised));
        EXPECT_TRUE (near (menu.getPixelAt (50, 0), Palette::line, 60)) << "outline";
    }
}

TEST (LookAndFeel, SliderTextBox)
{
    VessaroLookAndFeel lf;
    juce::Slider slider;
    // createSliderTextBox hands back a new label that the test owns and deletes.
    std::unique_ptr<juce::Label> label (lf.createSliderTextBox (slider));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 15.0f);
    EXPECT_EQ (label->getJustificationType(), juce::Justification (juce::Justification::centred));
    EXPECT_EQ (label->findColour (juce::Label::textColourId), Palette::ink);
    EXPECT_EQ (label->findColour (juce::Label::backgroundColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (label->findColour (juce::Label::outlineColourId), juce::Colours::transparentBlack);
    // The text box uses the same violet selection as the other text fields.
    EXPECT_EQ (label->findColour (juce::TextEditor::highlightColourId), Palette::violet.withAlpha (0.35f));
}

TEST (LookAndFeel, Snapshot)
{
    // The controls this look and feel draws, at the sizes the editor gives them.
    VessaroLookAndFeel lf;
    juce::Component board;
    board.setLookAndFeel (&lf);
    board.setSize (640, 200);

    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 76, 18);
    // The same rotary range the knob drawing test uses.
    knob.setRotaryParameters (1.2f * juce::MathConstants<float>::pi, 2.8f * juce::MathConstants<float>::pi, true);
    knob.setRange (0.0, 100.0, 0.1);
    knob.setValue (62.0);
    knob.setTextValueSuffix (" %");
    knob.setBounds (10, 10, 67, 87);

    juce::Slider bar (juce::Slider::LinearBar, juce::Slider::NoTextBox);
    bar.setRange (0.0, 1.0);
    bar.setValue (0.25);
    bar.setBounds (90, 60, 120, 30);

    // "Drift  vary" is drawn as text with a dot, while the other two toggles are pills.
    juce::ToggleButton midiOut ("MIDI out"), bypass ("Bypass"), drift ("Drift  vary");
    midiOut.setBounds (90, 12, 96, 24);
    bypass.setBounds (194, 12, 84, 24);
    bypass.setToggleState (true, juce::dontSendNotification);
    drift.setBounds (290, 15, 84, 18);
    drift.setToggleState (true, juce::dontSendNotification);

    juce::ComboBox box;
    box.addItemList ({ "1 beat", "2 beats", "1 bar", "2 bars", "4 bars" }, 1);
    box.setSelectedId (3, juce::dontSendNotification);
    box.setBounds (390, 10, 126, 32);

    juce::TextButton save ("Save preset");
    save.setBounds (390, 56, 126, 32);

    juce::TextEditor pattern;
    pattern.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 22.0f, juce::Font::plain));
    pattern.setIndents (14, 9);
    pattern.setText ("x ~ x [x x]", false);
    pattern.setBounds (10, 120, 566, 46);

    juce::Label label ({}, "Attack");
    label.setFont (juce::Font (13.0f));
    label.setColour (juce::Label::textColourId, Palette::muted);
    label.setJustificationType (juce::Justification::centred);
    label.setBounds (220, 66, 75, 18);

    for (auto* c : std::initializer_list<juce::Component*>{ &knob, &bar, &midiOut, &bypass, &drift, &box, &save, &pattern, &label })
        board.addAndMakeVisible (c);
    // The background writeSnapshot paints first shows through wherever a control draws nothing.
    editortest::writeSnapshot (board, "look-and-feel");
    board.setLookAndFeel (nullptr);
}
