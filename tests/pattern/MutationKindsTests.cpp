/*
 * Pins the small pieces the mutator is built on. These are the name and family of each kind index,
 * the XorShift64 generator's seeding and first draws, and the shared word-lanes parse options.
 * They also include how a text is split into a header, definition slices and a main part. Expected
 * values are fixed numbers and strings, so any change to seeding, lane hashing or splitting shows
 * up as a failure.
 */
#include "MutatorInternal.h"

#include <gtest/gtest.h>

using namespace vessaro;
using detail::XorShift64;

TEST (MutationKinds, NamesAndFamilies)
{
    const char* names[] = { "Surprise me", "Push", "Fill", "Ghost", "Roll", "Space", "Answer", "Shuffle",
                            "Transpose", "Invert", "Retrograde", "Turn", "Sequence", "Smooth", "Ornament", "Harmonise" };
    for (int kind = 0; kind < 16; ++kind)
    {
        SCOPED_TRACE (kind);
        EXPECT_STREQ (mutationName (kind), names[kind]);
        // Kinds 0 to 7 are rhythmic and 8 to 15 melodic.
        EXPECT_EQ (isMelodicMutation (kind), kind >= 8);
    }
    // Out-of-range indices get an empty name. isMelodicMutation only compares with 8, so 1000
    // counts as melodic and -1 does not.
    EXPECT_STREQ (mutationName (16), "");
    EXPECT_STREQ (mutationName (-1), "");
    EXPECT_FALSE (isMelodicMutation (-1));
    EXPECT_TRUE (isMelodicMutation (1000));

    // Pins the enum values that other tests' loops rely on, such as kind < 8 for the rhythmic
    // kinds and transpose to harmonise for the melodic ones.
    static_assert (surpriseMe == 0 && shuffle == 7 && transpose == 8 && harmonise == 15);
    EXPECT_STREQ (mutationName (MutationKind::space), "Space");
}

TEST (MutationKinds, GeneratorFirstDraws)
{
    struct Case
    {
        uint32_t seed;
        uint64_t state;
        uint64_t draws[3];
    };
    // Seeds 0 and 1 differ only in bits the first draw does not show.
    const Case cases[] = {
        { 0, 0x9e3779b97f4a7c14ull, { 0xdc1b77ae, 0x74f0afbf, 0xe0194abe } },
        { 1, 0x9e3779b97f4a7c17ull, { 0xdc1b77ae, 0x44f06cb5, 0x4d3a47cb } },
        // The + 1 happens in 64 bits: 0x100000000 before the XOR.
        { 0xFFFFFFFFu, 0x100000000ull ^ 0x9e3779b97f4a7c15ull, { 0x9c9953ef, 0x40e0feb8, 0x7d98d8f8 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.seed);
        auto random = XorShift64::seededForText (c.seed);
        // Both the seeded state and the first three draws are fixed, so seeding and stepping are
        // checked separately.
        EXPECT_EQ (random.state, c.state);
        for (const auto d : c.draws)
            EXPECT_EQ (random.next(), d);
    }

    // Slice choice is seeded differently from text edits, pinned here by its first draw from seed
    // 0.
    EXPECT_EQ (XorShift64::seededForSliceChoice (0).next(), 0xcaca3fdfu);
}

TEST (MutationKinds, BelowAndCoinAreOneStep)
{
    auto random = XorShift64::seededForText (0);
    const auto start = random.state;
    // below(0) returns 0 without drawing, so the state must not move.
    EXPECT_EQ (random.below (0), 0u);
    EXPECT_EQ (random.state, start);

    // below(n) takes exactly one draw and reduces it modulo n.
    EXPECT_EQ (random.below (7), 0xdc1b77aeu % 7);
    EXPECT_TRUE (random.coin());  // 0x74f0afbf is odd
    EXPECT_FALSE (random.coin()); // 0xe0194abe is even
}

TEST (MutationKinds, WordLanesHashEveryWord)
{
    const auto& options = detail::wordLanes();
    // wordLanes returns the same object on every call. It sets only lanes and leaves value, the
    // degree converters and refuse empty.
    EXPECT_EQ (&options, &detail::wordLanes());
    EXPECT_FALSE (options.value || options.toDegree || options.fromDegree || options.refuse);

    struct Case
    {
        const char* word;
        int lane;
    };
    const Case cases[] = { { "x", 20615 }, { "bd", 41491 }, { "\xc3\xa9", 59585 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.word);
        // Each word, including a two-byte UTF-8 one, maps to exactly one fixed lane.
        EXPECT_EQ (options.lanes (c.word), std::vector<int>{ c.lane });
    }
}

TEST (MutationKinds, SplitDefinitions)
{
    struct Case
    {
        const char* text;
        const char* header;
        const char* main;
    };
    // Definition and comment lines move into the header, each ending in a newline, and the
    // remaining lines are joined into the main part. A text with no such line stays whole in main.
    // A line ending in a comment goes to the header and can leave main empty.
    const Case cases[] = {
        { "x x\n\ny ~ // tail\nz", "y ~ // tail\n", "x x z" },
        { "x x\n\ny ~\n", "", "x x\n\ny ~\n" }, // nothing to split off: kept whole
        { "a = x ~ x\na a", "a = x ~ x\n", "a a" },
        { "x\r\n// c\r\n  \ny", "// c\r\n", "x\r    y" },
        { "x ~ x // groove", "x ~ x // groove\n", "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto split = detail::splitDefinitions (c.text);
        EXPECT_EQ (split.header, c.header);
        EXPECT_EQ (split.main, c.main);
    }
}

TEST (MutationKinds, CollectDefinitions)
{
    // Slices are made for definition bodies and for the main part. The blank body of b is skipped,
    // and so is c, because it is frozen.
    const auto slices = detail::collectDefinitions ("a =   x x\nb = \t \nc = y // tail\na c", { "c" });
    ASSERT_EQ (slices.size(), 2u);
    EXPECT_EQ (slices[0].body, "x x");
    EXPECT_EQ (slices[0].name, "a");
    // begin and end are byte offsets of the body in the whole text: the body starts at 6, past the
    // blanks after "=", and "x x" ends at 9.
    EXPECT_EQ (slices[0].begin, 6u);
    EXPECT_EQ (slices[0].end, 9u);
    EXPECT_FALSE (slices[0].isMain);
    EXPECT_EQ (slices[1].body, "a c");
    EXPECT_TRUE (slices[1].name.empty());
    EXPECT_TRUE (slices[1].isMain);

    // Trailing blanks and a '\r' stay in the body; the main part is always last.
    const auto crlf = detail::collectDefinitions ("x\r\nd = y ~ \r\n", {});
    ASSERT_EQ (crlf.size(), 2u);
    EXPECT_EQ (crlf[0].body, "y ~ \r");
    EXPECT_EQ (crlf[1].body, "x\r");

    // When the only definition is frozen and the rest is a comment, no slice comes back at all,
    // not even a main part.
    EXPECT_TRUE (detail::collectDefinitions ("a = x\n// a", { "a" }).empty());
}
