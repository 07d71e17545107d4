/*
 * Checks the mutator's source tree. buildSourceTree reads pattern text into a list of SourceNode
 * steps: words with their suffix, bracket groups holding layers and one separator, and calls whose
 * text keeps the verb and its leading arguments. printSourceTree writes a list back in a
 * normalised spelling, and tidySourceTree simplifies a tree in place between the two. readSuffix,
 * the word predicates and setHitWords are tested on their own, on a cursor or on nodes from a
 * built tree. Malformed and very deep text must still read and print, and the last test compiles
 * original and reprinted text to show they play alike.
 */
#include "MutatorInternal.h"

#include <gtest/gtest.h>

using namespace vessaro::detail;

namespace
{
std::string reprint (const std::string& text)
{
    return printSourceTree (buildSourceTree (text));
}

std::string tidied (const std::string& text)
{
    auto tree = buildSourceTree (text);
    tidySourceTree (tree);
    return printSourceTree (tree);
}

// Counts nesting levels by recursing into every layer: a flat list is 0 and "[x]" is 1.
int depthOf (const std::vector<SourceNode>& list)
{
    int deepest = 0;
    for (const auto& node : list)
        for (const auto& layer : node.layers)
            deepest = std::max (deepest, 1 + depthOf (layer));
    return deepest;
}
} // namespace

TEST (SourceTree, PrintsBackInTheNotationsOwnForm)
{
    struct Case
    {
        const char* text;
        const char* printed;
    };
    // A group keeps the first separator it meets for all its layers, '&' vanishes, and missing
    // closers are added innermost first.
    const Case cases[] = {
        { "", "" },
        { " \t\n ", "" },
        { "x  ~\n[x  x]", "x ~ [x x]" },
        { "x ~ swing(0.6, x*4) x", "x ~ swing(0.6, x*4) x" },
        { "every(4,rev,x ~ x x)", "every(4,rev, x ~ x x)" },
        { "rev(x ~ x)", "rev(x ~ x)" },
        { "x(3,8,2)?0.5 [x x]*2 <x ~>? ~*2", "x(3,8,2)?0.5 [x x]*2 <x ~>? ~*2" },
        { "[x, ~ x | x]", "[x, ~ x, x]" },
        { "[x | x, ~]", "[x | x | ~]" },
        { "x& ~", "x ~" },
        { "x *2", "x 2" },          // a modifier after a blank is a stray character
        { "rev(x x", "rev(x x" },   // an unclosed call is the word rev with a suffix
        { "x <y [z", "x <y [z]>" }, // missing closers are tolerated at the end
        { "every(2, [x, y], <a b>)", "every(2, [x, y], <a b>)" },
        { "off(0.25, x) ~", "off(0.25, x) ~" },
        { "foo(x)", "foo(x)" }, // not a verb: a word with a suffix
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (reprint (c.text), c.printed);
    }
}

TEST (SourceTree, ReadsStepsAsWritten)
{
    const auto tree = buildSourceTree ("x ~ swing(0.6, x*4) x");
    ASSERT_EQ (tree.size(), 4u);
    EXPECT_EQ (tree[1].text, "~");
    EXPECT_EQ (tree[2].kind, SourceNode::call);
    // A call's text holds the verb, the opening parenthesis and every argument before the pattern,
    // including the trailing blank.
    EXPECT_EQ (tree[2].text, "swing(0.6, ");
    ASSERT_EQ (tree[2].layers.size(), 1u);
    ASSERT_EQ (tree[2].layers[0].size(), 1u);
    EXPECT_EQ (tree[2].layers[0][0].text, "x");
    EXPECT_EQ (tree[2].layers[0][0].suffix, "*4");
    EXPECT_EQ (tree[3].text, "x");

    EXPECT_EQ (buildSourceTree ("rev(x ~ x)")[0].text, "rev(");

    const auto word = buildSourceTree ("x(3,8,2)?0.5")[0];
    EXPECT_EQ (word.kind, SourceNode::word);
    EXPECT_EQ (word.text, "x");
    // x is not a verb, so the parenthesised numbers belong to the word's suffix.
    EXPECT_EQ (word.suffix, "(3,8,2)?0.5");

    const auto group = buildSourceTree ("[x, ~ x | x]*2")[0];
    EXPECT_EQ (group.kind, SourceNode::group);
    // Two separators give three layers; the first one, ',', is the one kept.
    EXPECT_EQ (group.layers.size(), 3u);
    EXPECT_EQ (group.separator, ',');
    EXPECT_EQ (group.suffix, "*2");
}

TEST (SourceTree, SuffixReader)
{
    struct Case
    {
        const char* text;
        const char* suffix;
        size_t endsAt;
    };
    // A leading blank reads nothing and leaves the cursor at 0; an unclosed argument list is read
    // to the end of the text.
    const Case cases[] = {
        { "*2?0.5 y", "*2?0.5", 6 },
        { " *2", "", 0 },
        { "%d3x y", "%d3x", 4 },
        { "@1.5!3.:0.5^100/2", "@1.5!3.:0.5^100/2", 17 },
        { "*2.x", "*2.", 3 }, // the trailing '.' is read again as a modifier of its own
        { "?.", "?.", 2 },
        { "!3.5", "!3.", 3 },
        { "(3,8,2)?", "(3,8,2)?", 8 },
        { "(3,8", "(3,8", 4 },
        { "*2&?", "*2", 2 }, // '&' ends the run
        { "*2~", "*2", 2 },
        { "", "", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // readSuffix returns the run it read and leaves pos just past it.
        SourceCursor cursor{ c.text, 0 };
        EXPECT_EQ (readSuffix (cursor), c.suffix);
        EXPECT_EQ (cursor.pos, c.endsAt);
    }
}

TEST (SourceTree, Tidy)
{
    struct Case
    {
        const char* text;
        const char* tidied;
    };
    // Silent layers go and duplicate layers merge. Single-child groups unwrap and hand their
    // suffix to the child, so "[[x]]*2" becomes "x*2". A rest or silent group loses its suffix.
    // Choices, alternations of several children and a group around a suffixed child stay.
    const Case cases[] = {
        { "[x, ~ ~]", "x" },
        { "[~, ~]", "~" },
        { "[x x, x x]", "[x x]" },
        { "[x, y, x, y]", "[x, y]" },
        { "[]", "~" },
        { "<>", "~" },
        { "~?0.5", "~" },
        { "[[x]]*2", "x*2" },
        { "<[x x]>", "[x x]" },
        { "[x*2]", "[x*2]" },
        { "[x | x]", "[x | x]" },
        { "<~ _>", "~" },
        { "[~ _]*2", "~" }, // a silent group becomes a plain rest
        { "<x y>", "<x y>" },
        { "rev([x]) [rev(~)]", "rev(x) ~" },
        { "[x, ~] _", "x _" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (tidied (c.text), c.tidied);
    }
}

TEST (SourceTree, WordPredicatesAndHitWords)
{
    // Steps 0 to 5 are x, ~, _, [~ _], rev(~) and [x, ~].
    const auto tree = buildSourceTree ("x ~ _ [~ _] rev(~) [x, ~]");
    EXPECT_TRUE (isHitWord (tree[0]));
    EXPECT_TRUE (isRestWord (tree[1]));
    EXPECT_FALSE (isHitWord (tree[2]) || isRestWord (tree[2]));
    EXPECT_FALSE (isHitWord (tree[3]));

    struct Case
    {
        size_t from, to;
        bool silent;
    };
    // An empty range counts as silent; steps 1 to 4 (rests, a hold, a silent group and a call over
    // a rest) are all silent; any range holding x is not.
    const Case cases[] = { { 0, 0, true }, { 1, 5, true }, { 0, 1, false }, { 5, 6, false } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.from << ".." << c.to);
        const std::vector<SourceNode> part (tree.begin() + static_cast<std::ptrdiff_t> (c.from), tree.begin() + static_cast<std::ptrdiff_t> (c.to));
        EXPECT_EQ (isSilentList (part), c.silent);
    }

    auto figure = buildSourceTree ("[x ~ _ y*2 rev(z)]")[0];
    // Every hit word, including those inside groups and calls, takes the new text and keeps its
    // suffix; rests and holds stay.
    setHitWords (figure, "bd");
    std::string printed;
    printSourceNode (figure, printed);
    EXPECT_EQ (printed, "[bd ~ _ bd*2 rev(bd)]");

    const auto made = makeWordNode ("sn");
    EXPECT_EQ (made.kind, SourceNode::word);
    EXPECT_EQ (made.text, "sn");
    EXPECT_TRUE (made.suffix.empty() && made.layers.empty());
    EXPECT_EQ (made.separator, ',');
}

TEST (SourceTree, HostileTextsEndSafely)
{
    struct Case
    {
        std::string text;
        std::string printed;
    };
    const std::string withNul ("x\0y", 3);
    // Closers at depth 0 are dropped, and a closer of the wrong kind inside a bracket ends that
    // bracket.
    const Case cases[] = {
        { ") x", "x" },
        { "x ] y > z | w , v )", "x y z w v" },
        { "[x ) y]", "[x] y" },
        { "<x ] y>", "<x> y" },
        { "rev(x]) y", "rev(x]) y" }, // never closes at depth 0: the word rev with a suffix
        { withNul, withNul },
        { "\xff\xfe (", "\xff\xfe" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (reprint (c.text), c.printed);
    }

    // Far deeper than any text the compiler accepts: read, tidied and printed
    // without exhausting the stack, the nesting cut at the limit.
    const std::pair<std::string, std::string> brackets[] = { { "[", "]" }, { "<", ">" }, { "rev(", ")" }, { "[x, ", "]" }, { "every(2, rev, ", "" } };
    // Each opener is repeated 5000 times around one x; the every form gets no closer at all and
    // relies on closers being tolerated at the end.
    for (const auto& [open, close] : brackets)
    {
        SCOPED_TRACE (open);
        std::string deep;
        for (int i = 0; i < 5000; ++i)
            deep += open;
        deep += "x";
        for (int i = 0; i < 5000; ++i)
            deep += close;
        auto tree = buildSourceTree (deep);
        EXPECT_LE (depthOf (tree), maxSourceNesting);
        tidySourceTree (tree);
        EXPECT_FALSE (printSourceTree (tree).empty());
    }
}

// What the mutator prints must compile to what was read.
TEST (SourceTree, PrintedTextPlaysTheSame)
{
    const char* texts[] = {
        "bd ~ [sn sn] <hh oh>",
        "x _ x [x, ~ x] [x | ~ | x x]",
        "<x [x <~ x>]> _ _ x",
        "x*2 [x x]/2 x?0.7 x(3,8,2) x!3 x@2 x^0.5 x:0.5 x. x*2. x?",
        "every(2, rev, x ~ x x) swing(0.6, x*4) ~",
        "off(0.25, rev, x [~ x])*2 <x ~>?0.5 [x, ~ x]!2 _",
        "c3'maj%ud8 ply(2, x ~) ramp(20, 100, x x x)",
    };
    for (const char* text : texts)
    {
        SCOPED_TRACE (text);
        const auto original = vessaro::compile (text, wordLanes());
        // Both texts compile with the same lanes, and samePatternOutput compares their output over
        // 8 cycles.
        const auto printed = vessaro::compile (printSourceTree (buildSourceTree (text)), wordLanes());
        ASSERT_TRUE (original.ok && printed.ok);
        EXPECT_TRUE (vessaro::samePatternOutput (original.pattern, printed.pattern, 8));
    }
}
