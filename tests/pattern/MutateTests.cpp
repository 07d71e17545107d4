/*
 * Tests the text mutator from end to end. mutate takes a pattern text, a seed, a kind index and a
 * context, and returns either a new text or the input unchanged. The tests check several things.
 * Results must be the same with or without a caller-kept MutationScratch, even across threads.
 * Changed texts must stay inside size, depth, complexity and density limits, must compile and must
 * sound different. Texts that cannot be mutated must come back as given. Definitions and the main
 * part must change one at a time, matching mutateText on that slice. sourceComplexity and maxDepth
 * must score trees as expected.
 */
#include "MutatorInternal.h"

#include <gtest/gtest.h>

#include "NumberNotes.h"

#include <charconv>
#include <thread>

using namespace vessaro;
using namespace vessaro::detail;
using pelmortest::numberDegree;
using pelmortest::numberNotes;

namespace
{

// Shared inputs for several tests: gate patterns of many shapes plus one numeric melody, "0 2 4
// 7". The vector is a function-local static, so it is built once and every call returns the same
// object.
const std::vector<std::string>& sampleTexts()
{
    static const std::vector<std::string> texts{
        "x ~ x [x x]", "bd sn hh ~", "x(3,8)", "<x [x x]>", "every(4, rev, x ~ x x)", "x*16",
        "[x ~ x, ~ x ~ x ~]", "x? x? x? x? x? x? x? x?", "~ x _ _", "[x ~ ~ ~ ~ ~ ~ ~]/4",
        "x ~ ~ x ~ ~ x ~ ~ ~ x ~ x ~ ~ ~", "[x x x [x x] x x [x [x x]]]", "x*32 x*32", "0 2 4 7"
    };
    return texts;
}

// Concatenates piece times times. A count of zero or less gives an empty string.
std::string repeatText (const std::string& piece, int times)
{
    std::string text;
    for (int i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Compares the two compiled patterns over the larger of their periods, held between 1 and 8
// cycles. Periods 4 and 1 compare 4 cycles, and a period of 64 is cut to 8. Patterns that differ
// only after cycle 8 therefore count as the same sound.
bool sameSound (const Pattern& a, const Pattern& b)
{
    const auto cycles = std::min<int64_t> (8, std::max ({ int64_t (1), a.period(), b.period() }));
    return samePatternOutput (a, b, cycles);
}
} // namespace

TEST (Mutate, ChangedTextsKeepEveryLimit)
{
    const auto notes = numberNotes();
    // Kept over every call, as a processor keeps its own; the second call of each
    // case makes a fresh one.
    MutationScratch scratch;
    for (const auto& text : sampleTexts())
    {
        const auto input = compile (text, wordLanes());
        ASSERT_TRUE (input.ok) << text;
        const auto inputComplexity = sourceComplexity (buildSourceTree (text), 0);
        const auto inputAverage = averageEventsPerCycle (input.pattern);

        for (int kind = 0; kind < 16; ++kind)
            for (uint32_t seed = 0; seed < 12; ++seed)
            {
                SCOPED_TRACE (text + " kind " + std::to_string (kind) + " seed " + std::to_string (seed));
                // Surprise me (0) and the melodic kinds (8 and up) get the number-note context.
                // The rhythmic kinds 1 to 7 get an empty context, so they can only edit rhythm.
                const auto& context = kind == 0 || kind >= 8 ? notes : MutationContext{};
                const auto result = mutate (text, seed, kind, context, scratch);
                // The shared scratch carries buffers left over from every earlier case. The result
                // must still equal the one from the overload that makes a fresh scratch, so
                // nothing left in a scratch may steer the output.
                EXPECT_EQ (result, mutate (text, seed, kind, context)) << "not reproducible";
                // An unchanged text is the allowed "no edit found" outcome, and the limits below
                // apply only to texts that did change.
                if (result == text)
                    continue;

                const auto tree = buildSourceTree (result);
                EXPECT_LE (result.size(), 96u);
                EXPECT_LE (maxDepth (tree, 0), 2);
                const auto complexity = sourceComplexity (tree, 0);
                // Complexity above 16 is accepted only when it is lower than the input's, so an
                // input that is already busy may still be thinned.
                EXPECT_TRUE (complexity <= 16 || complexity < inputComplexity) << complexity;

                const auto output = compile (result, wordLanes());
                ASSERT_TRUE (output.ok) << result;
                const auto average = averageEventsPerCycle (output.pattern);
                // Likewise for density: more than 24 events per cycle is accepted only when the
                // result is sparser than the input.
                EXPECT_TRUE (average <= 24 || average < inputAverage) << average;
                // A change in text must also be a change in sound, checked over up to 8 cycles by
                // sameSound.
                EXPECT_FALSE (sameSound (input.pattern, output.pattern)) << result;
            }
    }
}

TEST (Mutate, CallsOnTwoThreadsAgreeWithCallsOnOne)
{
    // Each caller keeps its buffers in a scratch of its own; two may mutate at once.
    const auto mutateAll = [] (MutationScratch* scratch)
    {
        std::vector<std::string> results;
        for (const auto& text : sampleTexts())
            for (int kind = 0; kind < 8; ++kind)
                for (uint32_t seed = 0; seed < 3; ++seed)
                    results.push_back (scratch != nullptr ? mutate (text, seed, kind, {}, *scratch) : mutate (text, seed, kind, {}));
        return results;
    };
    // The reference list is made on one thread with the overload that needs no scratch, before any
    // second thread starts.
    const auto expected = mutateAll (nullptr);

    MutationScratch firstScratch, secondScratch;
    std::vector<std::string> first, second;
    // The thread captures first and firstScratch by reference. first is read only after the join
    // below, so the two threads never touch the same data.
    std::thread other ([&]
                       { first = mutateAll (&firstScratch); });
    second = mutateAll (&secondScratch);
    other.join();
    EXPECT_EQ (first, expected);
    EXPECT_EQ (second, expected);
}

TEST (Mutate, TextsThatCannotBeMutated)
{
    struct Case
    {
        std::string text;
        int kind;
        std::string expected;
    };
    const Case cases[] = {
        { "", surpriseMe, "x ~ x x" },
        { "   \n ", harmonise, "x ~ x x" },
        { "", shuffle, "x ~ x x" },
        { "[x", surpriseMe, "[x" },
        { "a = x\na = y", surpriseMe, "a = x\na = y" }, // defined twice: does not compile
        { "a = x\na = y", roll, "a = x\na = y" },
        { "x ~ x x", -1, "x ~ x x" },
        { "x ~ x x", 16, "x ~ x x" },
        { "x ~ x x", 1000, "x ~ x x" },
        { "x ~ x // groove", surpriseMe, "x ~ x // groove" },
        { "a = x x", surpriseMe, "a = x x" }, // frozen below, and no main part
        { std::string (20000, ' ') + "x ~ x", surpriseMe, std::string (20000, ' ') + "x ~ x" },
        // More steps at the top level than the longest result has characters.
        { repeatText ("x ~ ", 49), surpriseMe, repeatText ("x ~ ", 49) },
        { repeatText ("[x x] ", 98), shuffle, repeatText ("[x x] ", 98) },
    };
    // One context with the name a frozen is passed to every case and seed. Each expected text must
    // come back for all 8 seeds. Blank inputs give the default "x ~ x x", and out-of-range kinds
    // (-1, 16, 1000) leave the text alone.
    MutationContext frozen;
    frozen.frozenNames = { "a" };
    for (const auto& c : cases)
        for (uint32_t seed = 0; seed < 8; ++seed)
        {
            SCOPED_TRACE (c.text.substr (0, 20) + " kind " + std::to_string (c.kind));
            EXPECT_EQ (mutate (c.text, seed, c.kind, frozen), c.expected);
        }
}

TEST (Mutate, NoEditOrTidyingShortensTheTopLevel)
{
    // A text with more top-level steps than the longest result has characters comes back
    // unchanged without attempts: that holds only while no edit, rhythmic or melodic, and
    // no tidying takes a step away from the top level. Every op at every site, and each
    // melodic kind, over texts with groups, layers, calls and repeats at the top level.
    const auto notes = numberNotes();
    const std::string texts[] = { "x ~ x [x x]", "[x] [x ~] <x [x x]> x!3", "[x ~, ~ x] x(3,8) ~ _",
                                  "every(2, rev, x ~) [~ ~] x", "0 2 [4 7] <0 2>", "[[x x] x] ~ [x]" };
    for (const auto& text : texts)
    {
        const auto input = buildSourceTree (text);
        std::vector<MutationSite> inputSites;
        // collectSites needs a mutable tree, because sites point into it, so a throwaway copy is
        // walked just to count the sites. Each attempt below then re-collects sites on its own
        // fresh copy, so that sites[site] points into the tree being edited.
        auto probe = input;
        collectSites (probe, inputSites, 0);
        std::vector<std::string> hitWords;
        collectHitWords (input, hitWords);

        for (uint32_t seed = 0; seed < 6; ++seed)
        {
            for (int op = 0; op < mutationOpCount; ++op)
                for (size_t site = 0; site < inputSites.size(); ++site)
                {
                    auto tree = input;
                    std::vector<MutationSite> sites;
                    collectSites (tree, sites, 0);
                    // Every op and site starts from the same generator state for a given seed, so
                    // each combination is reproducible.
                    auto random = XorShift64::seededForText (seed);
                    applyRhythmicOp (op, sites[site], random, hitWords);
                    tidySourceTree (tree);
                    // tree is the top-level list of steps. Its size after the edit and the tidy
                    // must never fall below the input's.
                    EXPECT_GE (tree.size(), input.size()) << text << ", op " << op << ", site " << site;
                }
            // transpose through harmonise is the melodic range, 8 to 15.
            for (int kind = transpose; kind <= harmonise; ++kind)
            {
                auto tree = input;
                auto random = XorShift64::seededForText (seed);
                applyMelodicOp (tree, kind, random, notes);
                tidySourceTree (tree);
                EXPECT_GE (tree.size(), input.size()) << text << ", kind " << kind;
            }
        }
    }
}

TEST (Mutate, GatePatternsKeepTheirMelodyWithTheEmptyContext)
{
    // With an empty context no word is read as a note, so every melodic kind returns each sample
    // text as given, the numeric melody included.
    for (const auto& text : sampleTexts())
        for (int kind = transpose; kind <= harmonise; ++kind)
            EXPECT_EQ (mutate (text, 5, kind, {}), text) << text << " kind " << kind;
}

TEST (Mutate, MelodicKindsWithoutAMoveFunctionLeaveTheTextAlone)
{
    // degreeOf is set but moveByDegrees is not, so notes can be found but not moved, and the
    // melodic kinds must return the text unchanged.
    MutationContext degreesOnly;
    degreesOnly.degreeOf = numberDegree;
    for (int kind = transpose; kind <= harmonise; ++kind)
        EXPECT_EQ (mutate ("0 2 4 7", 1, kind, degreesOnly), "0 2 4 7") << kind;
    // "Surprise me" may still find a rhythmic edit.
    EXPECT_NO_THROW (mutate ("0 2 4 7", 1, surpriseMe, degreesOnly));
}

TEST (Mutate, MelodicKindsMoveNotesWithAContext)
{
    const auto context = numberNotes();
    // Retrograde reverses the note order and draws nothing that changes the outcome, so seed 1
    // gives the exact reversal.
    EXPECT_EQ (mutate ("0 2 4 7", 1, retrograde, context), "7 4 2 0");
    bool anyChange = false;
    for (uint32_t seed = 0; seed < 8; ++seed)
        anyChange = anyChange || mutate ("0 2 4 7", seed, harmonise, context) != "0 2 4 7";
    EXPECT_TRUE (anyChange);
}

TEST (Mutate, ADefinitionOrTheMainPartChangesAlone)
{
    MutationScratch scratch;
    const std::string text = "a = x ~ x\na a";
    bool definitionChanged = false, mainChanged = false;
    // Each changed result must compile and change exactly one part. Either the definition line is
    // kept byte for byte and the main part is replaced, or the definition body is replaced and the
    // main part kept. Over 40 seeds both outcomes must appear.
    for (uint32_t seed = 0; seed < 40; ++seed)
    {
        SCOPED_TRACE (seed);
        const auto result = mutate (text, seed, surpriseMe, {});
        if (result == text)
            continue;
        ASSERT_TRUE (compile (result, wordLanes()).ok) << result;

        if (result.starts_with ("a = x ~ x\n"))
        {
            mainChanged = true;
            // Passing the same seed to mutateText on the slice alone must reproduce the edit, so a
            // slice is mutated as if it were a whole text.
            EXPECT_EQ (result, "a = x ~ x\n" + mutateText ("a a", seed, surpriseMe, {}, scratch));
        }
        else
        {
            definitionChanged = true;
            EXPECT_EQ (result, "a = " + mutateText ("x ~ x", seed, surpriseMe, {}, scratch) + "\na a");
        }
    }
    EXPECT_TRUE (definitionChanged);
    EXPECT_TRUE (mainChanged);
}

TEST (Mutate, TheMainPartFollowsTheHeaderOnOneLine)
{
    MutationScratch scratch;
    // splitDefinitions turns this text into the header "y ~ // tail\n" and the main part "x x z".
    // A result is that header followed by the mutated main part. When mutateText leaves "x x z"
    // alone, the original text comes back rather than its split form.
    const std::string text = "x x\n\ny ~ // tail\nz";
    for (uint32_t seed = 0; seed < 8; ++seed)
    {
        const auto mutated = mutateText ("x x z", seed, surpriseMe, {}, scratch);
        const auto expected = mutated == "x x z" ? text : "y ~ // tail\n" + mutated;
        EXPECT_EQ (mutate (text, seed, surpriseMe, {}), expected) << seed;
    }
}

TEST (Mutate, BlanksBeforeABodyStay)
{
    MutationScratch scratch;
    // The blanks after "=" are not part of the body: collectDefinitions places this body at byte
    // offset 6. A rewritten body must therefore be spliced in after them.
    const std::string text = "a =   x x\na";
    for (uint32_t seed = 0; seed < 16; ++seed)
    {
        const auto result = mutate (text, seed, fill, {});
        // The test passes as soon as one seed in 0 to 15 changes the definition with fill. It
        // fails only if none does.
        if (result != text && ! result.starts_with ("a =   x x\n"))
        {
            EXPECT_EQ (result, "a =   " + mutateText ("x x", seed, fill, {}, scratch) + "\na");
            return;
        }
    }
    FAIL() << "the definition never changed";
}

TEST (Mutate, AFrozenDefinitionIsNeverMutated)
{
    MutationContext context;
    context.frozenNames = { "a" };
    // Definition b and the main part may change, but the frozen line for a must stay the first
    // line for every seed.
    const std::string text = "a = x ~ x\nb = x x\na b";
    for (uint32_t seed = 0; seed < 16; ++seed)
        EXPECT_TRUE (mutate (text, seed, surpriseMe, context).starts_with ("a = x ~ x\n")) << seed;
}

TEST (Mutate, SourceComplexityAndDepth)
{
    struct Case
    {
        const char* text;
        int complexity;
        int depth;
    };
    // The expected sums show how the score is built. Each hit, group or call counts its nesting
    // depth plus one, so x inside one group counts 2. Rests and holds count 0, even with a
    // modifier. Depth counts the group or call levels, so x inside every(...) sits at depth 1.
    const Case cases[] = {
        { "x", 1, 0 },
        { "x*2", 2, 0 },
        { "[x x]", 5, 1 },
        { "~", 0, 0 },
        { "~*2 _", 0, 0 },
        { "[x [x x]]", 1 + 2 + (2 + 3 + 3), 2 },
        { "[x [x [x x]]]", 1 + 2 + (2 + 3 + (3 + 4 + 4)), 3 },
        { "every(2, rev, x)", 1 + 2, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto tree = buildSourceTree (c.text);
        EXPECT_EQ (sourceComplexity (tree, 0), c.complexity);
        EXPECT_EQ (maxDepth (tree, 0), c.depth);
    }
}
