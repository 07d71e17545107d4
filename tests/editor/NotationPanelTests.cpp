/*
 * Tests NotationPanel, a panel listing notation rows of syntax, meaning and example, read from a
 * JSON document. The default constructor loads an embedded document of 23 rows. The panel lays
 * them out 12 per column in two columns sized by the panel, with a Close box at the top right. A
 * row under the pointer becomes the hover row. A release on a row passes its example to onPick,
 * and a release anywhere else calls onClose. The snapshot test writes two PNGs, one at each of two
 * sizes, each with a hover showing.
 */
#include "EditorTestKit.h"
#include "NotationPanel.h"
#include "VessaroLookAndFeel.h"

using editortest::mouseAt;

TEST (NotationPanel, EmbeddedRowsInOrder)
{
    const struct
    {
        const char *syntax, *meaning, *example;
    } expected[] = {
        { "x", "a hit (any word works)", "x x x x" },
        { "~", "a rest", "x ~ x ~" },
        { "_", "hold the previous step longer", "x _ x ~" },
        { "[a b]", "split a step into parts", "x [x x] x [x x x]" },
        { "[a, b]", "layer two sequences", "[x ~ x, ~ x ~ x ~]" },
        { "<a b>", "alternate: one option per cycle", "<x ~> x <x [x x]>" },
        { "a*n", "play it n times inside its step", "x*2 ~ x*3" },
        { "a/n", "play it once every n cycles", "x [x x]/2" },
        { "a!n", "repeat the step n times", "x!3 ~" },
        { "a?", "keep it half the time (a?0.8 for 80 %)", "x x? x x?0.3" },
        { "a(k,n)", "Euclidean: k hits over n steps", "x(3,8)" },
        { "a(k,n,r)", "Euclidean, rotated by r", "x(5,8,2)" },
        { "a@w", "give the step weight w", "x@3 x" },
        { "[a | b]", "choose one each cycle, the same way every time", "x [x x | ~ x] x [x | x*3]" },
        { "rev(a)", "the same bar, backwards", "rev(x ~ x x ~ ~ x ~)" },
        { "off(n, a)", "a copy of it, n of a cycle later, on top", "off(0.125, x ~ ~ ~ x ~ ~ ~)" },
        { "every(n, f, a)", "change it every nth cycle", "every(4, rev, x ~ x x ~ ~ x ~)" },
        { "iter(n, a)", "start one nth later each cycle", "iter(4, x ~ x x)" },
        { "ply(n, a)", "every hit becomes n", "ply(2, x ~ x ~)" },
        { "chunk(n, f, a)", "change a different nth each cycle", "chunk(4, rev, x ~ x x ~ ~ x ~)" },
        { "palindrome(a)", "forwards, then backwards", "palindrome(x x ~ x ~ ~ ~ ~)" },
        { "swing(n, a)", "swing this part only, 0 to 1", "x ~ swing(0.6, x*4) x" },
        { "accel(n, a)", "speed up across it (below 1 slows down)", "accel(2, x*8)" },
    };
    NotationPanel panel;
    const auto& rows = panel.getRows();
    // Checks the count first, so the loop never indexes past the expected table.
    ASSERT_EQ (rows.size(), std::size (expected));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_EQ (rows[i].syntax, expected[i].syntax);
        EXPECT_EQ (rows[i].meaning, expected[i].meaning);
        EXPECT_EQ (rows[i].example, expected[i].example);
    }
    // The panel must not take keyboard focus, so opening it leaves focus where it was.
    EXPECT_FALSE (panel.getWantsKeyboardFocus());
}

// Anything that is not an object holding a "rows" array gives no rows. Inside the array each entry
// is kept even when fields are missing, so "{}" still counts as a row with empty text.
TEST (NotationPanel, DocumentsItCannotReadGiveFewerRows)
{
    const struct
    {
        const char* json;
        size_t rows;
    } cases[] = {
        { "not json", 0 },
        { "", 0 },
        { "{\"rows\": 5}", 0 },
        { "{\"other\": []}", 0 },
        { "[1, 2]", 0 },
        { "{\"rows\": []}", 0 },
        { "{\"rows\": [{\"syntax\": \"x\"}, {}]}", 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.json);
        const auto rows = NotationPanel::parseRows (c.json);
        EXPECT_EQ (rows.size(), c.rows);
        for (const auto& r : rows)
            EXPECT_TRUE (r.meaning.isEmpty() && r.example.isEmpty());
    }
}

TEST (NotationPanel, Layout)
{
    // Row height is (338 - 64) / 12, about 22.83 px.
    const auto rh338 = (338.0f - 64.0f) / 12.0f;
    const struct
    {
        int width, height, row;
        juce::Rectangle<float> bounds;
        // The expected font heights go with each row height: 13 and 13 at 22.83, 14 and 13 at 28,
        // 18 and 17 at 40.
        float syntaxFont, meaningFont;
    } cases[] = {
        { 996, 338, 0, { 14.0f, 34.0f, 472.0f, rh338 }, 13.0f, 13.0f },
        { 996, 338, 11, { 14.0f, 34.0f + 11.0f * rh338, 472.0f, rh338 }, 13.0f, 13.0f },
        { 996, 338, 12, { 498.0f, 34.0f, 472.0f, rh338 }, 13.0f, 13.0f },
        { 996, 338, 22, { 498.0f, 34.0f + 10.0f * rh338, 472.0f, rh338 }, 13.0f, 13.0f },
        { 800, 400, 13, { 400.0f, 62.0f, 374.0f, 28.0f }, 14.0f, 13.0f },
        { 996, 2000, 1, { 14.0f, 74.0f, 472.0f, 40.0f }, 18.0f, 17.0f }, // row height capped at 40
        { 996, 100, 2, { 14.0f, 74.0f, 472.0f, 20.0f }, 13.0f, 13.0f },  // at least 20, past the bottom
        { 20, 100, 12, { 14.0f, 34.0f, -12.0f, 20.0f }, 13.0f, 13.0f },  // no width: no room for a row
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + " row " + juce::String (c.row));
        NotationPanel panel;
        panel.setSize (c.width, c.height);
        const auto r = panel.rowBounds (c.row);
        EXPECT_NEAR (r.getX(), c.bounds.getX(), 1e-3);
        EXPECT_NEAR (r.getY(), c.bounds.getY(), 1e-3);
        EXPECT_NEAR (r.getWidth(), c.bounds.getWidth(), 1e-3);
        EXPECT_NEAR (r.getHeight(), c.bounds.getHeight(), 1e-3);
        EXPECT_FLOAT_EQ (NotationPanel::syntaxFontHeight (r.getHeight()), c.syntaxFont);
        EXPECT_FLOAT_EQ (NotationPanel::meaningFontHeight (r.getHeight()), c.meaningFont);
        // The Close box keeps to the top right: 68 x 22 at y 8, its right edge 14 px in from the
        // panel's.
        EXPECT_EQ (panel.closeBounds(), juce::Rectangle<float> ((float)c.width - 82.0f, 8.0f, 68.0f, 22.0f));
    }
}

// Each column takes its left and top edges but not its right edge: x 14 to 485 on the left and 498
// to 969 on the right. Rows begin at y 34.
TEST (NotationPanel, RowAtIsHalfOpen)
{
    NotationPanel panel;
    panel.setSize (996, 338);
    const struct
    {
        int x, y, row;
    } cases[] = {
        { 14, 34, 0 },
        { 13, 34, -1 },
        { 14, 33, -1 },
        { 485, 40, 0 },
        { 486, 40, -1 },
        { 497, 34, -1 },
        { 498, 34, 12 },
        { 20, 57, 1 },
        { 969, 40, 12 },
        { 970, 40, -1 },
        { 500, 300, -1 },
        { 20, 320, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + "," + juce::String (c.y));
        EXPECT_EQ (panel.rowAt ({ c.x, c.y }), c.row);
    }

    // A panel built from an empty row list, so no point can hit a row.
    NotationPanel empty (std::vector<NotationPanel::Row>{});
    empty.setSize (996, 338);
    EXPECT_EQ (empty.rowAt ({ 20, 40 }), -1);
}

TEST (NotationPanel, HoverFollowsThePointer)
{
    NotationPanel panel;
    panel.setSize (996, 338);
    const struct
    {
        const char* name;
        juce::Point<float> at; // negative: the pointer leaves
        int row;
        bool close;
    } steps[] = {
        { "row 3", { 30.0f, 34.0f + 3.5f * 22.8f }, 3, false },
        { "inside row 3", { 300.0f, 34.0f + 3.2f * 22.8f }, 3, false },
        { "row 15", { 600.0f, 34.0f + 3.5f * 22.8f }, 15, false },
        { "Close", { 930.0f, 20.0f }, -1, true },
        { "margin", { 5.0f, 5.0f }, -1, false },
        { "row 0", { 30.0f, 40.0f }, 0, false },
        { "leaves", { -1.0f, -1.0f }, -1, false },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.name);
        // A negative point sends mouseExit instead of a move, and the hover must clear.
        if (s.at.x < 0.0f)
            panel.mouseExit (mouseAt (panel, { 0.0f, 0.0f }));
        else
            panel.mouseMove (mouseAt (panel, s.at, juce::ModifierKeys()));
        EXPECT_EQ (panel.getHoverRow(), s.row);
        EXPECT_EQ (panel.isCloseHovered(), s.close);
    }
}

// Only the release acts. It picks a row's example when it lands on a row; everywhere else, the
// gap, the title, the example line and a panel with no rows, it calls onClose.
TEST (NotationPanel, ReleasesPickOrClose)
{
    const struct
    {
        const char* name;
        juce::Point<float> at;
        const char* picked; // null: closes
        bool withRows;
    } cases[] = {
        { "row 0", { 30.0f, 40.0f }, "x x x x", true },
        { "row 11", { 30.0f, 34.0f + 11.5f * 22.8f }, "x(5,8,2)", true },
        { "row 12", { 500.0f, 40.0f }, "x@3 x", true },
        { "Close", { 914.0f, 8.0f }, nullptr, true },
        { "between the columns", { 490.0f, 40.0f }, nullptr, true },
        { "title line", { 100.0f, 12.0f }, nullptr, true },
        { "example line", { 100.0f, 320.0f }, nullptr, true },
        { "no rows", { 30.0f, 40.0f }, nullptr, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto made = c.withRows ? std::make_unique<NotationPanel>() : std::make_unique<NotationPanel> (std::vector<NotationPanel::Row>{});
        auto& panel = *made;
        panel.setSize (996, 338);
        juce::StringArray picks;
        int closes = 0;
        panel.onPick = [&] (const juce::String& example)
        { picks.add (example); };
        panel.onClose = [&]
        { ++closes; };

        panel.mouseDown (mouseAt (panel, c.at));
        EXPECT_TRUE (picks.isEmpty() && closes == 0) << "nothing on press";
        panel.mouseUp (mouseAt (panel, c.at));
        if (c.picked != nullptr)
            EXPECT_EQ (picks, juce::StringArray (c.picked));
        else
            EXPECT_TRUE (picks.isEmpty());
        EXPECT_EQ (closes, c.picked == nullptr ? 1 : 0);
        // No mouseMove was sent, and pressing or releasing must not set a hover row.
        EXPECT_EQ (panel.getHoverRow(), -1) << "a click leaves the hover alone";
    }

    // Releases with neither onPick nor onClose set must do nothing and not crash.
    NotationPanel unset;
    unset.setSize (996, 338);
    unset.mouseUp (mouseAt (unset, { 30.0f, 40.0f }));
    unset.mouseUp (mouseAt (unset, { 914.0f, 8.0f }));
}

TEST (NotationPanel, Snapshot)
{
    VessaroLookAndFeel lf;
    NotationPanel panel;
    panel.setLookAndFeel (&lf);
    panel.setSize (996, 338);
    // 4.5 rows down in the right column shows row 16 hovered.
    panel.mouseMove (mouseAt (panel, { 600.0f, 34.0f + 4.5f * 22.8f }, juce::ModifierKeys()));
    editortest::writeSnapshot (panel, "notation-panel");
    panel.setSize (800, 400);
    // After the resize to 800 wide, the Close box moves to x 718 to 786, so x 734 hovers it.
    panel.mouseMove (mouseAt (panel, { 930.0f - 196.0f, 20.0f }, juce::ModifierKeys()));
    editortest::writeSnapshot (panel, "notation-panel-800x400");
    panel.setLookAndFeel (nullptr);
}
