/*
 * Tests the melodic edits on a parsed source tree. Each case builds a tree from text, applies one
 * edit kind with `applyMelodicOp`, and prints the tree back. The edit draws from an `XorShift64`,
 * and it moves notes only through the `MutationContext`'s `degreeOf` and `moveByDegrees`
 * functions, here taken from `numberNotes`. The tests cover the set of outcomes seen over many
 * seeds, the exact order of every draw (checked by replaying a copy of the generator), and that an
 * edit which cannot run changes neither the text nor the generator.
 */
#include "MutatorInternal.h"

#include <gtest/gtest.h>

#include "NumberNotes.h"

#include <charconv>
#include <functional>
#include <set>

using namespace vessaro;
using namespace vessaro::detail;
using pelmortest::numberDegree;
using pelmortest::numberNotes;

namespace
{

// An unchanged tree is marked with a "false: " prefix, so a single expected string fixes both the
// returned flag and the printed text.
std::string applyKind (const std::string& text, int kind, XorShift64& random, const MutationContext& context)
{
    auto tree = buildSourceTree (text);
    const bool changed = applyMelodicOp (tree, kind, random, context);
    return (changed ? "" : "false: ") + printSourceTree (tree);
}
} // namespace

TEST (MelodicEdits, EveryKindRewritesAsExpected)
{
    struct Case
    {
        const char* text;
        int kind;
        std::set<std::string> outcomes; // every one must occur over the seeds, and no other
    };
    // Worked outcomes: transposing "5" moves it by 1 to 3 either way, giving 2 to 4 and 6 to 8.
    // Harmonising "3*2" layers 3 with a note 2 or 5 away in either direction. Sequence copies the
    // first pair shifted by 1 or 2 either way, giving four endings. Kind 16 is not a known edit,
    // so it changes nothing.
    const Case cases[] = {
        { "5", transpose, { "2", "3", "4", "6", "7", "8" } },
        { "0 2 4", invert, { "4 2 0" } },
        { "1 1", invert, { "false: 1 1" } },
        { "0 2 4", retrograde, { "4 2 0" } },
        { "bd 0 [2 sn] 4*2", retrograde, { "bd 4 [2 sn] 0*2" } },
        { "3 3", retrograde, { "false: 3 3" } },
        { "0 2 4", turn, { "2 4 0", "4 0 2" } },
        { "0 1 0 1", sequence, { "0 1 -1 0", "0 1 1 2", "0 1 -2 -1", "0 1 2 3" } },
        { "0 1 0", sequence, { "false: 0 1 0" } },
        { "0 7 8", smooth, { "0 4 8" } },
        { "8 0", smooth, { "8 4" } },
        { "0 1 0", smooth, { "false: 0 1 0" } },
        { "0 4", ornament, { "[0 1] 4", "false: 0 4" } },
        { "5 5 5", ornament, { "false: 5 5 5" } },
        { "3*2", harmonise, { "[3, 5]*2", "[3, 8]*2", "[3, 1]*2", "[3, -2]*2" } },
        { "bd sn", transpose, { "false: bd sn" } },
        { "0 2", surpriseMe, { "false: 0 2" } },
        { "0 2", 16, { "false: 0 2" } },
    };

    const auto context = numberNotes();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.text) + " kind " + std::to_string (c.kind));
        std::set<std::string> seen;
        // The 200 seeds serve two checks: no seed may give an outcome outside the set, and across
        // them every listed outcome must turn up.
        for (uint32_t seed = 0; seed < 200; ++seed)
        {
            auto random = XorShift64::seededForText (seed);
            const auto outcome = applyKind (c.text, c.kind, random, context);
            EXPECT_EQ (c.outcomes.count (outcome), 1u) << outcome;
            seen.insert (outcome);
        }
        EXPECT_EQ (seen, c.outcomes);
    }
}

TEST (MelodicEdits, OrnamentGivesUpAfterOneDrawPerNote)
{
    // The probe is a copy advanced three times, one draw for each of the three notes.
    auto random = XorShift64::seededForText (3);
    auto probe = random;
    for (int i = 0; i < 3; ++i)
        probe.next();
    // On "5 5 5" ornament never succeeds, and the state comparison below proves it stopped after
    // exactly three draws.
    EXPECT_EQ (applyKind ("5 5 5", ornament, random, numberNotes()), "false: 5 5 5");
    EXPECT_EQ (random.state, probe.state);
}

TEST (MelodicEdits, NotesOnTheMiddleDegreeAreNotAskedToMove)
{
    auto context = numberNotes();
    std::vector<std::string> asked;
    // This records each word the edit asks to move, while still answering by adding the steps to
    // the word's number.
    context.moveByDegrees = [&] (std::string_view word, int steps)
    {
        asked.emplace_back (word);
        return std::to_string (numberDegree (word) + steps);
    };
    auto random = XorShift64::seededForText (0);
    // Inverting "0 2 4" swaps the outer notes, and only 0 and 4 are passed to `moveByDegrees`.
    EXPECT_EQ (applyKind ("0 2 4", invert, random, context), "4 2 0");
    EXPECT_EQ (asked, (std::vector<std::string>{ "0", "4" }));
}

TEST (MelodicEdits, WithoutBothNoteFunctionsNothingChangesAndNothingIsDrawn)
{
    auto degreesOnly = numberNotes();
    degreesOnly.moveByDegrees = nullptr;
    auto movesOnly = numberNotes();
    movesOnly.degreeOf = nullptr;

    // The loop walks every kind from transpose to harmonise by integer, so it relies on those
    // kinds being consecutive values.
    for (const auto* context : { &degreesOnly, &movesOnly })
        for (int kind = transpose; kind <= harmonise; ++kind)
        {
            SCOPED_TRACE (kind);
            auto random = XorShift64::seededForText (11);
            const auto before = random.state;
            // With either note function missing, each edit must return false before it draws
            // anything.
            EXPECT_EQ (applyKind ("0 2 4 7", kind, random, *context), "false: 0 2 4 7");
            EXPECT_EQ (random.state, before);
        }
}

TEST (MelodicEdits, MoveNoteWord)
{
    const auto context = numberNotes();
    auto note = makeWordNode ("3");
    note.suffix = "*2";
    // A move of zero steps reports no change.
    EXPECT_FALSE (moveNoteWord (note, 0, context));
    EXPECT_TRUE (moveNoteWord (note, -2, context));
    // Moving "3" by -2 gives "1", while the "*2" suffix stays as it was.
    EXPECT_EQ (note.text, "1");
    EXPECT_EQ (note.suffix, "*2");

    auto stuck = context;
    // A `moveByDegrees` that returns an empty string makes the move fail, and the word keeps its
    // old text.
    stuck.moveByDegrees = [] (std::string_view, int)
    { return std::string(); };
    EXPECT_FALSE (moveNoteWord (note, 1, stuck));
    EXPECT_EQ (note.text, "1");
}

TEST (MelodicEdits, EveryDrawInItsPlace)
{
    // Notes ten degrees apart, so every outcome shows which draw chose it.
    const auto direction = [] (XorShift64& r)
    { return (r.next() & 1) != 0 ? 1 : -1; };
    const auto line = [] (const std::vector<std::string>& notes)
    {
        std::string out;
        for (const auto& n : notes)
            out += (out.empty() ? "" : " ") + n;
        return out;
    };

    struct Case
    {
        const char* text;
        int kind;
        std::function<std::string (XorShift64&)> expected;
    };
    // Each lambda replays the edit's draws in order on its own generator. Transpose draws a start
    // note, then how many more notes follow, then a direction, then an amount from 1 to 3. With 5
    // notes, a=1 and b=2 shift the notes at 10, 20 and 30.
    const Case cases[] = {
        { "0 10 20 30 40", transpose, [&] (XorShift64& r)
          {
              const auto a = r.below (5);
              const auto b = r.below (5 - a);
              const auto dir = direction (r);
              const auto amount = static_cast<int> (r.next() % 3) + 1;
              std::vector<std::string> notes;
              for (size_t i = 0; i < 5; ++i)
                  notes.push_back (std::to_string (static_cast<int> (i) * 10 + (i >= a && i <= a + b ? amount * dir : 0)));
              return line (notes);
          } },
        { "0 10 20", turn, [&] (XorShift64& r)
          { return r.below (2) == 0 ? std::string ("10 20 0") : std::string ("20 0 10"); } },
        { "0 10 20 30 50", sequence, [&] (XorShift64& r)
          {
              // Sequence draws the direction first and then a size of 1 or 2. The third and fourth
              // notes become the first two shifted by that amount, and "50" is left alone.
              const auto dir = direction (r);
              const auto steps = (static_cast<int> (r.next() & 1) + 1) * dir;
              return line ({ "0", "10", std::to_string (steps), std::to_string (10 + steps), "50" });
          } },
        { "0 10 20", ornament, [&] (XorShift64& r)
          {
              // Each try draws a note index below 3. Index 2, the last note, is never ornamented,
              // so that draw counts as a failed try, and three failures leave the text as it was.
              for (int tries = 0; tries < 3; ++tries)
                  if (const auto i = r.next() % 3; i == 0)
                      return std::string ("[0 1] 10 20");
                  else if (i == 1)
                      return std::string ("0 [10 11] 20");
              return std::string ("false: 0 10 20");
          } },
        { "0 10 20", harmonise, [&] (XorShift64& r)
          {
              // Harmonise draws the note index first, then an interval of 2 or 5, then its sign.
              // The chosen note becomes a layer with its harmony.
              const auto k = r.below (3);
              auto interval = (r.next() & 1) != 0 ? 2 : 5;
              if ((r.next() & 1) == 0)
                  interval = -interval;
              std::vector<std::string> notes{ "0", "10", "20" };
              notes[k] = "[" + notes[k] + ", " + std::to_string (static_cast<int> (k) * 10 + interval) + "]";
              return line (notes);
          } },
    };

    const auto context = numberNotes();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.text) + " kind " + std::to_string (c.kind));
        for (uint32_t seed = 0; seed < 64; ++seed)
        {
            auto random = XorShift64::seededForText (seed);
            // The shadow copy is consumed by the expected lambda. Matching states afterwards show
            // that the edit made the same number of draws, in the same order.
            auto shadow = random;
            const auto expected = c.expected (shadow);
            EXPECT_EQ (applyKind (c.text, c.kind, random, context), expected) << seed;
            EXPECT_EQ (random.state, shadow.state) << seed;
        }
    }
}
