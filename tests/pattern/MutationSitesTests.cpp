/*
 * Tests the parts mutate uses to choose and apply one rhythmic edit. These are each kind's op
 * weights, how surprise me shifts them with complexity, and chooseMutationOp. They also include
 * nudgeNumber on a step's suffix, pickHitWord, and the tree walks that collect sites, hit words,
 * call texts and note words. Many cases also fix how many draws a call takes from the generator.
 * They step a copy named shadow the expected number of times and compare states, since every later
 * choice in a mutation depends on that count.
 */
#include "MutatorInternal.h"

#include <gtest/gtest.h>

#include <charconv>

using namespace vessaro;
using namespace vessaro::detail;

namespace
{
// The first draw of seed 0 is even (a nudge down), of seed 0xFFFFFFFF odd (up).
constexpr uint32_t seedDown = 0;
constexpr uint32_t seedUp = 0xFFFFFFFFu;

// degreeOf reads the whole word as a decimal int and returns -100000 for any word that does not
// parse completely. moveByDegrees appends "+steps", so a move shows in the text.
MutationContext numberNotes()
{
    MutationContext context;
    context.degreeOf = [] (std::string_view word)
    {
        int degree = 0;
        const auto [end, error] = std::from_chars (word.data(), word.data() + word.size(), degree);
        return error == std::errc() && end == word.data() + word.size() ? degree : -100000;
    };
    context.moveByDegrees = [] (std::string_view word, int steps)
    { return std::string (word) + "+" + std::to_string (steps); };
    return context;
}
} // namespace

TEST (MutationSites, WeightRows)
{
    struct Case
    {
        int kind;
        int complexity;
        // Each expected row starts all zero, and only the listed ops are set before comparing
        // whole arrays.
        std::vector<std::pair<MutationOp, double>> weights; // every other op weighs 0
    };
    const Case cases[] = {
        { push, 0, { { MutationOp::delay, 6 }, { MutationOp::anticipate, 4 } } },
        { fill, 40, { { MutationOp::fillEnd, 8 }, { MutationOp::roll, 2 } } },
        { vessaro::ghost, 0, { { MutationOp::ghost, 8 } } },
        { vessaro::roll, 0, { { MutationOp::fillEnd, 1 }, { MutationOp::roll, 8 } } },
        // The thinning ops are halved together: thin 2/3, the other two 1/6 each.
        { space, 0, { { MutationOp::dropModifier, 1 }, { MutationOp::unwrap, 1 }, { MutationOp::thin, 4 } } },
        { vessaro::answer, 0, { { MutationOp::answer, 8 } } },
        { shuffle, 0, { { MutationOp::swapNext, 4 }, { MutationOp::rotate, 4 } } },
        { transpose, 0, {} },
        { harmonise, 0, {} },
        { 16, 0, {} },
        { -1, 0, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        std::array<double, mutationOpCount> expected{};
        for (const auto& [op, w] : c.weights)
            expected[static_cast<size_t> (op)] = w;
        EXPECT_EQ (scaledOpWeights (c.complexity, c.kind), expected);
    }

    // mutationOpWeight is the raw table entry, before any scaling by complexity.
    EXPECT_EQ (mutationOpWeight (surpriseMe, MutationOp::changeModifier), 4);
    EXPECT_EQ (mutationOpWeight (surpriseMe, MutationOp::rotate), 1);
}

TEST (MutationSites, SurpriseMeScalesByBusyness)
{
    struct Case
    {
        int complexity;
        double subdivide, thin, toggleHit;
    };
    // Complexity is held between 0 and 16. Across that range subdivide falls linearly from 4 to 0,
    // thin rises from 1 to 6, and toggleHit stays at 3. At 8, halfway, this gives 2 and 3.5.
    // Values below 0 act like 0, and values above 16 act like 16.
    const Case cases[] = {
        { -5, 4.0, 1.0, 3.0 },
        { 0, 4.0, 1.0, 3.0 },
        { 8, 2.0, 3.5, 3.0 },
        { 16, 0.0, 6.0, 3.0 },
        { 40, 0.0, 6.0, 3.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.complexity);
        const auto w = scaledOpWeights (c.complexity, surpriseMe);
        EXPECT_DOUBLE_EQ (w[static_cast<size_t> (MutationOp::subdivide)], c.subdivide);
        EXPECT_DOUBLE_EQ (w[static_cast<size_t> (MutationOp::thin)], c.thin);
        EXPECT_DOUBLE_EQ (w[static_cast<size_t> (MutationOp::toggleHit)], c.toggleHit);
    }
}

TEST (MutationSites, ChooseMutationOpForFixedSeeds)
{
    using enum MutationOp;
    struct Case
    {
        uint32_t seed;
        int complexity;
        int kind;
        MutationOp ops[3];
    };
    const Case cases[] = {
        { 0, 0, push, { anticipate, delay, anticipate } },
        { 1, 0, push, { anticipate, delay, delay } },
        { 0, 0, surpriseMe, { roll, delay, roll } },
        { 5, 0, surpriseMe, { roll, toggleHit, addModifier } },
        { 5, 20, surpriseMe, { thin, toggleHit, changeModifier } },
        { 7, 16, surpriseMe, { thin, thin, unwrap } },
        { 3, 0, space, { thin, dropModifier, dropModifier } },
        { 9, 3, shuffle, { rotate, rotate, rotate } },
        // No weight at all: the draw is still made, and changeModifier comes back.
        { 0, 0, transpose, { changeModifier, changeModifier, changeModifier } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "seed " << c.seed << " kind " << c.kind);
        auto random = XorShift64::seededForText (c.seed);
        auto shadow = random;
        for (const auto op : c.ops)
        {
            EXPECT_EQ (chooseMutationOp (random, c.complexity, c.kind), op);
            shadow.next();
            // The state after each choice must equal the shadow's after one next(), so each call
            // costs exactly one draw.
            EXPECT_EQ (random.state, shadow.state); // exactly one draw
        }
    }
}

TEST (MutationSites, NudgeNumber)
{
    const std::string huge (40, '9');
    struct Case
    {
        std::string suffix;
        char marker;
        int low, high;
        const char* down; // after a nudge down
        const char* up;   // after a nudge up
    };
    // A draw moves the marker's number one step down or up, held within low and high. So 3 becomes
    // 2 or 4, and 4 stays at 4 when nudged up. A value out of range is pulled into range whatever
    // the draw, so 9 becomes 4. A marker with no number gets low. In "?0.5@3!2" only the number
    // after '@' changes.
    const Case cases[] = {
        { "*3", '*', 2, 4, "*2", "*4" },
        { "*4", '*', 2, 4, "*3", "*4" },
        { "*9", '*', 2, 4, "*4", "*4" },
        { "*", '*', 2, 4, "*2", "*2" },
        { "*1.5", '*', 2, 4, "*2.5", "*2.5" },
        { "!", '!', 2, 3, "!2", "!2" },
        { "?0.5@3!2", '@', 2, 4, "?0.5@2!2", "?0.5@4!2" },
        { "@99999999999", '@', 2, 4, "@4", "@4" }, // too long for an int: clamped, never thrown
        { "@" + huge, '@', 2, 4, "@4", "@4" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.suffix);
        for (const auto seed : { seedDown, seedUp })
        {
            auto random = XorShift64::seededForText (seed);
            auto shadow = random;
            auto suffix = c.suffix;
            EXPECT_TRUE (nudgeNumber (suffix, c.marker, c.low, c.high, random));
            EXPECT_EQ (suffix, seed == seedDown ? c.down : c.up);
            shadow.next();
            EXPECT_EQ (random.state, shadow.state);
        }
    }

    // When the marker is absent, nudgeNumber returns false, leaves the text as it was and draws
    // nothing.
    for (const char* suffix : { "", "?0.5", "(3,8)" })
    {
        SCOPED_TRACE (suffix);
        auto random = XorShift64::seededForText (0);
        const auto start = random.state;
        std::string text = suffix;
        EXPECT_FALSE (nudgeNumber (text, '*', 2, 4, random));
        EXPECT_EQ (text, suffix);
        EXPECT_EQ (random.state, start);
    }
}

TEST (MutationSites, PickHitWord)
{
    struct Case
    {
        const char* text;
        size_t index;
        std::vector<std::string> hitWords;
        uint32_t seed;
        const char* word;
        int draws;
    };
    // Only the top-level list is searched, and groups are skipped. A hit word in the tree wins
    // over the hitWords list, at no draw. Without one, the list is used at the cost of one draw,
    // and if the list is empty "x" comes back, also without a draw.
    const Case cases[] = {
        { "[x x] ~ bd", 1, {}, 0, "bd", 0 }, // the group is passed over, not entered
        { "sn ~ bd", 1, { "q" }, 0, "sn", 0 },
        { "sn ~ ~", 2, {}, 0, "sn", 0 },
        { "~ ~", 0, {}, 0, "x", 0 },
        { "~ ~", 1, { "a", "b", "c" }, 0, "a", 1 },           // 0xdc1b77ae % 3 = 0
        { "~ ~", 1, { "a", "b", "c" }, 0xFFFFFFFFu, "b", 1 }, // 0x9c9953ef % 3 = 1
        { "", 0, {}, 0, "x", 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto tree = buildSourceTree (c.text);
        auto random = XorShift64::seededForText (c.seed);
        auto shadow = random;
        EXPECT_EQ (pickHitWord (tree, c.index, c.hitWords, random), c.word);
        for (int i = 0; i < c.draws; ++i)
            shadow.next();
        EXPECT_EQ (random.state, shadow.state);
    }
}

TEST (MutationSites, SitesInTextOrder)
{
    auto tree = buildSourceTree ("x [~ x] every(2, rev, y)");
    std::vector<MutationSite> sites;
    // Sites come in text order, with each group listed before its contents. depth counts levels
    // inside groups or call arguments. The every(...) call is not a site itself; only the steps of
    // its pattern argument are. Each site holds a pointer to the vector it lives in plus an index.
    collectSites (tree, sites, 0);

    struct Expected
    {
        const char* printed;
        int depth;
    };
    const Expected expected[] = { { "x", 0 }, { "[~ x]", 0 }, { "~", 1 }, { "x", 1 }, { "y", 1 } };
    ASSERT_EQ (sites.size(), std::size (expected));
    for (size_t i = 0; i < sites.size(); ++i)
    {
        SCOPED_TRACE (i);
        std::string printed;
        printSourceNode ((*sites[i].list)[sites[i].index], printed);
        EXPECT_EQ (printed, expected[i].printed);
        EXPECT_EQ (sites[i].depth, expected[i].depth);
    }
    // Sites point into the tree that was walked, so they stay valid only while that tree lives and
    // its vectors are not resized.
    EXPECT_EQ (sites[1].list, &tree);
    EXPECT_EQ (sites[4].list, &tree[2].layers[0]);
}

TEST (MutationSites, WordAndCallWalks)
{
    auto tree = buildSourceTree ("bd ~ [sn _ 3] every(2, rev, 5 hh) rev(hh) every(2, rev, <sn 7*2>)");

    std::vector<std::string> hits;
    collectHitWords (tree, hits);
    // Hit words come in text order from every level, calls included, as written without their
    // suffixes. Rests and holds are left out, and repeated words such as "hh" are kept.
    EXPECT_EQ (hits, (std::vector<std::string>{ "bd", "sn", "3", "5", "hh", "hh", "sn", "7" }));

    std::vector<std::string> calls{ "rev(" };
    collectCallTexts (tree, calls);
    // Call openings are appended only when they are not already present. "rev(" was given, and the
    // every opening that appears twice is added once.
    EXPECT_EQ (calls, (std::vector<std::string>{ "rev(", "every(2, rev, " }));

    std::vector<SourceNode*> notes;
    collectNoteWords (tree, {}, notes);
    EXPECT_TRUE (notes.empty());

    // Only words the context reads as whole numbers count as notes, here 3, 5 and 7. The results
    // are pointers into the tree, and each node keeps its suffix, such as "*2".
    collectNoteWords (tree, numberNotes(), notes);
    ASSERT_EQ (notes.size(), 3u);
    EXPECT_EQ (notes[0], &tree[2].layers[0][2]);
    EXPECT_EQ (notes[1]->text, "5");
    EXPECT_EQ (notes[2]->suffix, "*2");
}
