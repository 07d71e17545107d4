/*
 * Tests applyRhythmicOp, which rewrites one site of a source tree using a XorShift64 generator and
 * the hit words found in that tree. applyAt builds the tree, collects its sites and hit words,
 * applies the op and prints the tree, marking unreported changes. The first test runs each case
 * over many seeds and requires the set of printed outcomes to match the expected set exactly. It
 * also checks that an op that gives up has left the generator untouched. The other two tests
 * replay each op's expected draws on a copy of the generator, then compare both the rewritten tree
 * and the generator's final state.
 */
#include "MutatorInternal.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

using namespace vessaro::detail;

namespace
{
// With 200 seeds every expected outcome must turn up, since the final comparison fails if any one
// is missed.
constexpr int seedsTried = 200;

// The tree as the op left it, untidied; "false: " in front when the op reported no change.
std::string applyAt (const std::string& text, size_t siteIndex, int op, XorShift64& random, bool& reported)
{
    auto tree = buildSourceTree (text);
    std::vector<MutationSite> sites;
    // Sites are numbered in collectSites order, and each case's site indexes into that order.
    collectSites (tree, sites, 0);
    EXPECT_LT (siteIndex, sites.size());
    std::vector<std::string> hitWords;
    // Inserted hits take their word from this list, so toggling the rest in "~ sn" gives "sn sn".
    collectHitWords (tree, hitWords);
    reported = applyRhythmicOp (op, sites.at (siteIndex), random, hitWords);
    // The tree is printed even when the op reports false, so a case can check whether it was left
    // unchanged.
    return (reported ? "" : "false: ") + printSourceTree (tree);
}

// applyRhythmicOp takes an int, which lets the table also pass -1 and 17, both of which leave "x"
// unchanged.
int opOf (MutationOp op) { return static_cast<int> (op); }
} // namespace

TEST (RhythmicEdits, EveryOpRewritesAsExpected)
{
    struct Case
    {
        const char* text;
        size_t site; // in collectSites order
        int op;
        std::set<std::string> outcomes; // every one must occur over the seeds, and no other
    };
    using O = MutationOp;
    const Case cases[] = {
        { "bd sn", 0, opOf (O::toggleHit), { "~ sn" } },
        { "~ sn", 0, opOf (O::toggleHit), { "sn sn" } },
        { "_ x", 0, opOf (O::toggleHit), { "false: _ x" } },
        { "[x x]", 0, opOf (O::toggleHit), { "false: [x x]" } },

        { "bd*2", 0, opOf (O::subdivide), { "[bd bd]*2", "[bd ~]*2", "[bd bd bd]*2", "[bd ~ bd]*2", "[bd [bd bd]]*2" } },
        { "~ sn", 0, opOf (O::subdivide), { "[~ sn] sn", "[~ ~ sn] sn" } },
        { "_", 0, opOf (O::subdivide), { "false: _" } },
        { "[[x x]]", 2, opOf (O::subdivide), { "false: [[x x]]" } },

        { "x", 0, opOf (O::addModifier), { "x*2", "x?", "x?0.7", "x(3,8)", "x(5,8)", "x(3,7)" } },
        { "x*2", 0, opOf (O::addModifier), { "false: x*2" } },

        { "x*3", 0, opOf (O::changeModifier), { "x*2", "x*4" } },
        { "x@3", 0, opOf (O::changeModifier), { "x@2", "x@4" } },
        { "x!3", 0, opOf (O::changeModifier), { "x!2", "x!3" } },
        { "x(3,8)?", 0, opOf (O::changeModifier), { "x(3,8)?", "x(5,8)?", "x(2,5)?", "x(3,7)?", "x(4,7)?", "x(5,12)?", "x(7,16)?", "x(3,8,2)?", "x(5,8,3)?" } },
        { "x?0.7", 0, opOf (O::changeModifier), { "x?", "x?0.3", "x?0.7", "x?0.85" } },
        { "x^0.5", 0, opOf (O::changeModifier), { "false: x^0.5" } },
        { "x", 0, opOf (O::changeModifier), { "false: x" } },

        { "x*2?0.5", 0, opOf (O::dropModifier), { "x*2" } },
        { "x(3,8)*2", 0, opOf (O::dropModifier), { "x(3,8)" } },
        { "x!3", 0, opOf (O::dropModifier), { "x" } },
        { "x(3,8,2)", 0, opOf (O::dropModifier), { "x" } },
        { "x^0.5", 0, opOf (O::dropModifier), { "x^0.5" } },
        { "x", 0, opOf (O::dropModifier), { "false: x" } },

        { "x x", 0, opOf (O::swapNext), { "false: x x" } },
        { "x x*2", 0, opOf (O::swapNext), { "x*2 x" } },
        { "a b c", 2, opOf (O::swapNext), { "c b a" } },
        { "x", 0, opOf (O::swapNext), { "false: x" } },

        { "bd*2", 0, opOf (O::alternate), { "<bd*2 [bd bd]>", "<bd*2 ~>" } },
        { "~ sn", 0, opOf (O::alternate), { "<~ sn> sn" } },
        { "_", 0, opOf (O::alternate), { "false: _" } },
        { "[x y]", 1, opOf (O::alternate), { "false: [x y]" } },

        { "[~ bd sn]*2", 0, opOf (O::unwrap), { "bd*2" } },
        { "<[x x] y>", 0, opOf (O::unwrap), { "[x x]" } },
        { "[~ _]/2", 0, opOf (O::unwrap), { "~/2" } },
        { "[x, y]", 0, opOf (O::unwrap), { "false: [x, y]" } },
        { "x", 0, opOf (O::unwrap), { "false: x" } },

        { "a b", 0, opOf (O::insertStep), { "a a b", "a ~ b" } },
        { "a b c d e f g h", 0, opOf (O::insertStep), { "false: a b c d e f g h" } },
        { "[a b]", 1, opOf (O::insertStep), { "false: [a b]" } },

        { "bd*2", 0, opOf (O::delay), { "[~ bd]*2" } },
        { "~", 0, opOf (O::delay), { "false: ~" } },
        { "[[x x]]", 2, opOf (O::delay), { "false: [[x x]]" } },

        { "~ bd?", 0, opOf (O::anticipate), { "[~ bd?] ~" } },
        { "~ ~", 0, opOf (O::anticipate), { "false: ~ ~" } },
        { "bd ~", 1, opOf (O::anticipate), { "false: bd ~" } },

        { "bd ~ sn ~", 0, opOf (O::fillEnd), { "bd ~ sn [sn sn sn sn]", "bd ~ sn [sn sn sn]", "bd ~ sn [~ sn sn]", "bd ~ sn [sn [sn sn]]", "bd ~ sn [sn ~ sn sn]", "bd ~ sn [~ [sn sn sn]]" } },
        { "bd sn [x x]", 0, opOf (O::fillEnd), { "false: bd sn [x x]" } },

        { "bd ~", 1, opOf (O::ghost), { "bd bd?0.3", "bd bd?0.5", "bd [~ bd?0.4]", "bd [bd?0.3 ~]" } },
        { "bd", 0, opOf (O::ghost), { "false: bd" } },

        { "sn", 0, opOf (O::roll), { "sn*2", "sn*3", "sn*4", "[sn sn sn]", "[sn sn sn sn]" } },
        { "sn*2", 0, opOf (O::roll), { "false: sn*2" } },

        { "bd sn", 0, opOf (O::thin), { "~ sn" } },
        { "bd", 0, opOf (O::thin), { "~", "false: bd" } },
        { "~ bd ~", 1, opOf (O::thin), { "~ ~ ~", "false: ~ bd ~" } },

        { "bd sn hh ~", 0, opOf (O::answer), { "bd sn ~ sn", "bd sn [bd bd] sn", "bd sn bd ~", "bd sn bd [sn sn]" } },
        { "a b c", 0, opOf (O::answer), { "false: a b c" } },
        { "x [x x] ~ y", 0, opOf (O::answer), { "x [x x] ~ [x x]", "x [x x] [x x] [x x]", "false: x [x x] x [x x]" } },

        { "a b c", 0, opOf (O::rotate), { "b c a", "c a b" } },
        { "a b", 0, opOf (O::rotate), { "false: a b" } },
        { "[a b c]", 1, opOf (O::rotate), { "false: [a b c]" } },

        { "x", 0, -1, { "false: x" } },
        { "x", 0, 17, { "false: x" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.text) + " op " + std::to_string (c.op));
        std::set<std::string> seen;
        for (uint32_t seed = 0; seed < seedsTried; ++seed)
        {
            auto random = XorShift64::seededForText (seed);
            // The state is saved to check that an op which gives up made no draw.
            const auto before = random.state;
            bool reported = false;
            const auto outcome = applyAt (c.text, c.site, c.op, random, reported);
            // A count of one means this outcome is among the expected ones.
            EXPECT_EQ (c.outcomes.count (outcome), 1u) << outcome;
            seen.insert (outcome);

            // Conditions are tested before any draw; only thin and answer may draw and fail.
            if (! reported && c.op != opOf (O::thin) && c.op != opOf (O::answer))
            {
                EXPECT_EQ (random.state, before);
            }
        }
        EXPECT_EQ (seen, c.outcomes);
    }
}

TEST (RhythmicEdits, DrawsFollowTheirOrder)
{
    // Ghost draws the word first (from the hit words here), then the fragment in one step.
    auto tree = buildSourceTree ("~");
    std::vector<MutationSite> sites;
    collectSites (tree, sites, 0);
    const std::vector<std::string> hitWords{ "bd", "sn", "hh" };

    auto random = XorShift64::seededForText (7);
    // probe copies the generator so ghost's draws can be replayed: one pick among the three hit
    // words, then next() & 3 to choose one of four fragments.
    auto probe = random;
    const auto word = hitWords[probe.below (3)];
    const std::string fragments[] = { "x?0.3", "x?0.5", "[~ x?0.4]", "[x?0.3 ~]" };
    auto expected = buildSourceTree (fragments[probe.next() & 3]);
    // The word drawn first replaces x in the fragment.
    setHitWords (expected[0], word);

    ASSERT_TRUE (applyRhythmicOp (static_cast<int> (MutationOp::ghost), sites[0], random, hitWords));
    EXPECT_EQ (printSourceTree (tree), printSourceTree (expected));
    // Matching states show that ghost made exactly these two draws and no more.
    EXPECT_EQ (random.state, probe.state);
}

TEST (RhythmicEdits, EveryDrawInItsPlace)
{
    // A shadow generator makes the draws each op is expected to make, in its order; the
    // op must give the outcome those draws select and leave the generator in the same state.
    const std::vector<std::string> hitWords{ "a", "b", "c" };
    const auto word = [&] (XorShift64& r)
    { return hitWords[r.below (hitWords.size())]; };
    // Builds the fragment, puts w on its hits and prints it, matching how ops fill fragments with
    // the drawn word.
    const auto given = [] (std::string_view fragment, const std::string& w)
    {
        auto list = buildSourceTree (fragment);
        for (auto& node : list)
            setHitWords (node, w);
        return printSourceTree (list);
    };

    struct Case
    {
        const char* text;
        size_t site;
        MutationOp op;
        std::function<std::string (XorShift64&)> expected;
    };
    const Case cases[] = {
        { "~", 0, MutationOp::toggleHit, [&] (XorShift64& r)
          { return word (r); } },
        { "~", 0, MutationOp::subdivide, [&] (XorShift64& r)
          {
              const auto w = word (r);
              const char* fragments[] = { "~ x", "~ ~ x" };
              return "[" + given (fragments[r.below (2)], w) + "]";
          } },
        { "~", 0, MutationOp::alternate, [&] (XorShift64& r)
          { return "<~ " + word (r) + ">"; } },
        { "~", 0, MutationOp::insertStep, [&] (XorShift64& r)
          { return r.coin() ? "~ " + word (r) : std::string ("~ ~"); } },
        { "~ ~", 0, MutationOp::fillEnd, [&] (XorShift64& r)
          {
              const auto w = word (r);
              const char* fragments[] = { "[x x x x]", "[x x x]", "[~ x x]", "[x [x x]]", "[x ~ x x]", "[~ [x x x]]" };
              return "~ " + given (fragments[r.below (6)], w);
          } },
        { "a", 0, MutationOp::thin, [&] (XorShift64& r)
          { return r.next() % 3 == 0 ? std::string ("~") : std::string ("false"); } },
        { "~ ~", 0, MutationOp::answer, [&] (XorShift64& r)
          {
              // There is only one choice here, but the draw is still made and must be matched to
              // keep the states in step.
              r.below (1);
              return "~ " + word (r);
          } },
        { "p q r s", 0, MutationOp::answer, [&] (XorShift64& r)
          {
              // k picks where the answer starts. For k = 2 with the coin true the result is "p q ~
              // q". For k = 3 with the coin false it is "p q p [q q]".
              const auto k = 2 + r.below (2);
              const auto t = k == 2 ? std::string ("p") : std::string ("q");
              const auto changed = r.coin() ? std::string ("~") : "[" + t + " " + t + "]";
              return k == 2 ? "p q " + changed + " q" : "p q p " + changed;
          } },
        { "a b c", 0, MutationOp::rotate, [&] (XorShift64& r)
          { return r.coin() ? std::string ("b c a") : std::string ("c a b"); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.text) + " op " + std::to_string (static_cast<int> (c.op)));
        for (uint32_t seed = 0; seed < 64; ++seed)
        {
            auto tree = buildSourceTree (c.text);
            std::vector<MutationSite> sites;
            collectSites (tree, sites, 0);
            auto random = XorShift64::seededForText (seed);
            auto shadow = random;
            const auto expected = c.expected (shadow);
            const bool reported = applyRhythmicOp (static_cast<int> (c.op), sites.at (c.site), random, hitWords);
            // A failed op is compared as the literal "false", since its tree is not printed.
            EXPECT_EQ (reported ? printSourceTree (tree) : std::string ("false"), expected) << seed;
            EXPECT_EQ (random.state, shadow.state) << seed;
        }
    }
}
