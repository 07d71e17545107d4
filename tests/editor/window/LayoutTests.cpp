// Where the editor window puts its controls and logos, and the texts it writes
// itself: pure functions, no editor needed.
#include "EditorLayout.h"
#include "EditorMenus.h"
#include "EditorTexts.h"

#include <Mutation.h>

#include <gtest/gtest.h>

using Rect = juce::Rectangle<int>;

namespace
{
// Rectangles are compared as text so that a failing check prints both boxes as readable x, y,
// width and height.
std::string str (Rect r) { return r.toString().toStdString(); }
} // namespace

// Compares every control's box with its value at the default size of 1040 x 476: each box has a
// margin of 22 on both sides, so e.g. the view is 1040 - 44 = 996 wide and the preset box ends at
// 828 + 190 = 1018.
TEST (EditorLayout, DefaultSize)
{
    const auto l = layoutEditor (1040, 476);
    const struct
    {
        const char* control;
        Rect actual, expected;
    } cases[] = {
        { "bypassToggle", l.bypassToggle, { 769, 12, 84, 24 } },
        { "midiOutToggle", l.midiOutToggle, { 665, 12, 96, 24 } },
        { "patternEditor", l.patternEditor, { 22, 52, 566, 46 } },
        { "helpButton", l.helpButton, { 596, 52, 40, 46 } },
        { "undoButton", l.undoButton, { 642, 52, 40, 46 } },
        { "dnaButton", l.dnaButton, { 688, 52, 132, 46 } },
        { "presetBox", l.presetBox, { 828, 52, 190, 46 } },
        { "errorLabel", l.errorLabel, { 26, 98, 992, 20 } },
        { "view", l.view, { 22, 124, 996, 202 } },
        { "notationPanel", l.notationPanel, { 22, 124, 996, 338 } },
        { "first knob label", l.knobLabels[0], { 22, 340, 75, 18 } },
        { "last knob label", l.knobLabels[7], { 22 + 7 * 75, 340, 75, 18 } },
        { "first knob", l.knobs[0], { 26, 362, 67, 87 } },
        { "last knob", l.knobs[7], { 26 + 7 * 75, 362, 67, 87 } },
        { "driftVaryToggle", l.driftVaryToggle, { 318, 340, 84, 18 } },
        { "cycleLabel", l.choiceLabels[EditorLayout::cycleRow], { 642, 340, 58, 36 } },
        { "cycleBox", l.choiceBoxes[EditorLayout::cycleRow], { 700, 342, 126, 32 } },
        { "auditionLabel", l.choiceLabels[EditorLayout::auditionRow], { 642, 380, 58, 36 } },
        { "auditionBox", l.choiceBoxes[EditorLayout::auditionRow], { 700, 382, 126, 32 } },
        { "syncLabel", l.choiceLabels[EditorLayout::syncRow], { 642, 420, 58, 36 } },
        { "syncBox", l.choiceBoxes[EditorLayout::syncRow], { 700, 422, 126, 32 } },
        { "triggerLabel", l.choiceLabels[EditorLayout::triggerRow], { 834, 340, 58, 36 } },
        { "triggerBox", l.choiceBoxes[EditorLayout::triggerRow], { 892, 342, 126, 32 } },
        { "evolveLabel", l.choiceLabels[EditorLayout::evolveRow], { 834, 380, 58, 36 } },
        { "evolveBox", l.choiceBoxes[EditorLayout::evolveRow], { 892, 382, 126, 32 } },
        { "bpmLabel", l.choiceLabels[EditorLayout::bpmRow], { 834, 420, 58, 36 } },
        { "tempoField", l.choiceBoxes[EditorLayout::bpmRow], { 892, 422, 126, 32 } },
    };
    // The trace names the control, so a failure says which box moved.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.control);
        EXPECT_EQ (str (c.actual), str (c.expected));
    }

    // Knob columns are 75 apart, the width of a knob label; each knob sits 4 in from its label (22
    // to 26) and is 8 narrower (75 to 67).
    for (size_t i = 1; i < 8; ++i)
        EXPECT_EQ (l.knobs[i].getX() - l.knobs[i - 1].getX(), 75) << i;
}

// Extra width goes to the pattern field, the view and the knob columns, extra
// height to the view and the panel; everything else keeps its size and its
// distance from the right edge.
TEST (EditorLayout, EveryAllowedSize)
{
    // Per size, the expected grown parts: between 960 and 1040 the pattern field takes the whole
    // 80 of extra width (486 to 566), and the panel is always 136 taller than the view (302 - 166,
    // 338 - 202, 862 - 726).
    const struct
    {
        int w, h;
        // In these rows the knob is 8 narrower than its column (65 to 57, 75 to 67) up to 80,
        // which holds at 1900 although the column is 183 there.
        int patternWidth, viewHeight, panelHeight, knobColumn, knobSize;
    } sizes[] = {
        { 960, 440, 486, 166, 302, 65, 57 },
        { 1040, 476, 566, 202, 338, 75, 67 },
        { 1900, 1000, 1426, 726, 862, 183, 80 },
    };
    for (const auto& s : sizes)
    {
        SCOPED_TRACE (juce::String (s.w) + " x " + juce::String (s.h));
        const auto l = layoutEditor (s.w, s.h);
        EXPECT_EQ (l.patternEditor.getWidth(), s.patternWidth);
        EXPECT_EQ (l.view.getHeight(), s.viewHeight);
        EXPECT_EQ (l.view.getWidth(), s.w - 44);
        EXPECT_EQ (l.notationPanel.getHeight(), s.panelHeight);
        EXPECT_EQ (l.knobLabels[3].getWidth(), s.knobColumn);
        // Moved to 0, 0 so only the size is compared: a knob is 20 taller than it is wide, 67 by
        // 87 at the default size.
        EXPECT_EQ (str (l.knobs[3].withPosition (0, 0)), str ({ 0, 0, s.knobSize, s.knobSize + 20 }));
        // Knobs hang from the bottom edge: 476 - 114 = 362, as in DefaultSize.
        EXPECT_EQ (l.knobs[3].getY(), s.h - 114);

        // The top row, the header's toggles and the choice block hang from the right edge.
        EXPECT_EQ (str (l.presetBox), str ({ s.w - 212, 52, 190, 46 }));
        // Each right-edge offset reproduces the default boxes: 1040 - 352 = 688 for the DNA
        // button, 1040 - 444 = 596 for help.
        EXPECT_EQ (str (l.dnaButton), str ({ s.w - 352, 52, 132, 46 }));
        EXPECT_EQ (str (l.helpButton), str ({ s.w - 444, 52, 40, 46 }));
        EXPECT_EQ (str (l.bypassToggle), str ({ s.w - 271, 12, 84, 24 }));
        // The tempo field ends 22 from both the right and the bottom edge: x from w - 148 plus 126
        // wide, y from h - 54 plus 32 high.
        EXPECT_EQ (str (l.choiceBoxes[EditorLayout::bpmRow]), str ({ s.w - 148, s.h - 54, 126, 32 }));
        EXPECT_EQ (l.choiceLabels[EditorLayout::cycleRow].getY(), s.h - 136);

        // The panel covers the view and every control below it, not the top row.
        EXPECT_TRUE (l.notationPanel.contains (l.view));
        EXPECT_TRUE (l.notationPanel.contains (l.knobs[0]));
        EXPECT_TRUE (l.notationPanel.contains (l.choiceBoxes[EditorLayout::bpmRow]));
        EXPECT_FALSE (l.notationPanel.intersects (l.patternEditor));
        EXPECT_FALSE (l.notationPanel.intersects (l.errorLabel));
    }
}

// The logo band spans the width less 22 on each side; the maker's logo is right-aligned in it, 871
// + 147 = 1018 at 1040, and the product logo is left-aligned.
TEST (EditorLayout, HeaderLogos)
{
    const struct
    {
        int w;
        bool hasProduct;
        // Without a product logo the product box is the whole band, 996 wide at 1040.
        Rect product, maker;
    } cases[] = {
        { 1040, true, { 22, 10, 73, 28 }, { 871, 10, 147, 28 } },
        { 1040, false, { 22, 10, 996, 28 }, { 871, 10, 147, 28 } },
        { 1900, true, { 22, 10, 73, 28 }, { 1731, 10, 147, 28 } },
        { 200, true, { 22, 10, 73, 28 }, { 95, 10, 83, 28 } }, // the maker's logo takes what is left
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + (c.hasProduct ? " with" : " without") + " product logo");
        const auto boxes = layoutHeaderLogos (c.w, 476, c.hasProduct);
        EXPECT_EQ (str (boxes.band), str ({ 22, 10, c.w - 44, 28 }));
        EXPECT_EQ (str (boxes.product), str (c.product));
        EXPECT_EQ (str (boxes.maker), str (c.maker));
    }

    // The toggles stay clear of the maker's logo.
    const auto l = layoutEditor (1040, 476);
    // At the default size the bypass toggle ends at 769 + 84 = 853, left of the maker's logo at
    // 871.
    EXPECT_LT (l.bypassToggle.getRight(), layoutHeaderLogos (1040, 476, true).maker.getX());
}

TEST (EditorTexts, ErrorLineCountsCharactersFromOne)
{
    // The escapes are UTF-8 bytes, so byte offsets and character indices in it differ.
    const juce::String accented = juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9 x(");
    const struct
    {
        juce::String text;
        // Offsets into the UTF-8 bytes of the text, and the index of the character they fall in.
        int byteOffset;
        int characterIndex;
    } cases[] = {
        { "x(3,8", 5, 5 },  // at the end of the text
        { ")x", 0, 0 },     // the first character is shown as 1
        { accented, 8, 6 }, // two two-byte letters before it
        { accented, 1, 0 }, // inside a letter: that letter
        { "x", 40, 1 },     // past the end: the whole text
        { "", 0, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text + " @ " + juce::String (c.byteOffset));
        EXPECT_EQ (characterIndexOfByte (c.text, c.byteOffset), c.characterIndex);
        // The line shows the index counted from 1, so even the empty text at offset 0 reads "(at
        // 1)".
        EXPECT_EQ (errorLineText ("Missing )", c.text, c.byteOffset), "Missing )  (at " + juce::String (c.characterIndex + 1) + ")");
    }
}

TEST (EditorTexts, ToggleAndNotice)
{
    EXPECT_EQ (driftVaryText (true), "Drift  vary");
    EXPECT_EQ (driftVaryText (false), "Drift  hold");
    EXPECT_EQ (nothingFitsNotice (vessaro::surpriseMe), "Surprise me: nothing fits this pattern");
    EXPECT_EQ (nothingFitsNotice (vessaro::shuffle), "Shuffle: nothing fits this pattern");
}

namespace
{
struct Item
{
    // The menu's item ID, its text and whether it opens a sub-menu.
    int id;
    juce::String text;
    bool hasSubMenu;
};

// Lists the items of one menu's top level with separators left out; a sub-menu's items are read by
// calling this again on that sub-menu.
std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (! item.isSeparator)
            items.push_back ({ item.itemID, item.text, item.subMenu != nullptr });
    }
    return items;
}
} // namespace

TEST (EditorMenus, MutationMenuHoldsTheRhythmicKinds)
{
    const auto items = itemsOf (makeMutationMenu());
    const char* names[] = { "Surprise me", "Push", "Fill", "Ghost", "Roll", "Space", "Answer", "Shuffle" };
    ASSERT_EQ (items.size(), std::size (names));
    for (size_t i = 0; i < items.size(); ++i)
    {
        // Kinds are numbered 1 to 8 in menu order, so 0 belongs to no kind.
        EXPECT_EQ (items[i].id, (int)i + 1);
        EXPECT_EQ (items[i].text, names[i]);
    }
}

TEST (EditorMenus, PresetMenuGroupsRunsAndListsUsersBelowTheCommands)
{
    // Only category and name matter to the menu; the pattern is given a value of one character.
    auto preset = [] (const char* category, const char* name)
    {
        Preset p;
        p.category = category;
        p.name = name;
        p.pattern = "x";
        return p;
    };
    // A category that comes back after another makes a second sub-menu.
    const std::vector<Preset> factory{ preset ("A", "a1"), preset ("A", "a2"), preset ("B", "b1"), preset ("A", "a3") };
    std::vector<Preset> users;
    // Five more user presets than the menu lists, to check the cap of 4,000.
    for (int i = 0; i < 4005; ++i)
        users.push_back (preset ("User", ("u" + std::to_string (i)).c_str()));

    juce::PopupMenu menu;
    fillPresetMenu (menu, factory, users);
    const auto top = itemsOf (menu);
    // Three factory sub-menus for the runs A, B, A, one for users, then the two commands.
    ASSERT_EQ (top.size(), 6u);
    const char* topTexts[] = { "A", "B", "A", "User", "Save preset...", "Show presets folder" };
    for (size_t i = 0; i < top.size(); ++i)
        EXPECT_EQ (top[i].text, topTexts[i]) << i;
    EXPECT_EQ (top[4].id, 9000);
    EXPECT_EQ (top[5].id, 9001);

    // A second walk over the top level, this time into each item's sub-menu.
    juce::PopupMenu::MenuItemIterator it (menu);
    std::vector<std::vector<Item>> subMenus;
    while (it.next())
        if (it.getItem().subMenu != nullptr)
            subMenus.push_back (itemsOf (*it.getItem().subMenu));
    ASSERT_EQ (subMenus.size(), 4u);
    EXPECT_EQ (subMenus[0].size(), 2u);
    // The second A run holds a3, the fourth factory preset, so its ID is its place in the whole
    // list plus 1.
    EXPECT_EQ (subMenus[2][0].id, 4); // numbered through the whole list
    // At most 4,000 user presets: the last ID stays below "Save preset...".
    ASSERT_EQ (subMenus[3].size(), 4000u);
    // User IDs start at 5000, so 4,000 of them end at 8999, just under 9000 for "Save preset...".
    EXPECT_EQ (subMenus[3].front().id, 5000);
    EXPECT_EQ (subMenus[3].back().id, 8999);

    juce::PopupMenu noUsers;
    fillPresetMenu (noUsers, factory, {});
    // With no users there is no user sub-menu: three category menus and the two commands.
    EXPECT_EQ (itemsOf (noUsers).size(), 5u);
}

TEST (EditorMenus, PresetChoiceByItemId)
{
    const struct
    {
        int id;
        PresetChoice expected;
    } cases[] = {
        { 0, {} },
        { 1, { PresetChoice::factoryPreset, 0 } },
        { 55, { PresetChoice::factoryPreset, 54 } },
        { 56, {} },
        { 4999, {} },
        { 5000, { PresetChoice::userPreset, 0 } },
        { 5002, { PresetChoice::userPreset, 2 } },
        { 5003, {} }, // after the list shrank
        { 9000, { PresetChoice::save } },
        { 9001, { PresetChoice::showFolder } },
        { 9002, {} },
        { -1, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_EQ (presetChoiceFor (c.id, 55, 3), c.expected);
    }
    // With 5000 user presets the highest listed ID still maps: 8999 - 5000 = 3999, the last of the
    // 4,000.
    EXPECT_EQ (presetChoiceFor (8999, 55, 5000), (PresetChoice{ PresetChoice::userPreset, 3999 }));
}
