/*
 * Drives DnaButton, UndoButton and HelpButton with synthetic mouse events and paints them into
 * pictures. The checks cover which callback a press fires, the outline a flash value gives, and
 * the face and icon colours of each state. MutateRig holds one 132 x 46 DnaButton that counts its
 * onClick and onMenu calls. Its press sends a down and an up at one point and notes between them
 * whether the button showed itself pressed. The snapshot test writes PNGs for a person to compare
 * and fails only if a file cannot be written.
 */
#include "Buttons.h"
#include "EditorTestKit.h"
#include "VessaroLookAndFeel.h"

using editortest::countPixels;
using editortest::mouseAt;
using editortest::near;
using editortest::picture;

namespace
{
// One DnaButton wired to two counters, so a case can tell a click from a menu request and from
// nothing at all.
struct MutateRig
{
    MutateRig()
    {
        // The arrow-zone cases are measured from this 132 px width; changing it moves every x they
        // use.
        button.setSize (132, 46);
        button.setVisible (true);
        button.onClick = [this]
        { ++clicks; };
        button.onMenu = [this]
        { ++menus; };
    }

    // y 23 is the vertical middle of the 46 px button, so only x picks the zone; right selects the
    // right mouse button for the down event.
    void press (float x, bool right = false)
    {
        const auto mods = right ? juce::ModifierKeys::rightButtonModifier : juce::ModifierKeys::leftButtonModifier;
        const juce::Point<float> at (x, 23.0f);
        button.mouseDown (mouseAt (button, at, mods));
        // Read while the button is still held, because the state the button takes after the
        // release says nothing about how the press looked.
        pressedLook = button.getState() == juce::Button::buttonDown;
        // The release carries no button modifiers, unlike the down event.
        button.mouseUp (mouseAt (button, at, juce::ModifierKeys()));
    }

    DnaButton button{ "Mutate" };
    int clicks = 0, menus = 0;
    bool pressedLook = false;
};
} // namespace

// With a 132 px width the arrow zone starts at x 107 (132 - 25), and x 106 still belongs to the
// main part; a right-button press opens the menu wherever it lands.
TEST (DnaButton, ArrowZoneAndRightButtonOpenTheMenuWithoutAClick)
{
    const struct
    {
        const char* name;
        float x;
        bool right;
        int clicks, menus;
    } cases[] = {
        { "main part", 20.0f, false, 1, 0 },
        { "last pixel before the arrow", 132.0f - 26.0f, false, 1, 0 },
        { "first pixel of the arrow", 132.0f - 25.0f, false, 0, 1 },
        { "arrow", 125.0f, false, 0, 1 },
        { "right button on the main part", 20.0f, true, 0, 1 },
        { "right button on the arrow", 125.0f, true, 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MutateRig rig;
        rig.press (c.x, c.right);
        EXPECT_EQ (rig.clicks, c.clicks);
        EXPECT_EQ (rig.menus, c.menus);
        // Only a press that clicks shows the pressed look; every press that opens the menu must
        // leave the look alone.
        EXPECT_EQ (rig.pressedLook, c.clicks == 1);
    }
}

// With onMenu cleared, a right press and a press on the arrow must not fall back to a click; the
// test also passes only if neither call crashes.
TEST (DnaButton, MenuPressWithoutAHandlerDoesNothing)
{
    MutateRig rig;
    rig.button.onMenu = nullptr;
    rig.press (20.0f, true);
    rig.press (130.0f);
    EXPECT_EQ (rig.clicks, 0);
}

TEST (DnaButton, DraggingAMenuPressLeavesTheLookAlone)
{
    MutateRig rig;
    // Starting from buttonOver lets the check below see whether the right-button drag changed the
    // state at all.
    rig.button.setState (juce::Button::buttonOver);
    rig.button.mouseDown (mouseAt (rig.button, { 20.0f, 23.0f }, juce::ModifierKeys::rightButtonModifier));
    rig.button.mouseDrag (mouseAt (rig.button, { 24.0f, 23.0f }, juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (rig.button.getState(), juce::Button::buttonOver);
    rig.button.mouseUp (mouseAt (rig.button, { 24.0f, 23.0f }, juce::ModifierKeys()));
    EXPECT_EQ (rig.clicks, 0);

    // A normal press after it clicks again.
    rig.press (20.0f);
    // The earlier menu press must leave nothing behind that swallows the next normal click.
    EXPECT_EQ (rig.clicks, 1);
}

// Across these cases the alpha fits about flash x 179, rounded and capped at 255: 0.92 x 179 gives
// 164, 3.0 x 179 caps at 255, and 0.001 rounds to 0.
TEST (DnaButton, FlashOutline)
{
    const struct
    {
        float flash;
        int alpha; // of the outline; 0: none
    } cases[] = { { 0.0f, 0 }, { 0.001f, 0 }, { 0.92f, 164 }, { 1.0f, 179 }, { 3.0f, 255 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.flash);
        DnaButton button ("Mutate");
        button.setSize (132, 46);
        button.flash = c.flash;
        const auto image = picture (132, 46, [&] (juce::Graphics& g)
                                    { button.paintButton (g, false, false); });
        // The outline is expected as amber at the case's alpha over the raised face; tolerance 12
        // absorbs the blending of a 1.5 px stroke at the pixel row 0.
        const auto expected = Palette::raised.overlaidWith (Palette::amber.withAlpha ((juce::uint8)c.alpha));
        // The top edge, halfway along: face under a 1.5 px outline.
        EXPECT_TRUE (near (image.getPixelAt (66, 0), expected, 12)) << image.getPixelAt (66, 0).toDisplayString (true);
    }
}

TEST (Buttons, FacesAndIcons)
{
    // Scans every pixel and keeps the brightest; the visitor returns false because only the scan
    // is wanted, not a count. On an image with no brightness above zero, the result stays a
    // default juce::Colour.
    const auto brightest = [] (const juce::Image& image)
    {
        float best = 0.0f;
        juce::Colour colour;
        countPixels (image, [&] (juce::Colour c)
                     { if (c.getBrightness() > best) { best = c.getBrightness(); colour = c; } return false; });
        return colour;
    };

    const struct
    {
        const char* name;
        int kind; // 0 undo, 1 help
        bool enabled, on, highlighted, down;
        juce::Colour face, icon;
    } cases[] = {
        { "undo disabled", 0, false, false, false, false, Palette::raised, Palette::muted },
        { "undo disabled under the mouse", 0, false, false, true, false, Palette::raised.brighter (0.08f), Palette::muted },
        { "undo pressed", 0, true, false, true, true, Palette::line, Palette::ink },
        { "undo hovered", 0, true, false, true, false, Palette::raised.brighter (0.08f), Palette::ink },
        { "help off", 1, true, false, false, false, Palette::raised, Palette::ink },
        { "help on", 1, true, true, false, false, Palette::amber, Palette::background },
        { "help on, pressed", 1, true, true, true, true, Palette::amber, Palette::background },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        UndoButton undo ("Undo");
        HelpButton help ("Help");
        // The common base lets size, enabled state and toggle state be set once, whichever kind
        // the case names.
        juce::Button& button = c.kind == 0 ? (juce::Button&)undo : (juce::Button&)help;
        button.setSize (40, 46);
        button.setEnabled (c.enabled);
        button.setToggleState (c.on, juce::dontSendNotification);
        const auto image = picture (40, 46, [&] (juce::Graphics& g)
                                    {
                                        if (c.kind == 0)
                                            undo.paintButton (g, c.highlighted, c.down);
                                        else
                                            help.paintButton (g, c.highlighted, c.down); });
        // Pixel (4, 23) sits just inside the left edge at mid-height, clear of the icon, so it
        // shows the face alone.
        EXPECT_TRUE (near (image.getPixelAt (4, 23), c.face)) << image.getPixelAt (4, 23).toDisplayString (true);
        // A lit help button draws its icon darker than the amber face, so the brightest pixel
        // would be the face; instead the test counts pixels near the icon colour, with tolerance
        // 60 for anti-aliased edges.
        if (c.on)
            EXPECT_GT (countPixels (image, [&] (juce::Colour p)
                                    { return near (p, c.icon, 60); }),
                       5)
                << "dark question mark";
        else
            EXPECT_TRUE (near (brightest (image), c.icon, 12)) << brightest (image).toDisplayString (true);
    }
}

// Lays the three buttons out in one 230 px row with 6 px gaps (0, 46 and 92), then writes a plain
// snapshot and one with help on, undo disabled and a 0.92 flash.
TEST (Buttons, Snapshots)
{
    VessaroLookAndFeel lf;
    juce::Component row;
    row.setLookAndFeel (&lf);
    row.setSize (230, 46);
    HelpButton help ("Help");
    UndoButton undo ("Undo");
    DnaButton mutate ("Mutate");
    help.setBounds (0, 0, 40, 46);
    undo.setBounds (46, 0, 40, 46);
    mutate.setBounds (92, 0, 132, 46);
    for (auto* b : std::initializer_list<juce::Component*>{ &help, &undo, &mutate })
        row.addAndMakeVisible (b);
    editortest::writeSnapshot (row, "buttons");

    help.setToggleState (true, juce::dontSendNotification);
    undo.setEnabled (false);
    mutate.flash = 0.92f;
    editortest::writeSnapshot (row, "buttons-lit");
    // Detaches the look and feel from the row before the locals are destroyed.
    row.setLookAndFeel (nullptr);
}
