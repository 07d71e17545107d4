// Keys typed at a quick musician's pace in a host's window: the first within 100 ms of a menu's
// close or of the host's window getting the focus, then a key every 60 ms. A window manager may
// give the host's top-level the focus while they come (openbox with focus-follows-mouse does,
// 200 ms after the pointer enters it): none of them may reach the host. Run through
// scripts/with-display.sh, under each window manager and focus mode.
#include "DisplayFixture.h"

#include <gtest/gtest.h>

using namespace pelmortest;

namespace
{
// Records the characters typed to a control that takes no text of its own.
struct TypedTo : juce::KeyListener
{
    explicit TypedTo (juce::Component& c) : control (c) { control.addKeyListener (this); }
    ~TypedTo() override { control.removeKeyListener (this); }

    bool keyPressed (const juce::KeyPress& key, juce::Component*) override
    {
        if (key.getTextCharacter() < ' ')
            return false;
        text << juce::String::charToString (key.getTextCharacter());
        return true;
    }

    juce::Component& control;
    juce::String text;
};

// The pauses before the first key, in seconds.
constexpr double firstKeyPauses[] = { 0.0, 0.05, 0.1 };
} // namespace

// Each try starts with the keyboard in another window, as a click there leaves it, on a fresh
// editor, and opens one of the editor's menus with the pointer brought onto the editor.
TEST_F (InAHost, KeysTypedQuicklyAfterAMenuClosesAllReachTheEditor)
{
    openElsewhere();

    const auto cycle = [this]
    { return (int)rig.processor.parameters.getRawParameterValue (ParamIDs::cycle)->load(); };
    const auto pointerAt = [this] (juce::Component& c, juce::Point<int> at) -> juce::StringArray
    {
        const auto p = editor->getLocalPoint (&c, at);
        return { "mousemove", "--window", window, juce::String (p.x), juce::String (p.y) };
    };
    const auto itemClicked = [] (const juce::String& text) -> juce::StringArray
    {
        const auto p = menuItemCentre (text);
        EXPECT_TRUE (p.has_value()) << text;
        return { "mousemove", juce::String (p.value_or (juce::Point<int>()).x), juce::String (p.value_or (juce::Point<int>()).y),
                 "click", "1" };
    };
    const auto escape = []
    { return juce::StringArray{ "key", "Escape" }; };
    const auto clickInField = [&]
    {
        auto& field = access->patternEditor();
        auto lead = pointerAt (field, { 20, field.getHeight() / 2 });
        lead.addArray ({ "click", "1" });
        return lead;
    };
    const auto typedIntoField = [&]
    { return rig.processor.getPatternText() == "x(3,8)"; };
    const auto pattern = [&]
    { return "pattern " + rig.processor.getPatternText(); };
    std::unique_ptr<TypedTo> typedTo;
    const auto typedToControl = [&]
    { return typedTo != nullptr && typedTo->text == "x(3,8)"; };
    const auto typedToControlSeen = [&]
    { return "typed to the menu's control: " + (typedTo != nullptr ? typedTo->text : juce::String()); };

    const struct
    {
        const char* name;
        std::function<void()> open;
        std::function<juce::StringArray()> close; // xdotool's commands
        juce::StringArray keysBefore;
        const char* text;
        juce::StringArray keysAfter;
        std::function<bool()> done;
        std::function<juce::String()> seen;
    } cases[] = {
        { "the field's menu, closed by Escape", [&]
          { openMenu (access->patternEditor(), 3); },
          escape, { "ctrl+a" }, "x(3,8)", { "Return" }, typedIntoField, pattern },
        { "the field clicked, then its menu, closed by Escape", [&]
          {
              click (access->patternEditor());
              openMenu (access->patternEditor(), 3);
          },
          escape, { "ctrl+a" }, "x(3,8)", { "Return" }, typedIntoField, pattern },
        { "the field's menu, Select All", [&]
          { openMenu (access->patternEditor(), 3); },
          [&]
          { return itemClicked ("Select All"); },
          { "ctrl+a" }, "x(3,8)", { "Return" }, typedIntoField, pattern },
        { "the field's menu, closed by a click in the field", [&]
          { openMenu (access->patternEditor(), 3); },
          clickInField, { "ctrl+a" }, "x(3,8)", { "Return" }, typedIntoField, pattern },
        { "a choice box, a choice, then Down three times", [&]
          { openMenu (access->cycleBox()); },
          [&]
          { return itemClicked ("1 beat"); },
          {}, "", { "Down", "Down", "Down" }, [&]
          { return cycle() == 3; },
          [&]
          { return "cycle " + juce::String (cycle()); } },
        { "the Mutate menu, closed by Escape", [&]
          {
              typedTo = std::make_unique<TypedTo> (access->dnaButton());
              openMenu (access->dnaButton(), 3);
          },
          escape, {}, "x(3,8)", {}, typedToControl, typedToControlSeen },
        { "the Presets menu, closed by Escape", [&]
          {
              typedTo = std::make_unique<TypedTo> (access->presetBox());
              openMenu (access->presetBox());
          },
          escape, {}, "x(3,8)", {}, typedToControl, typedToControlSeen },
    };
    for (const auto& c : cases)
        for (const auto pause : firstKeyPauses)
        {
            SCOPED_TRACE (juce::String (c.name) + ", the first key " + juce::String (pause, 2) + " s after the close");
            typedTo.reset();
            reopen();
            clickElsewhere();
            rig.processor.setPatternText ("x");
            access->patternEditor().setText ("x", false);
            auto& cycleParameter = *rig.processor.parameters.getParameter (ParamIDs::cycle);
            cycleParameter.setValueNotifyingHost (cycleParameter.convertTo0to1 (ParamDefaults::cycle));

            // The pointer comes onto the editor first, where a focus-follows-mouse manager
            // focuses the host's window.
            auto& field = access->patternEditor();
            juce::StringArray pointerOnto{ "xdotool" };
            pointerOnto.addArray (pointerAt (field, field.getLocalBounds().getCentre()));
            run (pointerOnto);
            runMessageLoop (300);
            c.open();
            if (juce::Component::getCurrentlyModalComponent() == nullptr)
            {
                ADD_FAILURE() << "no menu open";
                continue;
            }
            // The pauses count from the close itself, which a busy machine can hold back.
            juce::StringArray closing{ "xdotool" };
            closing.addArray (c.close());
            run (closing);
            ASSERT_TRUE (pumpUntil ([]
                                    { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
            run (quickly ({}, pause, c.keysBefore, c.text, c.keysAfter));
            EXPECT_TRUE (pumpUntil (c.done, 1000)) << c.seen();
        }
    typedTo.reset();
}

// The keyboard in the pattern field, the pointer onto another window, which gets the keyboard,
// and back over the field, typing on at once: the host's window gets the focus while the keys
// come, as a focus-follows-mouse manager gives it some time after the pointer enters. The keys
// typed before go to the other window; from the host's focus on, every key reaches the field.
TEST_F (InAHost, KeysTypedQuicklyAsThePointerComesBackAllReachTheFieldFromTheHostsFocusOn)
{
    openElsewhere();

    const juce::String typed = "abcdefghijklmn";
    // What reached the field after "x": an unbroken tail of what was typed, the last key included.
    const auto unbrokenTail = [&] (const juce::String& text)
    { return text.startsWith ("x") && text.length() > 1 && typed.endsWith (text.substring (1)); };

    const struct
    {
        const char* name;
        std::function<void()> focusHost; // as the window manager gives it, and the host hands it on
    } cases[] = {
        { "the host's window focused", [&]
          { host->focus(); } },
        { "the host's window focused, then handing its focus to a window of its own inside it", [&]
          {
              host->focus();
              host->focusOwnChild();
          } },
    };
    for (const auto& c : cases)
        for (const auto pause : firstKeyPauses)
        {
            SCOPED_TRACE (juce::String (c.name) + ", the first key " + juce::String (pause, 2) + " s after the pointer's return");
            rig.processor.setPatternText ("x");
            access->patternEditor().setText ("x", false);
            click (access->patternEditor());
            keys ({ "End" });
            ASSERT_TRUE (pumpUntil ([this]
                                    { return access->patternEditor().hasKeyboardFocus (true); }));

            ASSERT_TRUE (pointerElsewhere());

            // The keys go on while the host's window gets the focus, within the first few.
            auto& field = access->patternEditor();
            const auto p = editor->getLocalPoint (&field, field.getLocalBounds().getCentre());
            juce::ChildProcess typing;
            ASSERT_TRUE (typing.start (quickly ({ "mousemove", "--window", window, juce::String (p.x), juce::String (p.y) }, pause, {}, typed)));
            runMessageLoop (200);
            c.focusHost();
            ASSERT_TRUE (pumpUntil ([&]
                                    { return ! typing.isRunning(); },
                                    20000));
            EXPECT_TRUE (pumpUntil ([&]
                                    { return unbrokenTail (field.getText()); },
                                    1000))
                << field.getText();
            runMessageLoop (100);
            EXPECT_TRUE (unbrokenTail (field.getText())) << field.getText();
        }
}
