// The standalone program's pure parts: the top bar's status and layout, the
// content's split, the choice of MIDI output, where the window reopens and
// which settings files are set aside before JUCE reads them.
#include "MidiRoute.h"
#include "SettingsCheck.h"
#include "TopBarLayout.h"
#include "VessaroLookAndFeel.h"
#include "WindowPlacement.h"

#include <gtest/gtest.h>

#include <string>

using namespace pelmor::standalone;
using juce::Rectangle;

TEST (TopBar, StatusSaysWhatTheUserNeedsToKnow)
{
    const struct
    {
        bool hasInputs;
        bool muted;
        const char* port;
        const char* text;
        juce::Colour dot;
    } cases[] = {
        { true, true, "", "Input muted to avoid feedback; unmute under Options.", Palette::amber },
        { true, false, "", "Input live", Palette::violet },
        // With inputs the input's state is shown, whatever the MIDI output.
        { true, false, "Pelmor", "Input live", Palette::violet },
        { false, false, "", "MIDI out: no port.  The built-in synth still sounds.", Palette::muted },
        { false, true, "Midi Through Port-0", "MIDI out: Midi Through Port-0.  Point a synth at it, or use the built-in one.", Palette::violet },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto status = topBarStatus (c.hasInputs, c.muted, c.port);
        EXPECT_EQ (status.text, juce::String (c.text));
        EXPECT_EQ (status.dotColour, c.dot);
    }
}

TEST (TopBar, LayoutShrinksButtonsFromTheLeftAndNeverGoesNegative)
{
    const struct
    {
        int width, height;
        Rectangle<int> audioSettings, options, text;
    } cases[] = {
        { 1040, 44, { 802, 8, 124, 28 }, { 934, 8, 84, 28 }, { 36, 0, 982, 44 } },
        // 106 pixels of area: Options 84, the gap 8, Audio settings the 14 left.
        { 150, 44, { 22, 8, 14, 28 }, { 44, 8, 84, 28 }, { 36, 0, 92, 44 } },
        // Narrower than the margins: nothing has any width.
        { 40, 44, { 22, 8, 0, 28 }, { 22, 8, 0, 28 }, { 36, 0, 0, 44 } },
        { 40, 10, { 22, 8, 0, 0 }, { 22, 8, 0, 0 }, { 36, 0, 0, 10 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
        const auto layout = topBarLayout (c.width, c.height);
        EXPECT_EQ (layout.audioSettingsButton, c.audioSettings);
        EXPECT_EQ (layout.optionsButton, c.options);
        EXPECT_EQ (layout.statusText, c.text);
        EXPECT_EQ (layout.statusDot, Rectangle<int> (22, c.height / 2 - 3, 6, 6));
    }
}

TEST (Content, BarOnTopEditorBelowTheBarTakesAShortContent)
{
    const struct
    {
        int width, height;
        Rectangle<int> bar, editor;
    } cases[] = {
        { 1040, 520, { 0, 0, 1040, 44 }, { 0, 44, 1040, 476 } },
        { 300, 30, { 0, 0, 300, 30 }, { 0, 30, 300, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        const auto layout = contentLayout (c.width, c.height);
        EXPECT_EQ (layout.topBar, c.bar);
        EXPECT_EQ (layout.editor, c.editor);
    }
}

namespace
{
struct FakeOutput
{
    juce::String name;
};
} // namespace

TEST (MidiOutput, OwnPortElseTheChosenDefaultElseNone)
{
    const struct
    {
        const char* name;
        bool canCreate;
        const char* defaultOutput;
        bool expectOwn;
        const char* expectedPort;
    } cases[] = {
        { "own port made", true, "Midi Through Port-0", true, "Pelmor" },
        { "no own port: the default output", false, "Midi Through Port-0", false, "Midi Through Port-0" },
        { "neither", false, "", false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int asked = 0;
        auto route = chooseMidiRoute ([&]
                                      {
                                          ++asked;
                                          return c.canCreate ? std::make_unique<FakeOutput> (FakeOutput { "Pelmor" }) : nullptr; },
                                      "Pelmor", c.defaultOutput);
        EXPECT_EQ (asked, 1);
        EXPECT_EQ (route.ownOutput != nullptr, c.expectOwn);
        EXPECT_EQ (route.portName, juce::String (c.expectedPort));
    }
}

TEST (WindowPlacement, StoredPositionOnlyWhereItsTitleCanBeReached)
{
    const juce::Array<Rectangle<int>> displays (Rectangle<int> (0, 0, 1600, 1000), Rectangle<int> (1600, 100, 1280, 800));

    const struct
    {
        const char* x;
        const char* y;
        bool restored;
    } cases[] = {
        { "300", "200", true },
        { "0", "0", true },
        { "1700", "150", true },   // on the second display
        { "-900", "200", true },   // most of it off the left edge, a grip still on
        { "1598", "200", true },   // across the two displays
        { "-1039", "200", false }, // one pixel left on screen
        { "300", "990", false },   // title strip below the bottom
        { "1700", "50", false },   // above the second display's area
        { "5000", "5000", false },
        { "2147483647", "2147483647", false }, // x + width would overflow an int
        { "-2147483648", "0", false },
        { "99999999999", "0", false },
        { "300", "", false },
        { "", "200", false },
        { "3e2", "200", false },
        { " 300", "200", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.x) + ", " + c.y);
        const auto position = restoredWindowPosition (c.x, c.y, 1040, displays);
        ASSERT_EQ (position.has_value(), c.restored);

        if (c.restored)
        {
            EXPECT_EQ (*position, juce::Point<int> (juce::String (c.x).getIntValue(), juce::String (c.y).getIntValue()));
        }
    }
}

TEST (SettingsFile, Base64SizeMustFitItsText)
{
    juce::MemoryBlock state ("STATE", 5);

    const struct
    {
        juce::String stored;
        bool safe;
    } cases[] = {
        { state.toBase64Encoding(), true },
        { juce::MemoryBlock().toBase64Encoding(), true },
        { "", true },
        { "no dot", true },
        { "-1.AAAA", false },
        { "3.AAAA", true },
        { "4.AAAA", false },
        { "99999999999.AAAA", false },
        { "+3.AAAA", false },
        { ".AAAA", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        EXPECT_EQ (isSafeBase64Block (c.stored), c.safe);
    }
}

TEST (SettingsFile, DamagedFilesAreSetAsideAndKept)
{
    const auto folder = juce::File::createTempFile ("settings");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("Pelmor.settings");

    const auto good = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                    "  <VALUE name=\"filterState\" val=\"")
                      + juce::MemoryBlock ("STATE", 5).toBase64Encoding() + "\"/>\n"
                      + "  <VALUE name=\"audioSetup\">\n    <DEVICESETUP deviceType=\"JACK\"/>\n  </VALUE>\n"
                      + "  <VALUE name=\"windowX\" val=\"300\"/>\n</PROPERTIES>\n";

    const auto deep = juce::String::repeatedString ("<a>", 50000);

    const struct
    {
        const char* name;
        juce::String text;
        bool accepted;
    } cases[] = {
        { "as JUCE writes it", good, true },
        { "deep nesting", "<PROPERTIES>" + deep, false },
        { "a text JUCE's reader loops on", "<PROPERTIES><?\"?>\"", false },
        { "bad filterState", "<PROPERTIES><VALUE name=\"filterState\" val=\"-1.AAAA\"/></PROPERTIES>", false },
        { "a value JUCE's writer would read back and loop on", "<PROPERTIES><VALUE name=\"lastStateFile\" val=\" &lt;S&gt;&lt;?&quot;?&gt;&quot;\"/></PROPERTIES>", false },
        { "a value that is XML", "<PROPERTIES><VALUE name=\"lastStateFile\" val=\"&lt;a b=&quot;1&quot;/&gt;\"/></PROPERTIES>", true },
        { "filterState as XML", "<PROPERTIES><VALUE name=\"filterState\"><a/></VALUE></PROPERTIES>", false },
        { "another root", "<STATE/>", false },
        { "binary properties", "PROP\x01", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (file.replaceWithText (c.text));
        EXPECT_EQ (settingsFileProblem (file).isEmpty(), c.accepted);

        if (! c.accepted)
        {
            const auto aside = setSettingsFileAside (file);
            EXPECT_FALSE (file.exists());
            EXPECT_EQ (aside.getParentDirectory(), folder);
            EXPECT_EQ (aside.loadFileAsString(), c.text);
        }
    }

    // Nothing to check when there is no file yet.
    EXPECT_TRUE (settingsFileProblem (folder.getChildFile ("none.settings")).isEmpty());
    folder.deleteRecursively();
}
