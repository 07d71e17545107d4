// The display tests' fixtures: the editor on the screen, in a window of its own or in a host's,
// with the helpers that drive it as a person would (xdotool) while the message loop runs.
#pragma once

#include "EditorOnDesktop.h"
#include "EditorTestAccess.h"
#include "HostWindow.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace pelmortest
{
// Waits for `done` while the message loop runs; false when it never came.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        runMessageLoop (5);
    }
    return true;
}

// Runs a command to its end while the message loop goes on, as the window
// needs its events while xdotool sends them.
inline void run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    ASSERT_TRUE (process.start (command, juce::ChildProcess::wantStdErr)) << command.joinIntoString (" ");
    ASSERT_TRUE (pumpUntil ([&]
                            { return ! process.isRunning(); },
                            20000))
        << command.joinIntoString (" ");
    EXPECT_EQ (process.getExitCode(), 0u) << command.joinIntoString (" ");
}

// Pictures under another window manager or focus mode than the default go to a folder of their own.
inline juce::File screenshotFolder()
{
    const auto manager = juce::SystemStats::getEnvironmentVariable ("PELMOR_WM", "openbox");
    const auto focus = juce::SystemStats::getEnvironmentVariable ("PELMOR_FOCUS", "click");
    auto folder = juce::File (PELMOR_SCREENSHOT_DIR);
    if (manager != "openbox" || focus != "click")
        folder = folder.getChildFile (manager + "-" + focus);
    folder.createDirectory();
    return folder;
}

struct OnScreen : ::testing::Test
{
    void SetUp() override
    {
        userPresetsFolder().deleteRecursively();
        rig.useSimpleGate ("x");
        editor.reset (dynamic_cast<PelmorEditor*> (rig.processor.createEditor()));
        access = std::make_unique<EditorTestAccess> (*editor);

        if (inHost())
        {
            host = std::make_unique<HostWindow> (60, 60, editor->getWidth(), editor->getHeight(), "Host");
            ASSERT_NE (host->id(), 0u);
            showInHost (content, *editor, *host);
        }
        else
        {
            showInOwnWindow (*editor);
        }
        ASSERT_TRUE (pumpUntil ([this]
                                { return editor->isShowing() && editor->getPeer() != nullptr; }));
        runMessageLoop (300); // the window manager frames and maps it
        window = juce::String ((juce::uint64) (juce::pointer_sized_uint)editor->getPeer()->getNativeHandle());
    }

    void TearDown() override
    {
        if (host != nullptr)
            content.removeFromDesktop();
        editor.reset();
        host.reset();
        userPresetsFolder().deleteRecursively();
    }

    // The pattern in the processor and in the field, and the editor's timer stopped: the test
    // ticks by hand from here.
    void tickByHand (const juce::String& pattern)
    {
        rig.processor.setPatternText (pattern);
        access->patternEditor().setText (pattern, false);
        access->stopRefresh();
        access->tick();
        runMessageLoop (300);
    }

    // A fresh editor in the same window, as a host closes a plug-in's window and opens it again.
    void reopen()
    {
        if (host != nullptr)
            content.removeFromDesktop();
        access.reset();
        editor.reset();
        editor.reset (dynamic_cast<PelmorEditor*> (rig.processor.createEditor()));
        access = std::make_unique<EditorTestAccess> (*editor);
        if (host != nullptr)
            showInHost (content, *editor, *host);
        else
            showInOwnWindow (*editor);
        ASSERT_TRUE (pumpUntil ([this]
                                { return editor->isShowing() && editor->getPeer() != nullptr; }));
        runMessageLoop (300);
        window = juce::String ((juce::uint64) (juce::pointer_sized_uint)editor->getPeer()->getNativeHandle());
    }

    // The editor in a host's window, else in a top-level window of its own (as the program shows it).
    virtual bool inHost() const { return false; }

    // The pictures of the editor in a host's window are apart from those of its own window.
    juce::File screenshotFile (const juce::String& name) const
    {
        return screenshotFolder().getChildFile ((inHost() ? "in-host-" : "") + name + ".png");
    }

    // A click at a point of a control, in the window's own pixels.
    void click (juce::Component& c, int button = 1, juce::Point<int> at = { -1, -1 })
    {
        const auto local = at.x < 0 ? c.getLocalBounds().getCentre() : at;
        const auto p = editor->getLocalPoint (&c, local);
        run ({ "xdotool", "mousemove", "--window", window, juce::String (p.x), juce::String (p.y), "click", juce::String (button) });
        runMessageLoop (100);
    }

    // A menu pops up a moment after the press: it is modal once it shows.
    void openMenu (juce::Component& c, int button = 1)
    {
        click (c, button);
        ASSERT_TRUE (pumpUntil ([]
                                {
                                    auto* menu = juce::Component::getCurrentlyModalComponent();
                                    return menu != nullptr && menu->isShowing(); }));
        runMessageLoop (200);
    }

    // Where an item of the open menu, found by its text, shows on the screen.
    static std::optional<juce::Point<int>> menuItemCentre (const juce::String& text)
    {
        if (auto* menu = juce::Component::getCurrentlyModalComponent())
            for (auto* child : menu->getChildren())
                if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
                    return child->getScreenBounds().getCentre();
        return std::nullopt;
    }

    // An item of the open menu, found by its text, clicked where it shows; returns once the menu is gone.
    void clickMenuItem (const juce::String& text)
    {
        const auto p = menuItemCentre (text);
        ASSERT_TRUE (p.has_value()) << text;
        run ({ "xdotool", "mousemove", juce::String (p->x), juce::String (p->y), "click", "1" });
        ASSERT_TRUE (pumpUntil ([]
                                { return juce::Component::getCurrentlyModalComponent() == nullptr; }));
        runMessageLoop (200);
    }

    void type (const juce::String& text) { run ({ "xdotool", "type", "--delay", "40", text }); }

    // xdotool's name of the key that types `c`.
    static juce::String keyName (juce::juce_wchar c)
    {
        switch (c)
        {
            case '(': return "parenleft";
            case ')': return "parenright";
            case ',': return "comma";
            case ' ': return "space";
            case '~': return "asciitilde";
            case '[': return "bracketleft";
            case ']': return "bracketright";
            default: return juce::String::charToString (c);
        }
    }

    // As a quick musician types: xdotool's commands `lead` (what closes a menu or moves the
    // pointer), the first key `firstKeyAfter` seconds later, then a key every 60 ms: `keys`, the
    // characters of `text`, then `keysAfter`. One run of xdotool, so nothing of the test's own
    // falls between them; the message loop runs meanwhile.
    juce::StringArray quickly (const juce::StringArray& lead, double firstKeyAfter, const juce::StringArray& keysBefore,
                               const juce::String& text, const juce::StringArray& keysAfter = {}) const
    {
        juce::StringArray command{ "xdotool" };
        command.addArray (lead);
        command.addArray ({ "sleep", juce::String (firstKeyAfter, 3) });
        for (const auto& k : keysBefore)
            command.addArray ({ "key", k, "sleep", "0.06" });
        // xdotool's "type" takes the rest of the line for its text: each character as a key.
        for (const auto c : text)
            command.addArray ({ "key", keyName (c), "sleep", "0.06" });
        for (const auto& k : keysAfter)
            command.addArray ({ "key", k, "sleep", "0.06" });
        return command;
    }
    void keys (const juce::StringArray& names)
    {
        juce::StringArray command{ "xdotool", "key", "--delay", "60" };
        command.addArray (names);
        run (command);
        runMessageLoop (100);
    }

    // A picture of the whole screen, cut to the editor's window and what pops up below it.
    void screenshot (const juce::String& name, int extraHeight = 0, int extraWidth = 0)
    {
        const auto area = editor->getScreenBounds().withSize (editor->getWidth() + extraWidth, editor->getHeight() + extraHeight);
        const auto file = screenshotFile (name);
        file.deleteFile();
        run ({ "import", "-window", "root", "-crop",
               juce::String (area.getWidth()) + "x" + juce::String (area.getHeight()) + "+" + juce::String (area.getX()) + "+" + juce::String (area.getY()),
               file.getFullPathName() });
        EXPECT_TRUE (file.existsAsFile());
    }

    Rig rig;
    juce::Component content;
    std::unique_ptr<HostWindow> host;
    std::unique_ptr<PelmorEditor> editor;
    std::unique_ptr<EditorTestAccess> access;
    juce::String window;
};

struct InAHost : OnScreen
{
    bool inHost() const override { return true; }

    // Another top-level window beside the host's, where the keyboard goes when it is clicked.
    void openElsewhere()
    {
        elsewhere = std::make_unique<HostWindow> (60 + editor->getWidth() + 40, 60, 300, 200, "Elsewhere");
        ASSERT_NE (elsewhere->id(), 0u);
        elsewhereWindow = juce::String ((juce::uint64)elsewhere->id());
        runMessageLoop (300);
    }

    // A click on the other window; returns once it has the keyboard.
    void clickElsewhere()
    {
        run ({ "xdotool", "mousemove", "--window", elsewhereWindow, "150", "100", "click", "1" });
        ASSERT_TRUE (pumpUntil ([this]
                                { return host->focusedWindow() == elsewhere->id(); }));
    }

    // The pointer onto the other window, which gets the keyboard as focus-follows-mouse gives it;
    // true when it kept it.
    bool pointerElsewhere()
    {
        run ({ "xdotool", "mousemove", "--window", elsewhereWindow, "150", "100" });
        elsewhere->focus();
        runMessageLoop (300);
        return host->focusedWindow() == elsewhere->id();
    }

    std::unique_ptr<HostWindow> elsewhere;
    juce::String elsewhereWindow;
};
} // namespace pelmortest
