/*
 * Tests that a reference profile built from a reference text records its hit words, call prefixes,
 * note degrees, density, downbeats, largest gap and active cycles, and that fitsReference accepts
 * or rejects candidate texts against those measures. The local helpers build mutation contexts:
 * one reads whole-number words as degrees, one carries only the reference text. fits compiles the
 * candidate and hands both the text and the pattern to fitsReference. The measuring functions
 * largestGap, downbeatCount, averageEventsPerCycle, usesChoiceLayers and contourSimilarity are
 * also checked directly on small patterns.
 */
#include "MutatorInternal.h"
#include "Render.h"

#include <charconv>
#include <climits>

using namespace vessaro;
using namespace vessaro::detail;
using pelmortest::compileOk;

namespace
{
// Words that are whole numbers are notes on that degree.
MutationContext numberNotes (std::string reference = {})
{
    MutationContext context;
    // The whole word must parse as an int. A partial parse such as "4a", or a value beyond int,
    // gives -100000, so such words count as no note.
    context.degreeOf = [] (std::string_view word)
    {
        int degree = 0;
        const auto [end, error] = std::from_chars (word.data(), word.data() + word.size(), degree);
        return error == std::errc() && end == word.data() + word.size() ? degree : -100000;
    };
    // Every move yields an empty word. The profile checks in this file only read degrees.
    context.moveByDegrees = [] (std::string_view, int)
    { return std::string(); };
    // The reference defaults to empty, so numberNotes() with no argument serves as the context for
    // a candidate text.
    context.reference = std::move (reference);
    return context;
}

// Only the reference is set. degreeOf and moveByDegrees keep their defaults.
MutationContext withReference (std::string reference)
{
    MutationContext context;
    context.reference = std::move (reference);
    return context;
}

bool fits (const ReferenceProfile& profile, const std::string& text, const MutationContext& context = {})
{
    // compileOk marks the test failed if the candidate does not compile, but still returns its
    // pattern, so the fit check runs anyway.
    return fitsReference (profile, text, compileOk (text), context);
}

// A profile that tests one thing: everything else demands nothing.
ReferenceProfile openProfile()
{
    // With noChoices false the downbeat and gap checks are skipped, as the choice-group case in
    // ActivityDownbeatsAndGaps shows. Each test then sets only the one field it means to exercise.
    ReferenceProfile profile;
    profile.enabled = true;
    profile.noChoices = false;
    return profile;
}
} // namespace

TEST (ReferenceProfile, EmptyReferenceFitsEverything)
{
    // An empty context yields a disabled profile with maxGap 1.0 and degreeMargin 3. It accepts
    // even an empty text with an empty pattern.
    const auto profile = makeReferenceProfile ({});
    EXPECT_FALSE (profile.enabled);
    EXPECT_TRUE (profile.words.empty() && profile.callTexts.empty() && profile.degrees.empty());
    EXPECT_EQ (profile.maxGap, 1.0);
    EXPECT_EQ (profile.degreeMargin, 3);
    EXPECT_TRUE (profile.noChoices);
    EXPECT_TRUE (fitsReference (profile, "", Pattern(), {}));
}

TEST (ReferenceProfile, MeasuresOfTheReference)
{
    struct Case
    {
        const char* reference;
        std::vector<std::string> words;
        int averageEvents;
        double maxGap;
        int downbeats;
        bool noChoices;
        std::array<bool, 8> active;
    };
    constexpr bool T = true, F = false;
    // The active flags cover eight cycles. In "<x ~ [~ x] ~ ~ ~ ~ ~>" only cycles 0 and 2 sound,
    // and only cycle 0 starts on a hit, so downbeats is 1. Two events over eight cycles round down
    // to an average of 0. For "[bd", which does not compile, the words are still read from the
    // text while the measures keep their defaults.
    const Case cases[] = {
        { "bd sn bd sn", { "bd", "sn" }, 4, 0.5, 8, T, { T, T, T, T, T, T, T, T } },
        { "x", { "x" }, 1, 1.0, 8, T, { T, T, T, T, T, T, T, T } },
        { "~ ~", {}, 0, 0.5, 0, T, {} },
        { "<x ~ [~ x] ~ ~ ~ ~ ~>", { "x" }, 0, 1.0, 1, T, { T, F, T, F, F, F, F, F } },
        { "[x | x] hh", { "x", "hh" }, 2, 0.5, 0, F, {} },
        // Definition and comment lines play no part; a text that does not compile keeps the defaults.
        { "a = q\n// r\nbd a", { "bd", "a" }, 2, 0.5, 8, T, { T, T, T, T, T, T, T, T } },
        { "[bd", { "bd" }, 0, 1.0, 0, T, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reference);
        const auto p = makeReferenceProfile (withReference (c.reference));
        EXPECT_TRUE (p.enabled);
        EXPECT_EQ (p.words, c.words);
        EXPECT_EQ (p.averageEvents, c.averageEvents);
        EXPECT_DOUBLE_EQ (p.maxGap, c.maxGap);
        EXPECT_EQ (p.noChoices, c.noChoices);
        // Downbeats and active cycles are compared only when the reference has no choice group.
        if (c.noChoices)
        {
            EXPECT_EQ (p.downbeats, c.downbeats);
            EXPECT_EQ (p.activeCycles, c.active);
        }
    }
}

TEST (ReferenceProfile, WordsAndCalls)
{
    const auto words = makeReferenceProfile (withReference ("bd sn bd sn"));
    // A candidate missing a reference word ("sn") fails. An extra word ("hh") is accepted.
    EXPECT_FALSE (fits (words, "bd bd bd bd"));
    EXPECT_TRUE (fits (words, "bd sn hh sn"));

    auto calls = openProfile();
    calls.callTexts = { "rev(" };
    const auto plain = compileOk ("x x");
    // The same plain pattern is passed both times, so only the text decides. The text must contain
    // every call prefix.
    EXPECT_FALSE (fitsReference (calls, "x x", plain, {}));
    EXPECT_TRUE (fitsReference (calls, "rev(x x)", plain, {}));

    const auto written = makeReferenceProfile (withReference ("rev(x x) every(2, rev, x) rev(x)"));
    // Each call is kept up to its pattern argument and recorded once, though "rev(" appears twice.
    EXPECT_EQ (written.callTexts, (std::vector<std::string>{ "rev(", "every(2, rev, " }));
    EXPECT_FALSE (fits (written, "rev(x x) x x"));
    EXPECT_TRUE (fits (written, "every(2, rev, x x) rev(x)"));

    // Comments hide words; notes are no words of the profile.
    EXPECT_EQ (hitWordsOfText ("bd _ ~ // sn\nhh"), (std::vector<std::string>{ "bd", "hh" }));
    // The comment is replaced by spaces of the same length, so the positions in the text stay
    // where they were.
    EXPECT_EQ (blankComments ("x // y\nz"), "x     \nz");
    const auto notes = makeReferenceProfile (numberNotes ("0 bd 2"));
    EXPECT_EQ (notes.words, std::vector<std::string>{ "bd" });
    // Number words go to degrees in order of appearance and are left out of words.
    EXPECT_EQ (notes.degrees, (std::vector<int>{ 0, 2 }));
}

TEST (ReferenceProfile, DensityStaysWithinHalfAndTwice)
{
    auto profile = openProfile();
    // With an average of 4, candidates averaging 2 to 8 events per cycle fit. One event or nine do
    // not.
    profile.averageEvents = 4;
    struct Case
    {
        const char* text;
        bool fits;
    };
    const Case cases[] = {
        { "x", false },
        { "x x", true },
        { "x x x x x x x x", true },
        { "x x x x x x x x x", false },
        { "<x [x x x]>", true }, // averages 2 over its period
        { "x*8", true },
        { "x*9", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (fits (profile, c.text), c.fits);
    }
}

TEST (ReferenceProfile, ActivityDownbeatsAndGaps)
{
    const auto sparse = makeReferenceProfile (withReference ("<x ~ x ~ ~ ~ ~ ~>"));
    // The reference sounds in cycles 0 and 2. Dropping cycle 2 fails, while adding cycle 1 is
    // accepted.
    EXPECT_FALSE (fits (sparse, "<x ~ ~ ~ ~ ~ ~ ~>"));
    EXPECT_TRUE (fits (sparse, "<x x x ~ ~ ~ ~ ~>"));

    const auto steady = makeReferenceProfile (withReference ("x ~ x x"));
    EXPECT_DOUBLE_EQ (steady.maxGap, 0.5);
    EXPECT_TRUE (fits (steady, "x x ~ x"));
    EXPECT_FALSE (fits (steady, "x ~ ~ x"));     // a longer silence
    EXPECT_FALSE (fits (steady, "~ x x x"));     // a lost downbeat
    // In cycle 1 the rest leaves a silence of 0.75 cycles, above the reference's 0.5.
    EXPECT_FALSE (fits (steady, "x <x ~> ~ x")); // the downbeats stay, the gap grows

    // With a choice group the downbeat and gap tests are skipped.
    const auto chosen = makeReferenceProfile (withReference ("[x | ~] x x x"));
    EXPECT_FALSE (chosen.noChoices);
    EXPECT_TRUE (fits (chosen, "~ x x x"));
}

TEST (ReferenceProfile, PatternMeasures)
{
    struct Case
    {
        const char* text;
        double gap;
        int downbeats;
        int average;
    };
    const Case cases[] = {
        { "x ~ x x", 0.5, 8, 3 },
        { "x", 1.0, 8, 1 },
        { "~ x", 1.0, 0, 1 },
        { "~", 0.0, 0, 0 },
        { "<x [x x]>", 1.0, 8, 1 },
        { "<[~ x x] ~>", 2.0 / 3.0, 0, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto pattern = compileOk (c.text);
        // A tolerance is used because 2/3 is not exact in floating point.
        EXPECT_NEAR (largestGap (pattern), c.gap, 1e-9);
        EXPECT_EQ (downbeatCount (pattern), c.downbeats);
        EXPECT_EQ (averageEventsPerCycle (pattern), c.average);
    }
    EXPECT_EQ (averageEventsPerCycle (Pattern()), 0);

    // A "|" inside a bracket group counts even when it sits within <>. A bare "<z | w>" and a ","
    // stack do not count.
    EXPECT_TRUE (usesChoiceLayers (buildSourceTree ("x <[y | z]>")));
    EXPECT_FALSE (usesChoiceLayers (buildSourceTree ("[x, y] <z | w>")));
}

TEST (ReferenceProfile, DegreeMargin)
{
    // The margin here equals the range, 4 - 0. Candidate degrees must therefore lie in -4 to 8.
    const auto wide = makeReferenceProfile (numberNotes ("0 2 4"));
    EXPECT_EQ (wide.minDegree, 0);
    EXPECT_EQ (wide.maxDegree, 4);
    EXPECT_EQ (wide.degreeMargin, 4);

    struct Case
    {
        const char* text;
        bool fits;
    };
    const Case cases[] = {
        { "-4 0 8", true },
        { "-5 0 8", false },
        { "-4 0 9", false },
        { "0 2 bd 4", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (fits (wide, c.text, numberNotes()), c.fits);
    }

    struct Margin
    {
        const char* reference;
        int margin;
    };
    // The margin is the range clamped to 3 through 7. For example, "-2 3" has range 5, giving 5,
    // while "0 9 2" has range 9 and is capped at 7. The full int range also gives 7 without
    // overflowing.
    const Margin margins[] = {
        { "0 1", 3 },
        { "5", 3 },
        { "0 9 2", 7 },
        { "-2 3", 5 },
        { "-2147483648 2147483647", 7 },
        { "2147483647 -2147483648", 7 },
    };
    for (const auto& m : margins)
    {
        SCOPED_TRACE (m.reference);
        EXPECT_EQ (makeReferenceProfile (numberNotes (m.reference)).degreeMargin, m.margin);
    }

    // At the ends of int the register's bounds lie beyond it: nothing wraps round.
    struct Edge
    {
        const char* reference;
        const char* text;
        bool fits;
    };
    // Here the margin is 3 where the reference range is 2. For the fourth case the upper bound is
    // -2147483646 + 3 = -2147483643, so -2147483642 fails. For the sixth case the lower bound is
    // 2147483645 - 3 = 2147483642, so 2147483641 fails.
    const Edge edges[] = {
        { "-2147483648 2147483647 0", "2147483647 -2147483648 0", false }, // the contour turns
        { "-2147483648 2147483647 0", "-2147483648 2147483647 -5", true },
        { "-2147483648 -2147483647 -2147483646", "-2147483648 -2147483645 -2147483643", true },
        { "-2147483648 -2147483647 -2147483646", "-2147483648 -2147483645 -2147483642", false },
        { "2147483645 2147483646 2147483647", "2147483642 2147483644 2147483647", true },
        { "2147483645 2147483646 2147483647", "2147483641 2147483644 2147483647", false },
    };
    for (const auto& e : edges)
    {
        SCOPED_TRACE (std::string (e.reference) + " / " + e.text);
        EXPECT_EQ (fits (makeReferenceProfile (numberNotes (e.reference)), e.text, numberNotes()), e.fits);
    }
}

TEST (ReferenceProfile, Contour)
{
    struct Case
    {
        std::vector<int> a, b;
        double similarity;
    };
    // A similarity of 1 means the same direction and -1 means the reverse. Two flat lines count as
    // the same.
    const Case cases[] = {
        { { 0, 1 }, { 5, 0, 5 }, 1.0 },
        { { 0, 1, 2, 3 }, { 3, 2, 1, 0 }, -1.0 },
        { { 0, 1, 2 }, { 0, 2, 4, 6 }, 1.0 },
        { { 0, 1, 0, 1 }, { 0, 1, 1, 1 }, -1.0 / 3.0 },
        { { 0, 1, 2, 3, 4 }, { 0, 5, 0 }, 0.0 }, // the longer line resampled to three points
        { { 2, 2, 2 }, { 7, 7, 7 }, 1.0 },
        // Steps across the whole int range keep their direction.
        { { INT_MIN, INT_MAX, INT_MIN }, { 0, 1, 0 }, 1.0 },
        { { INT_MAX, INT_MIN, INT_MAX, INT_MIN }, { 1, 0, 1, 0 }, 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::PrintToString (c.a) + " " + ::testing::PrintToString (c.b));
        EXPECT_DOUBLE_EQ (contourSimilarity (c.a, c.b), c.similarity);
    }

    const auto rising = makeReferenceProfile (numberNotes ("0 1 2 3"));
    EXPECT_FALSE (fits (rising, "3 2 1 0", numberNotes()));
    // This candidate rises like the reference and stays within 0 - 3 to 3 + 3.
    EXPECT_TRUE (fits (rising, "0 2 3 5", numberNotes()));
}
