// The editor window headless: its controls, Escape, the logos, the refresh
// timer ticked by hand, the two menus and the save dialog's answer.
#include "EditorLayout.h"
#include "EditorTestAccess.h"
#include "EditorTestKit.h"
#include "EditorTexts.h"
#include "PelmorBinaryData.h"
#include "ProcessorHarness.h"

#include <Mutation.h>

#include <gtest/gtest.h>

using namespace pelmortest;

namespace
{
// Each test gets a fresh processor and its editor. The members must stay in this order: the editor
// is made from the processor, and access wraps the editor. Members are destroyed in reverse, so
// the editor goes before the processor it belongs to.
struct Window : ::testing::Test
{
    // The user presets folder is emptied before and after each test. This keeps the preset ids and
    // file counts checked below from depending on what an earlier run saved.
    void SetUp() override { userPresetsFolder().deleteRecursively(); }
    void TearDown() override { userPresetsFolder().deleteRecursively(); }

    // Takes the plain value, such as 130 for a tempo or 1 for a choice's second entry, and passes
    // it to the processor unchanged.
    void set (const char* id, float plainValue) { processor.setParameterValue (id, plainValue); }

    PelmorProcessor processor;
    // createEditor returns the base type, so the pointer is cast to PelmorEditor;
    // BuildsEveryControlWhereTheLayoutPutsIt asserts that the result is not null.
    std::unique_ptr<PelmorEditor> editor{ dynamic_cast<PelmorEditor*> (processor.createEditor()) };
    EditorTestAccess access{ *editor };
};

// Gives a marker text when the component is not a TooltipClient. A wrong control then shows up as
// a readable mismatch in the failure output rather than as a null dereference.
juce::String tooltipOf (juce::Component& c)
{
    auto* client = dynamic_cast<juce::TooltipClient*> (&c);
    return client != nullptr ? client->getTooltip() : juce::String ("(no tooltip client)");
}

// Crops the image to the area, then counts the pixels whose brightness is above 0.5. The logo
// checks use this count to tell drawn marks from the cleared black background.
int brightPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    return editortest::countPixels (image.getClippedImage (area), [] (juce::Colour c)
                                    { return c.getBrightness() > 0.5f; });
}
} // namespace

// Checks the default size and the constrainer's limits. Then, at three sizes, it checks that every
// listed control sits exactly where layoutEditor puts it and is a direct child of the editor.
TEST_F (Window, BuildsEveryControlWhereTheLayoutPutsIt)
{
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 1040);
    EXPECT_EQ (editor->getHeight(), 476);
    ASSERT_NE (editor->getConstrainer(), nullptr);
    EXPECT_EQ (editor->getConstrainer()->getMinimumWidth(), 960);
    EXPECT_EQ (editor->getConstrainer()->getMaximumHeight(), 1000);
    EXPECT_TRUE (editor->isResizable());

    // The sizes are the default, the smallest width the constrainer allows with a matching height,
    // and the tallest height it allows.
    for (auto size : { juce::Point<int> (1040, 476), juce::Point<int> (960, 440), juce::Point<int> (1900, 1000) })
    {
        editor->setSize (size.x, size.y);
        const auto l = layoutEditor (size.x, size.y);
        const struct
        {
            const char* control;
            juce::Component& c;
            juce::Rectangle<int> expected;
        } cases[] = {
            { "pattern", access.patternEditor(), l.patternEditor },
            { "help", access.helpButton(), l.helpButton },
            { "undo", access.undoButton(), l.undoButton },
            { "mutate", access.dnaButton(), l.dnaButton },
            { "presets", access.presetBox(), l.presetBox },
            { "error", access.errorLabel(), l.errorLabel },
            { "view", access.view(), l.view },
            { "panel", access.notationPanel(), l.notationPanel },
            { "bypass", access.bypassToggle(), l.bypassToggle },
            { "midi out", access.midiOutToggle(), l.midiOutToggle },
            { "drift vary", access.driftVaryToggle(), l.driftVaryToggle },
            { "mix knob", access.knobs()[5], l.knobs[5] },
            { "mix label", access.knobLabels()[5], l.knobLabels[5] },
            { "cycle", access.cycleBox(), l.choiceBoxes[EditorLayout::cycleRow] },
            { "source label", access.auditionLabel(), l.choiceLabels[EditorLayout::auditionRow] },
            { "evolve", access.evolveBox(), l.choiceBoxes[EditorLayout::evolveRow] },
            { "tempo field", *access.tempoField(), l.choiceBoxes[EditorLayout::bpmRow] },
        };
        // One trace per control and size, so a failure names both of them, e.g. "mix knob at 960,
        // 440".
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.control) + " at " + size.toString());
            EXPECT_EQ (c.c.getBounds(), c.expected);
            EXPECT_EQ (c.c.getParentComponent(), editor.get());
        }
    }

    // The notation panel starts hidden. The label at index 4 ("Drift" in the list below) still has
    // its text but is not visible.
    EXPECT_FALSE (access.notationPanel().isVisible());
    EXPECT_FALSE (access.knobLabels()[4].isVisible());
    // The help button toggles on each click; the Escape tests below rely on its toggle state to
    // open and close the panel.
    EXPECT_TRUE (access.helpButton().getClickingTogglesState());
    EXPECT_EQ (access.presetBox().getTextWhenNothingSelected(), "Presets");
    EXPECT_EQ (access.patternEditor().getText(), processor.getPatternText());

    // The labels follow the knob indices, so index 5 is "Mix", the same knob and label the layout
    // cases above check.
    const char* labels[] = { "Attack", "Release", "Length", "Swing", "Drift", "Mix", "Stereo", "Filter" };
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ (access.knobLabels()[i].getText(), labels[i]);
    EXPECT_EQ (access.bpmLabel().getText(), "BPM");
    EXPECT_EQ (access.syncLabel().getText(), "Tempo");
    EXPECT_EQ (access.auditionBox().getNumItems(), auditionChoices.size());
}

// Each control must report exactly its own tooltip text. The first knob must report an empty
// tooltip, which also shows it is a TooltipClient, since otherwise tooltipOf would return the
// marker.
TEST_F (Window, EveryTooltipIsSetAndShownByItsOwnWindow)
{
    const struct
    {
        juce::Component& c;
        const char* tooltip;
    } cases[] = {
        { access.helpButton(), "Pattern notation" },
        { access.undoButton(), "Undo the last mutation, evolution or preset" },
        { access.dnaButton(), "Mutate: a musical change. Right-click or use the arrow to choose what kind." },
        { access.knobs()[6], "Offsets the right channel's gate by up to one grid step" },
        { access.knobs()[7], "A low-pass that closes with the gate" },
        { access.triggerBox(), "MIDI note: a note-on restarts the cycle, so the gate locks to what you play" },
        { access.evolveBox(), "Mutate the pattern automatically, exactly on the cycle boundary" },
        { access.midiOutToggle(), "Send the gate as MIDI notes (C3) to drive other plugins" },
        { access.driftVaryToggle(), "Hold: the same groove every cycle. Vary: re-rolled each cycle." },
        { *access.tempoField(), "Drag, type or step. Used when Tempo is Manual, or when no host tempo exists." },
        { access.knobs()[0], "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tooltip);
        EXPECT_EQ (tooltipOf (c.c), c.tooltip);
    }

    // Only direct children are counted: the editor must own exactly one TooltipWindow, so that a
    // tooltip is never shown by two windows.
    int tooltipWindows = 0;
    for (auto* child : editor->getChildren())
        tooltipWindows += dynamic_cast<juce::TooltipWindow*> (child) != nullptr ? 1 : 0;
    EXPECT_EQ (tooltipWindows, 1);
}

// keyPressed consumes only plain Escape, and only when the panel is open. Every other case returns
// false and leaves the panel and the help button as they were.
TEST_F (Window, EscapeClosesOnlyAnOpenPanel)
{
    const auto escape = [] (juce::ModifierKeys mods)
    { return juce::KeyPress (juce::KeyPress::escapeKey, mods, 0); };
    const struct
    {
        const char* name;
        bool panelOpen;
        juce::KeyPress key;
        bool consumed;
    } cases[] = {
        { "Escape, panel open", true, escape ({}), true },
        { "Escape, panel closed", false, escape ({}), false },
        { "Ctrl+Escape", true, escape (juce::ModifierKeys::ctrlModifier), false },
        { "Shift+Escape", true, escape (juce::ModifierKeys::shiftModifier), false },
        { "Alt+Escape", true, escape (juce::ModifierKeys::altModifier), false },
        { "another key", true, juce::KeyPress ('a'), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A synchronous notification makes the button's listener show or hide the panel before the
        // check on the next line.
        access.helpButton().setToggleState (c.panelOpen, juce::sendNotificationSync);
        ASSERT_EQ (access.notationPanel().isVisible(), c.panelOpen);

        // Worked through the cases: with the panel open, plain Escape gives true and closes it, so
        // both later checks expect false; with Ctrl+Escape nothing is consumed and the panel stays
        // open.
        EXPECT_EQ (editor->keyPressed (c.key), c.consumed);
        EXPECT_EQ (access.notationPanel().isVisible(), c.panelOpen && ! c.consumed);
        EXPECT_EQ (access.helpButton().getToggleState(), c.panelOpen && ! c.consumed);
    }

    // The panel's own Close does what Escape does.
    access.helpButton().setToggleState (true, juce::sendNotificationSync);
    // onClose is called directly, as the panel's Close button would call it; the panel and the
    // help button's toggle state must both go off.
    access.notationPanel().onClose();
    EXPECT_FALSE (access.notationPanel().isVisible());
    EXPECT_FALSE (access.helpButton().getToggleState());
}

// The pattern field takes Escape for itself (JUCE's text editor), and still the panel closes.
TEST_F (Window, EscapeInThePatternFieldClosesAnOpenPanel)
{
    // Only plain Escape with the panel open closes it. With a modifier held, or with the panel
    // already closed, nothing changes.
    const struct
    {
        const char* name;
        bool panelOpen;
        juce::ModifierKeys mods;
        bool closes;
    } cases[] = {
        { "Escape, panel open", true, {}, true },
        { "Escape, panel closed", false, {}, false },
        { "Ctrl+Escape", true, juce::ModifierKeys::ctrlModifier, false },
        { "Shift+Escape", true, juce::ModifierKeys::shiftModifier, false },
        { "Alt+Escape", true, juce::ModifierKeys::altModifier, false },
    };
    // The real modifier state is saved here and put back after each case, so the faked modifiers
    // do not leak into later cases or tests.
    const auto heldBefore = juce::ModifierKeys::currentModifiers;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        access.helpButton().setToggleState (c.panelOpen, juce::sendNotificationSync);
        ASSERT_EQ (access.notationPanel().isVisible(), c.panelOpen);

        // What the window's peer records of the keys held, as it does for every key.
        juce::ModifierKeys::currentModifiers = c.mods;
        // The key goes to the text editor itself, not to the editor window, since the field
        // handles Escape before the window sees it.
        access.patternEditor().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, c.mods, 0));
        runMessageLoop (50); // the text editor reports Escape by a message to itself
        juce::ModifierKeys::currentModifiers = heldBefore;

        EXPECT_EQ (access.notationPanel().isVisible(), c.panelOpen && ! c.closes);
        EXPECT_EQ (access.helpButton().getToggleState(), c.panelOpen && ! c.closes);
        // Escape must leave the field's text matching the processor's pattern.
        EXPECT_EQ (access.patternEditor().getText(), processor.getPatternText());
    }
}

// A host may close the window while the user drags the tempo: the gesture the drag began ends.
TEST_F (Window, ClosingDuringATempoDragEndsTheHostGesture)
{
    // Records the parameter index of every gesture begin and end that the processor reports to its
    // listeners; parameter value and processor changes are ignored.
    struct GestureCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { begins.push_back (index); }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ends.push_back (index); }
        std::vector<int> begins, ends;
    } gestures;
    // The listener is removed at the end of the test, before the local counter goes out of scope.
    processor.addListener (&gestures);

    auto& field = *access.tempoField();
    const juce::Point<float> start (40.0f, 16.0f);
    // A press at (40, 16), then ten drags each one pixel further up with the left button held, all
    // measured from the press point; this leaves the tempo at 130.
    field.mouseDown (editortest::mouseAt (field, start));
    for (float dy = 1.0f; dy <= 10.0f; ++dy)
        field.mouseDrag (editortest::mouseAt (field, start.translated (0.0f, -dy), juce::ModifierKeys::leftButtonModifier, start));
    EXPECT_NEAR (processor.parameters.getRawParameterValue (ParamIDs::tempo)->load(), 130.0f, 1e-3);
    // While the drag is still held, exactly one gesture has begun and none has ended.
    ASSERT_EQ (gestures.begins.size(), 1u);
    EXPECT_TRUE (gestures.ends.empty());

    // Destroying the editor mid-drag must end the open gesture: the list of ends must then equal
    // the list of begins, one entry for the same index.
    editor.reset();
    EXPECT_EQ (gestures.ends, gestures.begins);
    EXPECT_EQ (gestures.begins.front(), processor.parameters.getParameter (ParamIDs::tempo)->getParameterIndex());
    processor.removeListener (&gestures);
}

// Loads each mix of valid and broken logo data. It checks which logos the editor keeps and whether
// its painting shows them or falls back to the title.
TEST_F (Window, ALogoThatDoesNotLoadLeavesTheTitleOrNothing)
{
    const auto header = layoutHeaderLogos (1040, 476, true);
    const auto left = header.product;
    const auto right = header.maker;
    // These bytes do not form a drawing, so loading them as either logo must fail.
    const juce::MemoryBlock broken ("\x01\x02 not a drawing", 17);
    const juce::MemoryBlock maker (PelmorBinaryData::lockupdark_svg, (size_t)PelmorBinaryData::lockupdark_svgSize);
    const juce::MemoryBlock product (PelmorBinaryData::pelmorlockupdark_svg, (size_t)PelmorBinaryData::pelmorlockupdark_svgSize);

    // Whether the maker's logo is shown depends on the maker's data alone. A broken product logo
    // is replaced by the title instead.
    const struct
    {
        const char* name;
        const juce::MemoryBlock& maker;
        const juce::MemoryBlock& product;
        bool makerShown;
    } cases[] = {
        { "both logos", maker, product, true },
        { "no product logo", maker, broken, true },
        { "no maker logo", broken, product, false },
        { "neither", broken, broken, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Replaces both logos at once, so each case starts from its own pair and not from the last
        // case's.
        access.loadLogos (c.maker, c.product);
        EXPECT_EQ (access.hasMakerLogo(), c.makerShown);

        // A cleared RGB image is black, so every bright pixel counted below comes from the
        // editor's paint.
        juce::Image image (juce::Image::RGB, editor->getWidth(), editor->getHeight(), true);
        {
            juce::Graphics g (image);
            editor->paint (g);
        }
        // The product's logo, or "Pelmor" in its place, is always at the left.
        EXPECT_GT (brightPixels (image, left), 40);
        // The right area is bright only when the maker's logo loaded; with the maker's data broken
        // it stays dark.
        EXPECT_EQ (brightPixels (image, right) > 40, c.makerShown);
        // When the product logo is missing, the title must have bright pixels in its first 8
        // columns and must leave the top 3 rows dark.
        if (! access.hasProductLogo())
        {
            // The 17 px title: letters no taller than the band, starting at its left edge.
            const auto title = image.getClippedImage (header.band.withWidth (120));
            EXPECT_GT (brightPixels (title, { 0, 0, 8, 28 }), 0);
            EXPECT_EQ (brightPixels (title, { 0, 0, 120, 3 }), 0);
        }
        // A snapshot is written only when both logos loaded, which among these cases is only the
        // first.
        if (c.makerShown && access.hasProductLogo())
            editortest::writeSnapshot (*editor, "editor-window");
    }
}

// After one hand-driven tick, the error label must show the parser's message and the position of
// the error, counted in characters from 1.
TEST_F (Window, TimerShowsParseErrorsWithTheirCharacterPosition)
{
    const struct
    {
        juce::String text;
        int shownPosition; // 0: no error
    } cases[] = {
        { "x(3,8", 6 },
        { "x(3,8)", 0 },
        { ")", 1 },
        { juce::CharPointer_UTF8 ("x // \xc3\xa9\nx("), 8 }, // the second x, counted in characters, not bytes
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        processor.setPatternText (c.text);
        access.tick();
        const auto line = access.errorLabel().getText();
        // A text that parses leaves the line empty, whatever shownPosition says.
        if (processor.parseErrorPosition < 0)
        {
            EXPECT_EQ (line, "");
            continue;
        }
        EXPECT_EQ (access.errorLabel().findColour (juce::Label::textColourId), Palette::error);
        EXPECT_TRUE (line.startsWith (processor.parseErrorMessage + "  (at ")) << line;
        // Cases with a known position check the suffix. A case with 0 whose text still fails is
        // compared with errorLineText's whole line instead.
        if (c.shownPosition > 0)
            EXPECT_TRUE (line.endsWith ("  (at " + juce::String (c.shownPosition) + ")")) << line;
        else
            EXPECT_EQ (line, errorLineText (processor.parseErrorMessage, c.text, processor.parseErrorPosition));
    }
}

// A mutation sets the flash and the shared field text and enables Undo. Undo restores the text. A
// mutation that finds nothing shows a muted notice, which a parse error hides until it is gone.
TEST_F (Window, MutationFlashUndoAndNotice)
{
    processor.setPatternText ("x ~ x [x x]");
    access.tick();
    // With nothing yet to undo, the Undo button starts disabled.
    EXPECT_FALSE (access.undoButton().isEnabled());

    access.mutateWith (vessaro::surpriseMe);
    EXPECT_NE (processor.getPatternText(), "x ~ x [x x]");
    EXPECT_EQ (access.patternEditor().getText(), processor.getPatternText());
    EXPECT_EQ (access.flash(), 1.0f);

    // Thirteen ticks from 1 to 0, and the last 0 reaches the button and the view.
    for (int t = 1; t <= 13; ++t)
    {
        access.tick();
        EXPECT_EQ (access.flash() > 0.0f, t < 13) << t;
        EXPECT_FLOAT_EQ (access.dnaButton().flash, access.flash()) << t;
        EXPECT_FLOAT_EQ (access.view().flash, access.flash()) << t;
    }
    EXPECT_TRUE (access.undoButton().isEnabled());

    // Undo goes back, and with nothing left to undo Undo is off again.
    access.undoButton().triggerClick();
    runMessageLoop (30);
    access.tick();
    EXPECT_EQ (access.patternEditor().getText(), "x ~ x [x x]");
    EXPECT_FALSE (access.undoButton().isEnabled());

    // A kind that finds nothing leaves a grey notice and changes nothing else.
    processor.setPatternText ("~");
    // The undo history's size is noted so the check below can show that a mutation which finds
    // nothing adds no entry.
    const auto history = processor.undoHistory.size();
    access.mutateWith (vessaro::shuffle);
    access.tick();
    EXPECT_EQ (processor.getPatternText(), "~");
    EXPECT_EQ (processor.undoHistory.size(), history);
    EXPECT_EQ (access.errorLabel().getText(), "Shuffle: nothing fits this pattern");
    EXPECT_EQ (access.errorLabel().findColour (juce::Label::textColourId), Palette::muted);

    // A parse error hides it while present; when the notice's time is over the line empties.
    processor.setPatternText ("x(");
    access.tick();
    EXPECT_TRUE (access.errorLabel().getText().contains ("(at "));
    processor.setPatternText ("~");
    access.tick();
    EXPECT_EQ (access.errorLabel().getText(), "Shuffle: nothing fits this pattern");
    access.endNotice();
    access.tick();
    EXPECT_EQ (access.errorLabel().getText(), "");
}

TEST_F (Window, ProcessorChangesReachTheFieldAndClearThePresetBox)
{
    // Preset ids count from 1, so id 3 is factoryPresets()[2]. The synchronous notification loads
    // it before the checks.
    access.presetBox().setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (processor.getPatternText(), factoryPresets()[2].pattern);
    EXPECT_EQ (access.patternEditor().getText(), factoryPresets()[2].pattern);
    EXPECT_EQ (access.presetBox().getSelectedId(), 3);
    access.tick();
    EXPECT_TRUE (access.undoButton().isEnabled()); // the preset replaced the text

    // Undo is a change the processor makes itself: the next tick shows it.
    const auto before = access.patternEditor().getText();
    processor.undo();
    access.tick();
    // The tick must pull in the processor's own change: the field then shows the undone text, and
    // the preset box is cleared to id 0.
    EXPECT_NE (access.patternEditor().getText(), before);
    EXPECT_EQ (access.patternEditor().getText(), processor.getPatternText());
    EXPECT_EQ (access.presetBox().getSelectedId(), 0);

    // Typing commits at once and clears the box.
    access.presetBox().setSelectedId (3, juce::sendNotificationSync);
    // Passing true makes the field send its change message. That message arrives asynchronously,
    // hence the loop that follows.
    access.patternEditor().setText ("x(3,8)", true);
    runMessageLoop (50);
    EXPECT_EQ (processor.getPatternText(), "x(3,8)");
    EXPECT_EQ (access.presetBox().getSelectedId(), 0);

    // An example from the panel loads once and keeps the panel open.
    access.helpButton().setToggleState (true, juce::sendNotificationSync);
    access.presetBox().setSelectedId (3, juce::sendNotificationSync);
    // onPick is called as a click on an example in the panel would call it; the panel must stay
    // visible afterwards.
    access.notationPanel().onPick ("<x [x x]>");
    EXPECT_EQ (processor.getPatternText(), "<x [x x]>");
    EXPECT_EQ (access.patternEditor().getText(), "<x [x x]>");
    EXPECT_EQ (access.presetBox().getSelectedId(), 0);
    EXPECT_TRUE (access.notationPanel().isVisible());
}

// The view's loop length is taken from the pattern only when the pattern object changes, and a new
// editor takes it at its first tick.
TEST_F (Window, LoopLengthIsTakenOncePerPattern)
{
    processor.setPatternText ("<x [x x]>");
    access.tick();
    EXPECT_EQ (access.view().loopCycles, 2);

    // The same pattern object: no new loop length.
    access.view().loopCycles = 99;
    access.tick();
    EXPECT_EQ (access.view().loopCycles, 99);

    processor.setPatternText ("<x [x x] [x x x]>");
    access.tick();
    EXPECT_EQ (access.view().loopCycles, 3);

    // A new editor on the unchanged pattern takes it at its first tick.
    processor.setPatternText ("<x [x x]>");
    editor.reset();
    // The old editor is destroyed before the new one is made; a second access object wraps the new
    // one. Its view reports 1 until its first tick reads 2.
    editor.reset (dynamic_cast<PelmorEditor*> (processor.createEditor()));
    EditorTestAccess second (*editor);
    EXPECT_EQ (second.view().loopCycles, 1);
    second.tick();
    EXPECT_EQ (second.view().loopCycles, 2);
}

// The field dims only when sync is 0 ("Host") and the host supplies a tempo. A dimmed field also
// takes no mouse clicks, for itself or its children; e.g. sync 0 with no host tempo is not dimmed.
TEST_F (Window, TempoFieldDimsWhileTheHostsTempoRules)
{
    const struct
    {
        float sync; // 0: "Host", 1: "Manual"
        bool hostHasTempo;
        bool dimmed;
    } cases[] = { { 0.0f, true, true }, { 0.0f, false, false }, { 1.0f, true, false }, { 1.0f, false, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sync) + (c.hostHasTempo ? " host tempo" : " no host tempo"));
        set (ParamIDs::sync, c.sync);
        processor.bpmFromHost = c.hostHasTempo;
        runMessageLoop (20); // the attachment delivers the choice asynchronously
        access.tick();
        EXPECT_EQ (access.tempoField()->dimmed, c.dimmed);
        bool self = false, children = false;
        access.tempoField()->getInterceptsMouseClicks (self, children);
        EXPECT_EQ (self, ! c.dimmed);
        EXPECT_EQ (children, ! c.dimmed);
    }
}

TEST_F (Window, DriftToggleTextFollowsItsParameter)
{
    // The sequence 1, 0, 1 checks that the text changes in both directions and not only once.
    for (const auto vary : { 1.0f, 0.0f, 1.0f })
    {
        set (ParamIDs::driftVary, vary);
        runMessageLoop (20);
        EXPECT_EQ (access.driftVaryToggle().getButtonText(), vary > 0.5f ? "Drift  vary" : "Drift  hold");
    }
}

// Submenus are categories, and their item ids are gathered in order. Plain top-level items are
// gathered too; separators are skipped. With the user folder emptied in SetUp, no User category is
// expected.
TEST_F (Window, PresetMenuListsTheFactoryAndUserPresets)
{
    auto* root = access.presetBox().getRootMenu();
    std::vector<juce::String> categories;
    std::vector<int> ids;
    for (juce::PopupMenu::MenuItemIterator it (*root); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            categories.push_back (item.text);
            for (juce::PopupMenu::MenuItemIterator sub (*item.subMenu); sub.next();)
                ids.push_back (sub.getItem().itemID);
        }
        else if (! item.isSeparator)
        {
            ids.push_back (item.itemID);
        }
    }
    const std::vector<juce::String> expectedCategories{ "Pulse", "Clave", "Breaks", "Groove", "Evolving", "Dynamics", "Weird" };
    EXPECT_EQ (categories, expectedCategories);
    // 57 ids: the 55 factory ids numbered 1 to 55 in menu order, then the two top-level items 9000
    // and 9001.
    ASSERT_EQ (ids.size(), 57u);
    for (int i = 0; i < 55; ++i)
        EXPECT_EQ (ids[(size_t)i], i + 1);
    EXPECT_EQ (ids[55], 9000);
    EXPECT_EQ (ids[56], 9001);
}

// The cases run in order on shared state. "  Night Drive " is saved trimmed as 5000. Then "Autumn"
// sorts before it, taking 5000 and moving Night Drive to 5001. Saving "Night Drive" again replaces
// its file, so it stays at 5001.
TEST_F (Window, SavingAPresetWritesListsAndSelectsIt)
{
    const struct
    {
        const char* name;
        int result;
        juce::String typed;
        int selected; // 0: nothing saved
    } cases[] = {
        { "Cancel", 0, "Keep", 0 },
        { "blank name", 1, "   ", 0 },
        { "saved, trimmed", 1, "  Night Drive ", 5000 },
        { "a second one sorts first", 1, "Autumn", 5000 },
        { "the same name replaces its file", 1, "Night Drive", 5001 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The selection is cleared without notification, so whatever is selected after the call
        // comes from the save alone.
        access.presetBox().setSelectedId (0, juce::dontSendNotification);
        access.savePresetAnswered (c.result, c.typed);
        EXPECT_EQ (access.presetBox().getSelectedId(), c.selected);
        if (c.selected != 0)
        {
            // The box shows the trimmed name, e.g. "Night Drive" for "  Night Drive ".
            EXPECT_EQ (access.presetBox().getText(), c.typed.trim());
        }
    }

    // Cancel and the blank name save nothing, and the repeated name replaces its file, so five
    // cases leave two presets and two files.
    ASSERT_EQ (processor.userPresets.size(), 2u);
    EXPECT_EQ (processor.userPresets[1].name, "Night Drive");
    EXPECT_EQ (processor.userPresets[1].pattern, processor.getPatternText());
    EXPECT_TRUE (userPresetsFolder().getChildFile ("Night Drive.json").existsAsFile());
    EXPECT_EQ (userPresetsFolder().getNumberOfChildFiles (juce::File::findFiles), 2);

    // The user presets sit in "User" and load like the factory's; the box shows
    // the saved one until the text is edited.
    access.patternEditor().setText ("x x", true);
    runMessageLoop (50);
    EXPECT_EQ (access.presetBox().getSelectedId(), 0);
    access.presetBox().setSelectedId (5001, juce::sendNotificationSync);
    EXPECT_EQ (processor.getPatternText(), processor.userPresets[1].pattern);
    EXPECT_EQ (access.presetBox().getSelectedId(), 5001);
}
