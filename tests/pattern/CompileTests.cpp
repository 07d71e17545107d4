/*
 * Checks the compile path from text to pattern, from the raw line pass through to rendered
 * timings. `detail::scanLines` splits a text into definitions and comments, and `compile` turns
 * the whole text into a result holding a pattern, an ok flag, an error message and a byte offset.
 * The render, `compileOk` and timing helpers check what a successful compile plays. A failed
 * compile must leave the pattern empty, and a successful one must carry no error. A refusal
 * callback in `ParseOptions` can reject plain words, and the same text must always give the same
 * output.
 */
#include "LineScan.h"
#include "Render.h"

using namespace vessaro;
using namespace pelmortest;

TEST (Compile, LinesCommentsAndDefinitions)
{
    // Each case gives a text, the definition names the scan must find in order, and how many
    // comments it must find.
    struct Case
    {
        const char* text;
        std::vector<std::string> names;
        size_t comments;
    };
    // A definition needs a single name at the start of its own line, so "a b = c", "2x = y" and "=
    // x" define nothing. In the multi-line case, b and c are defined even though c's body is
    // empty, and the commented line counts only as a comment. A comment needs no space before it,
    // as "x//y" shows.
    const Case cases[] = {
        { "riff = c3 e3 // bass", { "riff" }, 1 },
        { "  _a2=x", { "_a2" }, 0 },
        { "a b = c", {}, 0 },
        { "2x = y", {}, 0 },
        { "x", {}, 0 },
        { "= x", {}, 0 },
        { "a\nb = x\n// c = y\nc=", { "b", "c" }, 1 },
        { "x//y", {}, 1 },
        { "/", {}, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto scan = detail::scanLines (c.text);
        // This is an ASSERT rather than an EXPECT so that the indexing below never runs past the
        // end of definitions.
        ASSERT_EQ (scan.definitions.size(), c.names.size());
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_EQ (scan.definitions[i].name, c.names[i]);
        EXPECT_EQ (scan.comments.size(), c.comments);
    }

    // Worked offsets in "riff = c3 e3 // bass": the name starts at byte 0 and the body is bytes 6
    // to 13. That range starts at the space after '=' and stops where '//' begins, so its
    // surrounding spaces are included.
    const auto riff = detail::scanLines ("riff = c3 e3 // bass").definitions[0];
    EXPECT_EQ (riff.nameOffset, 0u);
    EXPECT_EQ (riff.bodyBegin, 6u);
    EXPECT_EQ (riff.bodyEnd, 13u);
}

TEST (Compile, TextsWithoutStepsGiveTheEmptyPattern)
{
    // Each text is blank, holds only comments, or defines a name without ever playing it. All of
    // them must compile cleanly to the empty pattern, with no message and offset 0.
    for (const char* text : { "", "  \t\n ", "// nothing\n  // here", "a = x\n// c" })
    {
        SCOPED_TRACE (text);
        const auto result = compile (text, {});
        EXPECT_TRUE (result.ok);
        EXPECT_TRUE (result.pattern.isEmpty());
        EXPECT_EQ (result.errorOffset, 0u);
        EXPECT_TRUE (result.error.empty());
    }
}

TEST (Compile, DefinitionsAreSharedAndOrdered)
{
    // Playing a twice splits the cycle into two halves, and each half holds a's two x steps. That
    // gives four quarter-length events at 0, 0.25, 0.5 and 0.75.
    expectTimings (render ("a = x x\na a"), { { 0.0, 0.25 }, { 0.25, 0.25 }, { 0.5, 0.25 }, { 0.75, 0.25 } });
    const auto shared = compileOk ("a = x x\na a");

    // b inside a's body is a plain word: it is defined on a later line.
    expectTimings (render ("a = b\nb = x x\na"), { { 0.0, 1.0 } });

    // Everything after '//' is dropped, so only x remains and it fills the whole cycle.
    expectTimings (render ("x // y\n// z"), { { 0.0, 1.0 } });
    expectTimings (render ("x//y"), { { 0.0, 1.0 } });
    // The four top-level steps each take 0.25. The rest leaves the gap at 0.25, the bracketed pair
    // splits 0.5 to 0.75 into two eighths, and the alternation plays one event in the last
    // quarter.
    expectTimings (render ("bd ~ [sn sn] <hh oh>", 1), { { 0.0, 0.25 }, { 0.5, 0.125 }, { 0.625, 0.125 }, { 0.75, 0.25 } });
}

TEST (Compile, ErrorsCarryTheirMessageAndByteOffset)
{
    // This is shared because two cases below report the same stray ']' message.
    const std::string rightBracket = "unexpected ']'. There is no '[' open here. Remove it, or open one before the notes it holds";

    struct Case
    {
        std::string text;
        size_t offset;
        std::string message;
    };
    // Offsets point at the offending byte. In "a = x\na = y", 6 is the second line's name, and in
    // "a =\nx", 3 is the end of the empty first line. For mixed separators the offset lands on
    // whichever separator comes second: '|' at 6, or ',' at 7.
    const Case cases[] = {
        { "_ x", 0, "'_' needs a step before it" },
        { "[_ x]", 1, "'_' needs a step before it" },
        { "a = x\na = y", 6, "'a' is defined twice" },
        { "a =\nx", 3, "'a' is empty" },
        { "a = x ]", 6, rightBracket },
        { "a = [x", 6, "expected ']' to close '['. Add one at the end of it" },
        { "[x, y | z]", 6, "a group uses ',' to layer or '|' to choose, not both. Use one or the other, as in [bd, sn] or [bd | sn]" },
        { "[x | y , z]", 7, "a group uses ',' to layer or '|' to choose, not both. Use one or the other, as in [bd, sn] or [bd | sn]" },
        { "<x, y>", 2, "',' and '|' are not allowed inside < >. Alternatives are separated by spaces, as in <bd sn>" },
        { "[x", 2, "expected ']' to close '['. Add one at the end of it" },
        { "<x", 2, "expected '>' to close '<'. Add one at the end of it" },
        { "x ]", 2, rightBracket },
        { "x )", 2, "unexpected ')'. There is no '(' open here. Remove it, or open one after a verb like rev(" },
        { "x ,", 2, "unexpected ','. A ',' layers notes inside brackets, as in [c3, e3], or separates a verb's arguments" },
        // "x =" alone would be an empty definition of x.
        { "y x =", 4, "unexpected '='. A name is defined at the start of its own line, as in riff = c3 e3" },
        { "x >", 2, "unexpected '>'. There is no '<' open here. Remove it, or open one before the alternatives" },
        { "x |", 2, "unexpected '|'. A '|' chooses between layers inside brackets, as in [bd | sn]" },
        { "x .5", 2, "unexpected '.'. It cannot start a step" },
        { "x *2", 2, "unexpected '*'. A modifier goes straight after the thing it changes, as in x*" },
        { "\xc3\xa9 ]", 3, rightBracket }, // offsets count bytes, not characters
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // No options are given, so nothing is refused and every failure comes from the notation
        // itself.
        const auto result = compile (c.text, {});
        EXPECT_FALSE (result.ok);
        // A failure must never hand back a partly built pattern.
        EXPECT_TRUE (result.pattern.isEmpty());
        EXPECT_EQ (result.errorOffset, c.offset);
        EXPECT_EQ (result.error, c.message);
    }
}

TEST (Compile, RefusalAppliesToPlainWordsOnly)
{
    // The callback refuses a word by returning a non-empty message and accepts it by returning an
    // empty string.
    ParseOptions options;
    options.refuse = [] (std::string_view w)
    { return w == "cc" ? std::string ("no") : std::string(); };

    // The refusal is reported at the refused word's own byte, which is 2 here, with the callback's
    // message passed on unchanged.
    const auto refused = compile ("x cc", options);
    EXPECT_FALSE (refused.ok);
    EXPECT_EQ (refused.errorOffset, 2u);
    EXPECT_EQ (refused.error, "no");

    // Definition names are looked up before the refusal is asked.
    EXPECT_TRUE (compile ("cc = x\ncc cc", options).ok);
}

TEST (Compile, SameTextRendersTheSameEveryTime)
{
    // The text mixes '|' choices with an alternation, so it exercises both random and
    // cycle-dependent output.
    const char* text = "bd [sn | ~ sn] <hh [oh oh]> [x | ~]";
    const auto a = compileOk (text);
    const auto b = compileOk (text);
    // The compiled seed is 0, so every random choice is drawn from the same seed each time the
    // text is compiled.
    EXPECT_EQ (a.seed, 0u);
    // The two compiles must agree on every cycle compared, and 64 is passed as the count.
    EXPECT_TRUE (samePatternOutput (a, b, 64));
}
