// The editor window on a real X display, used as a person would: xdotool
// clicks and types into it while the message loop runs, `import` takes
// pictures of it into the build folder. Run through scripts/with-display.sh.
#include "DisplayFixture.h"
#include "EditorOnDesktop.h"
#include "EditorTestAccess.h"
#include "HostWindow.h"
#include "ProcessorHarness.h"
#include "ProcessorTestAccess.h"
#include "XlibQueue.h"
#include "x11/GuestXErrorHandlerInternal.h"

#include <Mutation.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace pelmortest;

namespace
{
// The host's X error handler is in place before the first editor, as a host's toolkit's is.
struct HostsXErrorHandler : ::testing::Environment
{
    void SetUp() override { installHostsXErrorHandler(); }
};
[[maybe_unused]] const auto* const hostsXErrorHandler = ::testing::AddGlobalTestEnvironment (new HostsXErrorHandler);

// The focus behaviours, in a window of the editor's own and in a host's.
struct EitherWindow : OnScreen,
                      ::testing::WithParamInterface<bool>
{
    bool inHost() const override { return GetParam(); }
};

// Output level at the middle of each eighth of the second rendered cycle (one beat at 120 bpm).
std::vector<bool> gateOfSecondCycle (Rig& rig)
{
    rig.output.clear();
    rig.render (100); // two cycles of 24,000 samples
    std::vector<bool> open;
    for (int k = 0; k < 8; ++k)
        open.push_back (rig.output[(size_t)(24000 + k * 3000 + 1500)] > 0.5f);
    return open;
}
} // namespace

TEST_P (EitherWindow, TypingAPatternPlaysItAndShowsErrorsUnderTheField)
{
    click (access->patternEditor());
    ASSERT_TRUE (access->patternEditor().hasKeyboardFocus (true));
    keys ({ "ctrl+a" });
    type ("x(3,8");

    ASSERT_TRUE (pumpUntil ([this]
                            { return rig.processor.getPatternText() == "x(3,8"; }));
    ASSERT_TRUE (pumpUntil ([this]
                            { return access->errorLabel().getText().endsWith ("  (at 6)"); }))
        << access->errorLabel().getText();
    // The last good pattern, "x", goes on playing: open the whole cycle.
    EXPECT_EQ (gateOfSecondCycle (rig), std::vector<bool> (8, true));
    screenshot ("editor-window-error");

    type (")");
    ASSERT_TRUE (pumpUntil ([this]
                            { return rig.processor.getPatternText() == "x(3,8)"; }));
    ASSERT_TRUE (pumpUntil ([this]
                            { return access->errorLabel().getText().isEmpty(); }));
    EXPECT_EQ (access->patternEditor().getText(), "x(3,8)");
    EXPECT_EQ (gateOfSecondCycle (rig), (std::vector<bool>{ true, false, false, true, false, false, true, false }));

    // Return does not start a new line, and stays in the field.
    keys ({ "Return" });
    EXPECT_EQ (access->patternEditor().getText(), "x(3,8)");
    runMessageLoop (200); // the view draws the new pattern
    screenshot ("editor-window");

    // Help opens the notation panel over the view and the controls; Escape closes it.
    click (access->helpButton());
    ASSERT_TRUE (access->notationPanel().isVisible());
    runMessageLoop (200);
    screenshot ("editor-window-help");
    keys ({ "Escape" });
    EXPECT_FALSE (access->notationPanel().isVisible());
    EXPECT_FALSE (access->helpButton().getToggleState());

    // With the pattern field holding the keyboard, Escape closes the panel just the same.
    click (access->helpButton());
    ASSERT_TRUE (access->notationPanel().isVisible());
    click (access->patternEditor());
    ASSERT_TRUE (access->patternEditor().hasKeyboardFocus (true));
    ASSERT_TRUE (access->notationPanel().isVisible());
    keys ({ "Escape" });
    ASSERT_TRUE (pumpUntil ([this]
                            { return ! access->notationPanel().isVisible(); }));
    EXPECT_FALSE (access->helpButton().getToggleState());
    EXPECT_EQ (access->patternEditor().getText(), "x(3,8)");
    runMessageLoop (200);
    screenshot ("editor-window-help-closed-from-field");
}

// A click that reached the program while its repaint read the X connection waits in
// Xlib's queue, where JUCE, woken only by a readable connection, does not look. It
// still reaches the window when nothing else comes in after it: the editor's refresh
// stands still here, as when a busy message thread's repaint reads its own paint
// events off the connection before they can wake JUCE.
TEST_F (OnScreen, AClickReadIntoXlibsQueueStillReachesTheWindow)
{
    access->stopRefresh();
    runMessageLoop (300); // the last paints end
    ASSERT_FALSE (access->notationPanel().isVisible());
    auto& help = access->helpButton();
    const auto p = editor->getLocalPoint (&help, help.getLocalBounds().getCentre());

    // The click is sent while the message loop stands still, so it waits on the connection.
    juce::ChildProcess xdotool;
    ASSERT_TRUE (xdotool.start (juce::StringArray{ "xdotool", "mousemove", "--window", window, juce::String (p.x),
                                                   juce::String (p.y), "click", "1" }));
    ASSERT_TRUE (xdotool.waitForProcessToFinish (20000));
    ASSERT_EQ (xdotool.getExitCode(), 0u);
    readXConnectionIntoQueue();
    ASSERT_GT (eventsInXlibQueue(), 0);

    EXPECT_TRUE (pumpUntil ([this]
                            { return access->notationPanel().isVisible(); },
                            1000));
}

// The tempo field's amber outline shows while it holds the keyboard, whether Tab or a click
// brought it there, and goes when the focus moves on.
TEST_P (EitherWindow, TheTempoFieldOutlineFollowsTheFocus)
{
    auto& field = *access->tempoField();
    // Amber over the field's box; its text, arrows and box are all grey.
    const auto outlinePixels = [&] (const juce::String& name)
    {
        runMessageLoop (200);
        screenshot (name);
        const auto image = juce::ImageFileFormat::loadFrom (screenshotFile (name));
        if (! image.isValid())
        {
            ADD_FAILURE() << "no screenshot " << name;
            return -1;
        }
        const auto area = field.getBoundsInParent();
        int amber = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto p = image.getPixelAt (x, y); p.getRed() > 100 && p.getRed() - p.getBlue() > 60)
                    ++amber;
        return amber;
    };
    // A ring around a 126 x 32 box is some 300 pixels.
    constexpr int shown = 150;

    const struct
    {
        const char* name;
        std::function<void()> focus;
    } ways[] = {
        { "tab", [&]
          {
              click (access->patternEditor());
              for (int presses = 0; presses < 60 && ! field.hasKeyboardFocus (true); ++presses)
                  keys ({ "Tab" });
          } },
        { "click", [&]
          { click (field, 1, field.upArrowArea().getCentre().toInt()); } },
    };
    for (const auto& way : ways)
    {
        SCOPED_TRACE (way.name);
        way.focus();
        ASSERT_TRUE (field.hasKeyboardFocus (true));
        EXPECT_EQ (field.getInlineEditor(), nullptr);
        EXPECT_GE (outlinePixels (juce::String ("tempo-field-focus-by-") + way.name), shown);

        click (access->view());
        ASSERT_FALSE (field.hasKeyboardFocus (true));
        EXPECT_EQ (outlinePixels (juce::String ("tempo-field-focus-left-after-") + way.name), 0);
    }
}

TEST_P (EitherWindow, ChangesTheProcessorMakesWaitWhileTheFieldHasFocus)
{
    const auto restored = [this]
    {
        Rig other;
        other.processor.setPatternText ("x ~ ~ x");
        return saveState (other.processor);
    }();

    click (access->patternEditor());
    keys ({ "End" });
    type (" x");
    ASSERT_TRUE (pumpUntil ([this]
                            { return rig.processor.getPatternText() == "x x"; }));

    // A restore while the user types leaves the field alone.
    rig.processor.setStateInformation (restored.getData(), (int)restored.getSize());
    runMessageLoop (200);
    EXPECT_EQ (rig.processor.getPatternText(), "x ~ ~ x");
    EXPECT_EQ (access->patternEditor().getText(), "x x");

    // Leaving the field shows it at the next tick.
    click (access->view());
    EXPECT_FALSE (access->patternEditor().hasKeyboardFocus (true));
    ASSERT_TRUE (pumpUntil ([this]
                            { return access->patternEditor().getText() == "x ~ ~ x"; }));
}

TEST_F (OnScreen, MutationMenuByKeyboard)
{
    rig.processor.setPatternText ("x ~ x ~");
    access->patternEditor().setText ("x ~ x ~", false);
    ProcessorTestAccess::seedRandom (rig.processor, 7);

    // What the third kind, Fill, makes of the same text from the same seed.
    Rig twin;
    twin.processor.setPatternText ("x ~ x ~");
    ProcessorTestAccess::seedRandom (twin.processor, 7);
    ASSERT_TRUE (twin.processor.mutate (vessaro::fill));

    openMenu (access->dnaButton(), 3);
    screenshot ("mutation-menu", 240);
    keys ({ "Down", "Down", "Down", "Return" });

    ASSERT_TRUE (pumpUntil ([&]
                            { return rig.processor.getPatternText() == twin.processor.getPatternText(); }))
        << rig.processor.getPatternText();
    EXPECT_EQ (access->patternEditor().getText(), twin.processor.getPatternText());
    EXPECT_EQ (rig.processor.undoHistory.back(), "x ~ x ~");
    ASSERT_TRUE (pumpUntil ([this]
                            { return access->undoButton().isEnabled(); }));
}

// Openbox on Xvfb runs no compositing manager, so a menu's window cannot be see-through: its
// corners show the menu's own colours, never the white JUCE lays under an opaque menu.
TEST_F (OnScreen, AMenuShowsNoWhiteCornersWithoutACompositingManager)
{
    ASSERT_FALSE (juce::Desktop::canUseSemiTransparentWindows());
    openMenu (access->dnaButton(), 3);
    auto* menu = juce::Component::getCurrentlyModalComponent();
    ASSERT_NE (menu, nullptr);
    const auto area = menu->getScreenBounds();

    const auto file = screenshotFile ("menu-corners");
    file.deleteFile();
    run ({ "import", "-window", "root", "-crop",
           juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY()),
           "+repage", file.getFullPathName() });
    const auto image = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (image.isValid());
    ASSERT_EQ (image.getBounds(), area.withZeroOrigin());
    const auto w = image.getWidth(), h = image.getHeight();
    for (const auto& p : { juce::Point<int> (0, 0), { w - 1, 0 }, { 0, h - 1 }, { w - 1, h - 1 }, { 2, 2 }, { w - 3, h - 3 } })
        EXPECT_LT (image.getPixelAt (p.x, p.y).getBrightness(), 0.3f) << p.toString() << " " << image.getPixelAt (p.x, p.y).toString();
    keys ({ "Escape" });
}

TEST_F (OnScreen, SaveAPresetThroughTheDialogAndFindItInTheMenu)
{
    // The eighth step down passes the seven categories and lands on "Save preset...".
    openMenu (access->presetBox());
    keys ({ "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return" });

    juce::AlertWindow* dialog = nullptr;
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
                                return dialog != nullptr && dialog->isShowing(); }));
    EXPECT_EQ (dialog->getName(), "Save preset");
    runMessageLoop (200);
    auto* nameField = dialog->getTextEditor ("name");
    ASSERT_NE (nameField, nullptr);
    // The name field has the keyboard as soon as the dialog is up.
    ASSERT_TRUE (pumpUntil ([&]
                            { return nameField->hasKeyboardFocus (false); }));
    type ("Night Drive");
    run ({ "import", "-window", "root", screenshotFolder().getChildFile ("save-preset-dialog.png").getFullPathName() });
    keys ({ "Return" });

    ASSERT_TRUE (pumpUntil ([this]
                            { return access->presetBox().getSelectedId() == 5000; }));
    EXPECT_EQ (access->presetBox().getText(), "Night Drive");
    EXPECT_TRUE (userPresetsFolder().getChildFile ("Night Drive.json").existsAsFile());
    ASSERT_EQ (rig.processor.userPresets.size(), 1u);

    // The menu now has "User" after the categories, holding the new preset.
    openMenu (access->presetBox());
    keys ({ "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Right" });
    runMessageLoop (300);
    screenshot ("presets-menu-user", 360, 240);
    keys ({ "Escape", "Escape" });

    bool found = false;
    for (juce::PopupMenu::MenuItemIterator it (*access->presetBox().getRootMenu()); it.next();)
        if (it.getItem().text == "User" && it.getItem().subMenu != nullptr)
            for (juce::PopupMenu::MenuItemIterator sub (*it.getItem().subMenu); sub.next();)
                found = found || (sub.getItem().itemID == 5000 && sub.getItem().text == "Night Drive");
    EXPECT_TRUE (found);

    // Escape on a second dialog saves nothing.
    openMenu (access->presetBox());
    keys ({ "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return" });
    ASSERT_TRUE (pumpUntil ([&]
                            {
                                dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
                                return dialog != nullptr && dialog->isShowing(); }));
    runMessageLoop (200);
    ASSERT_TRUE (pumpUntil ([&]
                            { return dialog->getTextEditor ("name")->hasKeyboardFocus (false); }));
    type ("Other");
    keys ({ "Escape" });
    ASSERT_TRUE (pumpUntil ([]
                            { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    EXPECT_EQ (rig.processor.userPresets.size(), 1u);
    EXPECT_EQ (access->presetBox().getSelectedId(), 0);
}

TEST_F (OnScreen, TooltipsAppearUnderThePointer)
{
    juce::TooltipWindow* tips = nullptr;
    for (auto* child : editor->getChildren())
        if (auto* t = dynamic_cast<juce::TooltipWindow*> (child))
            tips = t;
    ASSERT_NE (tips, nullptr);

    const auto p = editor->getLocalPoint (&access->dnaButton(), access->dnaButton().getLocalBounds().getCentre());
    run ({ "xdotool", "mousemove", "--window", window, juce::String (p.x - 20), juce::String (p.y) });
    runMessageLoop (50);
    run ({ "xdotool", "mousemove", "--window", window, juce::String (p.x), juce::String (p.y) });
    ASSERT_TRUE (pumpUntil ([tips]
                            { return tips->isVisible(); }));
    runMessageLoop (100);
    screenshot ("tooltip", 60);
}

// The host may close the window while a menu or the save dialog is open: the
// menu closes with it and a late answer of the dialog goes nowhere.
TEST_F (OnScreen, ClosingTheWindowWithAMenuOrTheDialogOpen)
{
    const char* cases[] = { "mutation menu", "presets menu", "save dialog" };
    for (const juce::String c : cases)
    {
        SCOPED_TRACE (c);
        if (editor == nullptr)
            SetUp();

        if (c == "mutation menu")
            openMenu (access->dnaButton(), 3);
        else
            openMenu (access->presetBox());
        if (c == "save dialog")
        {
            keys ({ "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return" });
            ASSERT_TRUE (pumpUntil ([]
                                    { return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent()) != nullptr; }));
        }

        access.reset();
        editor.reset();
        runMessageLoop (200);

        auto* modal = juce::Component::getCurrentlyModalComponent();
        if (c == "save dialog")
        {
            auto* dialog = dynamic_cast<juce::AlertWindow*> (modal);
            ASSERT_NE (dialog, nullptr);
            dialog->getTextEditor ("name")->setText ("Late");
            dialog->exitModalState (1); // "Save", with no editor left to answer
            runMessageLoop (100);
            EXPECT_TRUE (rig.processor.userPresets.empty());
            EXPECT_FALSE (userPresetsFolder().getChildFile ("Late.json").exists());
        }
        EXPECT_TRUE (pumpUntil ([]
                                { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
    }
}

INSTANTIATE_TEST_SUITE_P (, EitherWindow, ::testing::Bool(),
                          [] (const ::testing::TestParamInfo<bool>& info)
                          { return info.param ? "InAHost" : "OwnWindow"; });

// In a host, whatever control was clicked before, a click into a text field gives it the
// keyboard: what is typed next reaches the processor, and Return in the pattern field clicks
// nothing. Each case clicks its controls, then the field, and types into it.
TEST_F (InAHost, AClickIntoATextFieldGivesItTheKeyboardWhateverWasClickedBefore)
{
    auto& tempoField = *access->tempoField();
    const auto tempo = [this]
    { return rig.processor.parameters.getRawParameterValue (ParamIDs::tempo)->load(); };
    // The knob's value box: the slider's label, which opens its text editor on a click.
    const auto valueBox = [] (juce::Slider& knob) -> juce::Component&
    {
        for (auto* child : knob.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return *label;
        ADD_FAILURE() << "no value box";
        return knob;
    };
    const auto clickTempoField = [&]
    {
        click (tempoField, 1, tempoField.editorBounds().getCentre());
        ASSERT_TRUE (pumpUntil ([&]
                                { return tempoField.getInlineEditor() != nullptr; }));
    };

    const struct
    {
        const char* name;
        std::function<void()> before;
        bool intoTempoField; // else the pattern field
        const char* typed;
        float tempoAfter; // a tempo typed in the row is applied, by Return or by the click away
    } cases[] = {
        { "Mutate, Undo, Help twice", [&]
          {
              click (access->dnaButton());
              ASSERT_TRUE (pumpUntil ([this]
                                      { return access->undoButton().isEnabled(); }));
              click (access->undoButton());
              click (access->helpButton());
              click (access->helpButton());
          },
          false, "x(3,8)", ParamDefaults::tempo },
        { "a knob's value box", [&]
          { click (valueBox (access->knobs()[0])); },
          false, "x ~ x x", ParamDefaults::tempo },
        { "a combo box, closed with Escape", [&]
          {
              openMenu (access->cycleBox());
              keys ({ "Escape" });
          },
          false, "x x ~ x", ParamDefaults::tempo },
        { "the tempo field, typed into", [&]
          {
              clickTempoField();
              type ("97");
          },
          false, "x ~ ~ x", 97.0f },
        { "the pattern field, typed into", [&]
          {
              click (access->patternEditor());
              keys ({ "End" });
              type (" ~");
          },
          true, "133", 133.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.before();
        if (c.intoTempoField)
        {
            const auto pattern = rig.processor.getPatternText();
            clickTempoField();
            type (c.typed);
            keys ({ "Return" });
            EXPECT_TRUE (pumpUntil ([&]
                                    { return tempo() == c.tempoAfter; }))
                << tempo();
            EXPECT_EQ (rig.processor.getPatternText(), pattern);
        }
        else
        {
            click (access->patternEditor());
            keys ({ "ctrl+a" });
            type (c.typed);
            keys ({ "Return" });
            EXPECT_TRUE (pumpUntil ([&]
                                    { return rig.processor.getPatternText() == c.typed; }))
                << rig.processor.getPatternText();
            // Return clicked nothing: the typed pattern stays.
            runMessageLoop (200);
            EXPECT_EQ (rig.processor.getPatternText(), juce::String (c.typed));
            EXPECT_TRUE (access->patternEditor().hasKeyboardFocus (true));
            screenshot (juce::String ("pattern-typed-after-") + juce::String (c.name).replaceCharacters (" ',", "___"));
            EXPECT_EQ (tempo(), c.tempoAfter);
        }
    }
}

// In a host, a button clicked after the pattern field takes the keyboard: Return presses it.
TEST_F (InAHost, AButtonClickedAfterTheFieldIsUsableFromTheKeyboard)
{
    click (access->patternEditor());
    keys ({ "End" });
    type (" x");
    ASSERT_TRUE (pumpUntil ([this]
                            { return rig.processor.getPatternText() == "x x"; }));

    click (access->helpButton());
    ASSERT_TRUE (access->notationPanel().isVisible());
    keys ({ "Return" });
    EXPECT_TRUE (pumpUntil ([this]
                            { return ! access->notationPanel().isVisible(); }));
    EXPECT_FALSE (access->helpButton().getToggleState());
    EXPECT_EQ (rig.processor.getPatternText(), "x x");
}

// In a host, a menu of the editor hands the keyboard back to the editor as it closes, and so
// does the host's window when it gets the X focus with the pointer over the editor, as a
// focus-follows-mouse window manager gives it. Each case starts with the keyboard in another
// window, as a click there leaves it, and checks what its keys did to the processor.
TEST_F (InAHost, TheKeyboardComesBackToTheEditorAfterItsMenusAndThePointersReturn)
{
    openElsewhere();

    const auto cycle = [this]
    { return (int)rig.processor.parameters.getRawParameterValue (ParamIDs::cycle)->load(); };
    auto& cycleParameter = *rig.processor.parameters.getParameter (ParamIDs::cycle);
    constexpr int defaultCycle = (int)ParamDefaults::cycle;
    const auto keyboardElsewhere = [&]
    {
        clickElsewhere();
        runMessageLoop (100);
        // The editor leaves a keyboard taken elsewhere there.
        EXPECT_EQ (host->focusedWindow(), elsewhere->id());
    };
    const auto fieldMenu = [&]
    { openMenu (access->patternEditor(), 3); };
    // Typing into the field, the pointer onto another window, which gets the keyboard, and
    // back over the field, where `focusHost` gives the host's window the X focus; typing on.
    const auto pointerAwayAndBack = [&] (const std::function<void()>& focusHost)
    {
        click (access->patternEditor());
        keys ({ "End" });
        type (" x");
        ASSERT_TRUE (pumpUntil ([this]
                                { return rig.processor.getPatternText() == "x x"; }));

        // A keyboard the pointer took to another window stays there.
        EXPECT_TRUE (pointerElsewhere());

        const auto p = editor->getLocalPoint (&access->patternEditor(), access->patternEditor().getLocalBounds().getCentre());
        run ({ "xdotool", "mousemove", "--window", window, juce::String (p.x), juce::String (p.y) });
        focusHost();
        runMessageLoop (200);
        type (" ~");
        keys ({ "Return" });
    };

    const struct
    {
        const char* name;
        std::function<void()> act;
        const char* pattern; // what the processor plays after it
        int cycleChoice;
    } cases[] = {
        { "the field's menu, closed by Escape", [&]
          {
              fieldMenu();
              keys ({ "Escape" });
              keys ({ "ctrl+a" });
              type ("x(3,8)");
              keys ({ "Return" });
          },
          "x(3,8)", defaultCycle },
        { "the field's menu, Select All", [&]
          {
              fieldMenu();
              clickMenuItem ("Select All");
              type ("x ~ x x");
              keys ({ "Return" });
          },
          "x ~ x x", defaultCycle },
        { "the field's menu, Select All then Paste", [&]
          {
              juce::SystemClipboard::copyTextToClipboard ("x x ~ x");
              fieldMenu();
              clickMenuItem ("Select All");
              fieldMenu();
              clickMenuItem ("Paste");
              type (" ~");
              keys ({ "Return" });
          },
          "x x ~ x ~", defaultCycle },
        { "a choice in a combo box, then Down", [&]
          {
              openMenu (access->cycleBox());
              clickMenuItem ("1 beat");
              keys ({ "Down" });
          },
          "x", 1 },
        { "the pointer onto another window and back, as focus follows it", [&]
          { pointerAwayAndBack ([&]
                                { host->focus(); }); },
          "x x ~", defaultCycle },
        { "the same, the host's window handing its focus to a window of its own inside it", [&]
          { pointerAwayAndBack ([&]
                                { host->focusOwnChild(); }); },
          "x x ~", defaultCycle },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        keyboardElsewhere();
        rig.processor.setPatternText ("x");
        access->patternEditor().setText ("x", false);
        cycleParameter.setValueNotifyingHost (cycleParameter.convertTo0to1 ((float)defaultCycle));

        c.act();
        EXPECT_TRUE (pumpUntil ([&]
                                { return rig.processor.getPatternText() == c.pattern && cycle() == c.cycleChoice; },
                                1000))
            << rig.processor.getPatternText() << ", cycle " << cycle();
    }
}

// In a host, the pattern field's menu opened by a right click with the pointer brought onto the
// field from another window (the field never clicked, or clicked first), then closed by Escape,
// by a choice, or by a click elsewhere in the field: the keys typed next reach the field, under
// whatever window manager and focus mode the display runs. Whether the field's keyboard is seen
// before the menu takes the window's X focus races, so each case runs on several fresh editors.
TEST_F (InAHost, TheKeysReachTheFieldAfterItsMenuClosesWhetherOrNotItWasClickedFirst)
{
    openElsewhere();

    const auto pointerOnto = [this] (juce::Component& c, juce::Point<int> at)
    {
        const auto p = editor->getLocalPoint (&c, at);
        run ({ "xdotool", "mousemove", "--window", window, juce::String (p.x), juce::String (p.y) });
        runMessageLoop (300); // a focus-follows-mouse manager focuses the host's window meanwhile
    };
    const auto closeBy = [this] (int closing)
    {
        switch (closing)
        {
            case 0:
                keys ({ "Escape" });
                break;
            case 1:
                clickMenuItem ("Select All");
                break;
            default:
                // Elsewhere in the field, which keeps the keyboard: a click on a part of the editor
                // that takes no keyboard gives it to the editor itself.
                click (access->patternEditor(), 1, { 20, access->patternEditor().getHeight() / 2 });
                break;
        }
        ASSERT_TRUE (pumpUntil ([]
                                { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        runMessageLoop (200);
    };

    const char* const closings[] = { "Escape", "a choice", "a click elsewhere in the field" };
    for (const bool clickedFirst : { false, true })
        for (int closing = 0; closing < 3; ++closing)
            for (int attempt = 1; attempt <= (clickedFirst ? 2 : 4); ++attempt)
            {
                SCOPED_TRACE (juce::String (clickedFirst ? "the field clicked first, " : "the field never clicked, ")
                              + "the menu closed by " + closings[closing] + ", try " + juce::String (attempt));
                reopen();
                clickElsewhere();
                rig.processor.setPatternText ("x");
                access->patternEditor().setText ("x", false);

                auto& field = access->patternEditor();
                const auto at = field.getLocalBounds().getCentre();
                pointerOnto (field, at);
                if (clickedFirst)
                    click (field, 1, at);
                openMenu (field, 3);
                closeBy (closing);
                keys ({ "ctrl+a" });
                type ("x(3,8)");
                keys ({ "Return" });
                EXPECT_TRUE (pumpUntil ([this]
                                        { return rig.processor.getPatternText() == "x(3,8)"; },
                                        1000))
                    << rig.processor.getPatternText();
            }
}

// A view nobody can see paints nothing, whatever changes meanwhile, and the first paint
// after it shows again draws the state of that moment. Minimised, in a window of its own;
// in a host, the host's window unmapped, as a host hides a plug-in's window.
TEST_P (EitherWindow, TheViewPaintsNothingWhileItCannotBeSeenAndTheCurrentStateWhenItComesBack)
{
    const auto setSeen = [this] (bool seen)
    {
        if (host != nullptr)
        {
            host->setMapped (seen);
            return;
        }
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        peer->setMinimised (! seen);
        ASSERT_TRUE (pumpUntil ([peer, seen]
                                { return peer->isMinimised() != seen; }));
    };

    // Nothing changing: at most one paint in a second.
    runMessageLoop (500);
    auto paints = access->viewPaints();
    runMessageLoop (1000);
    EXPECT_LE (access->viewPaints() - paints, 1);

    setSeen (false);
    runMessageLoop (300); // what was under way ends
    paints = access->viewPaints();

    // Audio runs for a second, and a mutation flashes and changes the pattern.
    rig.processor.setPatternText ("x ~ x ~");
    access->patternEditor().setText ("x ~ x ~", false);
    access->mutateWith (vessaro::fill);
    ASSERT_EQ (access->flash(), 1.0f);
    for (int i = 0; i < 30; ++i)
    {
        rig.render (3);
        runMessageLoop (33);
    }
    EXPECT_EQ (access->viewPaints(), paints);

    setSeen (true);
    EXPECT_TRUE (pumpUntil ([&]
                            { return access->viewPaints() > paints; }));
    EXPECT_TRUE (access->viewShowsTheCurrentState());
    runMessageLoop (300);
    screenshot ("view-shown-again");
}

// While something the view draws changes, it is painted at every tick that changed it, and
// not at the tick after: audio running moves the playhead and the traces, a mutation's flash
// fades over 13 ticks, a knob the drawing reads moves.
TEST_F (OnScreen, TheViewPaintsAtEveryTickThatChangesWhatItDraws)
{
    tickByHand ("x ~ x ~");

    // Paints after one tick: waits for the first, then a little for any other.
    const auto paintsOfATick = [this]
    {
        const auto before = access->viewPaints();
        access->tick();
        pumpUntil ([&]
                   { return access->viewPaints() > before; },
                   400);
        runMessageLoop (20);
        return access->viewPaints() - before;
    };

    float swing = 0.0f;
    const struct
    {
        const char* name;
        std::function<void()> start;
        std::function<void()> change; // before each tick
        int ticks;
    } cases[] = {
        { "audio runs", [] {}, [&]
          { rig.render (3); },
          20 },
        { "a mutation's flash fades", [&]
          {
              access->mutateWith (vessaro::fill);
              ASSERT_EQ (access->flash(), 1.0f); },
          [] {}, 13 },
        { "the swing knob moves", [] {}, [&]
          { rig.set (ParamIDs::swing, swing += 0.1f); },
          4 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.start();
        for (int t = 0; t < c.ticks; ++t)
        {
            SCOPED_TRACE (t);
            c.change();
            EXPECT_GE (paintsOfATick(), 1);
            EXPECT_TRUE (access->viewShowsTheCurrentState());
        }
        EXPECT_EQ (paintsOfATick(), 0);
    }
}

// While audio runs, the view repaints only the columns the playhead and the traces moved
// through: the picture made of those parts is the one a paint of the whole view makes. Only
// the smoothing of a sloped edge that a part's border cuts may differ, by a level or two.
TEST_F (OnScreen, TheViewRepaintedInPartsShowsThePictureOfAWholePaint)
{
    tickByHand ("x ~ x [x x]");

    for (int t = 0; t < 40; ++t)
    {
        rig.input = 0.1f + 0.02f * (float)t; // the traces change from tick to tick
        rig.render (1);
        const auto before = access->viewPaints();
        access->tick();
        ASSERT_TRUE (pumpUntil ([&]
                                { return access->viewPaints() > before; }));
    }
    runMessageLoop (200);
    screenshot ("view-painted-in-parts");

    const auto paints = access->viewPaints();
    access->view().repaint();
    ASSERT_TRUE (pumpUntil ([&]
                            { return access->viewPaints() > paints; }));
    runMessageLoop (200);
    screenshot ("view-painted-whole");

    const auto parts = juce::ImageFileFormat::loadFrom (screenshotFile ("view-painted-in-parts"));
    const auto whole = juce::ImageFileFormat::loadFrom (screenshotFile ("view-painted-whole"));
    ASSERT_TRUE (parts.isValid() && whole.isValid());
    const auto area = access->view().getBoundsInParent();
    int largest = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto a = parts.getPixelAt (x, y);
            const auto b = whole.getPixelAt (x, y);
            largest = std::max ({ largest, std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                  std::abs (a.getBlue() - b.getBlue()) });
        }
    EXPECT_LE (largest, 3);
}

// Some hosts destroy their window, and the editor's inside it, before they take the editor
// away. The editor's timer goes on until then: while audio runs the view has something to
// paint at each tick, and the window is asked whether it can be seen. None of the X errors of
// JUCE's connection reaches the host's handler then, nor as the host takes the editor away,
// while a failing request of the host's own connection still does.
TEST_F (InAHost, NoXErrorOfTheEditorReachesTheHostOnceItsWindowIsGoneButTheHostsOwnDo)
{
    tickByHand ("x ~ x ~");
    const auto keptBefore = guestXErrorsKept();

    {
        ExpectedHostErrors reached;
        host->destroyWindow();
        for (int i = 0; i < 2 * EditorTestAccess::ticksBetweenVisibilityLooks; ++i)
        {
            rig.render (3);
            access->tick();
        }
        host->makeAFailingRequest();
        EXPECT_EQ (reached.ofJucesConnection(), 0);
        EXPECT_EQ (reached.ofOtherConnections(), 1);
    }

    {
        ExpectedHostErrors reached;
        content.removeFromDesktop();
        editor.reset();
        runMessageLoop (200);
        host->makeAFailingRequest();
        EXPECT_EQ (reached.ofJucesConnection(), 0);
        EXPECT_EQ (reached.ofOtherConnections(), 1);
    }
    // JUCE's requests on the windows gone did fail.
    EXPECT_GT (guestXErrorsKept(), keptBefore);
}

// A host closes the editor at any moment after it showed: it destroys its window before or
// after it takes the editor away, and tells the editor it lost the focus (XEmbed's focus-out)
// as the window that had the focus goes, before JUCE handles the message or while it does.
// JUCE's requests on those windows fail, and the host's handler ends the process at the first
// error that reaches it, as GDK's does.
TEST_F (InAHost, AHostThatEndsOnAnXErrorLivesThroughEditorsClosedAtAnyMoment)
{
    content.removeFromDesktop();
    editor.reset();
    host.reset();
    const auto keptBefore = guestXErrorsKept();

    juce::Random random (41);
    int raced = 0;
    for (int i = 0; i < 200; ++i)
    {
        SCOPED_TRACE (i);
        std::unique_ptr<PelmorEditor> closing (dynamic_cast<PelmorEditor*> (rig.processor.createEditor()));
        HostWindow window (60, 60, closing->getWidth(), closing->getHeight(), "Host");
        juce::Component holder;
        showInHost (holder, *closing, window);
        // From before the window manager maps the window to after it shows.
        runMessageLoop (random.nextInt (40));

        const auto editorsWindow = (std::uintptr_t)holder.getPeer()->getNativeHandle();
        const bool destroyedFirst = i % 2 == 0;
        const bool raceTheFocusOut = i % 4 < 2;
        window.focusOwnChild();
        {
            std::optional<HostDestroysAWindowAsJuceAsksOfIt> race;
            if (raceTheFocusOut)
                race.emplace (window, window.ownChildId());
            window.sendXEmbedFocusOut (editorsWindow);
            if (! raceTheFocusOut)
                window.destroyOwnChild();
            if (destroyedFirst)
                window.destroyWindow();
            runMessageLoop (1 + random.nextInt (20));
            raced += race.has_value() && race->happened() ? 1 : 0;
        }
        holder.removeFromDesktop();
        closing.reset();
        if (! destroyedFirst)
            window.destroyWindow();
        runMessageLoop (random.nextInt (5));
    }
    // JUCE did ask of windows gone, and its requests failed.
    EXPECT_GT (raced, 0);
    EXPECT_GT (guestXErrorsKept(), keptBefore);
}

// Two editors in two host windows under a focus-follows-mouse window manager: typed into
// one, then the other, then the pointer back on the first without a click. The keyboard went
// from the first editor's window straight to the second's, which JUCE's restore never learns.
TEST_F (InAHost, TheKeyboardFollowsThePointerBackFromAnotherEditor)
{
    Rig otherRig;
    otherRig.useSimpleGate ("x");
    std::unique_ptr<PelmorEditor> other (dynamic_cast<PelmorEditor*> (otherRig.processor.createEditor()));
    EditorTestAccess otherAccess (*other);
    // Below the first, overlapping its lower edge at most: the pattern fields are at the top.
    HostWindow otherHost (560, 520, other->getWidth(), other->getHeight(), "Other host");
    ASSERT_NE (otherHost.id(), 0u);
    juce::Component otherContent;
    showInHost (otherContent, *other, otherHost);
    ASSERT_TRUE (pumpUntil ([&]
                            { return other->isShowing(); }));
    runMessageLoop (300);
    const auto otherWindow = juce::String ((juce::uint64) (juce::pointer_sized_uint)other->getPeer()->getNativeHandle());

    const auto clickOtherField = [&]
    {
        const auto p = other->getLocalPoint (&otherAccess.patternEditor(), otherAccess.patternEditor().getLocalBounds().getCentre());
        run ({ "xdotool", "mousemove", "--window", otherWindow, juce::String (p.x), juce::String (p.y), "click", "1" });
        runMessageLoop (100);
    };

    const struct
    {
        const char* name;
        std::function<void()> focusHost; // as the window manager does when the pointer enters it
    } cases[] = {
        { "the host's window focused", [&]
          { host->focus(); } },
        { "the host's window handing its focus to a window of its own inside it", [&]
          { host->focusOwnChild(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        for (auto* r : { &rig, &otherRig })
            r->processor.setPatternText ("x");
        access->patternEditor().setText ("x", false);
        otherAccess.patternEditor().setText ("x", false);

        click (access->patternEditor());
        keys ({ "ctrl+a" });
        type ("x(3");
        ASSERT_TRUE (pumpUntil ([&]
                                { return rig.processor.getPatternText() == "x(3"; }))
            << rig.processor.getPatternText();
        clickOtherField();
        keys ({ "ctrl+a" });
        type ("x(5,8)");
        keys ({ "Return" });
        ASSERT_TRUE (pumpUntil ([&]
                                { return otherRig.processor.getPatternText() == "x(5,8)"; }))
            << otherRig.processor.getPatternText();

        const auto p = editor->getLocalPoint (&access->patternEditor(), access->patternEditor().getLocalBounds().getCentre());
        run ({ "xdotool", "mousemove", "--window", window, juce::String (p.x), juce::String (p.y) });
        c.focusHost();
        runMessageLoop (200);
        type (",8)");
        keys ({ "Return" });
        EXPECT_TRUE (pumpUntil ([&]
                                { return rig.processor.getPatternText() == "x(3,8)"; },
                                1000))
            << rig.processor.getPatternText();
        EXPECT_EQ (otherRig.processor.getPatternText(), "x(5,8)");
    }

    otherContent.removeFromDesktop();
}
