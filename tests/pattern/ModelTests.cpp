/*
 * Tests the core value types that compiled patterns are rendered into and compared by. These are
 * `Event`'s defaults, the `hash01` reference values, `EventBuffer`'s fixed capacity, and
 * `eventsEqual`, which decides which event fields matter. The pattern-level checks cover
 * `samePatternOutput` over a chosen number of cycles, the empty `Pattern`, and how `loopLength`
 * finds a shorter repeat inside a pattern's period.
 */
#include "Nodes.h"
#include "Render.h"

using namespace vessaro;
using pelmortest::compileOk;

TEST (Model, DefaultEventHoldsTheDefaults)
{
    const Event e;
    EXPECT_EQ (e.start, 0.0);
    EXPECT_EQ (e.length, 0.0);
    EXPECT_EQ (e.lane, 0u);
    EXPECT_EQ (e.level, 1.0);
    EXPECT_EQ (e.lengthFactor, 1.0);
    EXPECT_FALSE (e.levelIsAbsolute);
    EXPECT_EQ (e.channel, 0);
    EXPECT_FALSE (e.flag);
    EXPECT_EQ (e.controller, -1);
    EXPECT_EQ (e.value, -1);
}

TEST (Model, HashMatchesReferenceValues)
{
    struct Case
    {
        uint32_t seed;
        int64_t cycle;
        double position;
        double expected;
    };
    // Negative cycles are covered as well, and the seed, the cycle and the position each change
    // the value on their own.
    const Case cases[] = {
        { 0, 0, 0.0, 0.22686642082625186 },
        { 0, 1, 0.0, 0.8281913640333167 },
        { 1, 0, 0.0, 0.9370075000990313 },
        { 0, 0, 0.5, 0.6063348122231089 },
        { 0, -1, 0.0, 0.34027216854554865 },
    };

    for (const auto& c : cases)
    {
        // 17 significant digits name one double exactly.
        EXPECT_EQ (hash01 (c.seed, c.cycle, c.position), c.expected)
            << "seed " << c.seed << " cycle " << c.cycle << " position " << c.position;
    }
}

TEST (Model, FullBufferDropsAndFlags)
{
    // The buffer is made to hold exactly 1024 events.
    EventBuffer buffer (1024);
    Event e;
    for (int i = 0; i < 1024; ++i)
    {
        e.start = i;
        buffer.append (e);
    }
    EXPECT_FALSE (buffer.overflow);

    // The extra event has a start no earlier event has, so the check on the last slot shows it was
    // not written anywhere.
    e.start = -5.0;
    buffer.append (e);
    // A full buffer drops the new event: the count stays at capacity, `overflow` is set, the last
    // slot is unchanged, and the storage does not grow.
    EXPECT_EQ (buffer.count, 1024u);
    EXPECT_TRUE (buffer.overflow);
    EXPECT_EQ (buffer.slots[1023].start, 1023.0);
    EXPECT_EQ (buffer.slots.size(), 1024u);

    // `clear` resets both the count and the `overflow` flag.
    buffer.clear();
    EXPECT_EQ (buffer.count, 0u);
    EXPECT_FALSE (buffer.overflow);
}

TEST (Model, EventsEqualComparesTimingLevelsAndLanesOnly)
{
    const auto one = [] (auto change)
    {
        EventBuffer b (4);
        Event e;
        e.length = 0.5;
        change (e);
        b.append (e);
        return b;
    };
    const auto base = one ([] (Event&) {});

    struct Case
    {
        const char* what;
        void (*change) (Event&);
        bool equal;
    };
    // `flag`, `controller` and `value` are ignored by the comparison. A start shifted by 1e-9
    // still compares equal, but 2e-9 does not, so the start tolerance lies between the two. The
    // length gets no such allowance at 2e-9.
    const Case cases[] = {
        { "flag", [] (Event& e)
          { e.flag = true; },
          true },
        { "controller", [] (Event& e)
          { e.controller = 7; },
          true },
        { "value", [] (Event& e)
          { e.value = 3; },
          true },
        { "start +1e-9", [] (Event& e)
          { e.start += 1e-9; },
          true },
        { "start +2e-9", [] (Event& e)
          { e.start += 2e-9; },
          false },
        { "length", [] (Event& e)
          { e.length += 2e-9; },
          false },
        { "lane", [] (Event& e)
          { e.lane = 1; },
          false },
        { "absolute", [] (Event& e)
          { e.levelIsAbsolute = true; },
          false },
        { "channel", [] (Event& e)
          { e.channel = 2; },
          false },
        { "level", [] (Event& e)
          { e.level = 0.5; },
          false },
        { "lengthFactor", [] (Event& e)
          { e.lengthFactor = 0.5; },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (eventsEqual (base, one (c.change)), c.equal);
    }

    // An empty buffer never equals one holding an event. Two empty buffers compare equal even
    // though their capacities differ (4 and 8).
    EventBuffer empty (4);
    EXPECT_FALSE (eventsEqual (base, empty));
    EXPECT_TRUE (eventsEqual (empty, EventBuffer (8)));
}

TEST (Model, SamePatternOutput)
{
    const auto a = compileOk ("x ~");
    const auto b = compileOk ("~ x");
    // Comparing over 0 cycles checks nothing, so even opposite patterns count as the same.
    EXPECT_TRUE (samePatternOutput (a, b, 0));
    EXPECT_FALSE (samePatternOutput (a, b, 1));
    EXPECT_TRUE (samePatternOutput (a, compileOk ("x ~"), 4));
    // Differs only from the second cycle on.
    EXPECT_TRUE (samePatternOutput (compileOk ("<x ~>"), compileOk ("x"), 1));
    EXPECT_FALSE (samePatternOutput (compileOk ("<x ~>"), compileOk ("x"), 2));
}

TEST (Model, EmptyPatternQueriesNothing)
{
    const Pattern empty;
    EXPECT_TRUE (empty.isEmpty());
    // An empty pattern still reports a period and a loop length of 1, and rendering it gives no
    // events.
    EXPECT_EQ (empty.period(), 1);
    EXPECT_EQ (loopLength (empty), 1);
    EXPECT_TRUE (pelmortest::renderCycle (empty, 3).empty());
}

TEST (Model, LoopLengthFindsTheShortestRepeat)
{
    struct Case
    {
        const char* text;
        int64_t period;
        int64_t loop;
    };
    // The period counts every step of an alternation, while the loop length is the shortest repeat
    // of the actual output. For "<x ~ x ~>" the period is 4 but the loop is 2, and for "<x x>" the
    // period is 2 but the loop is 1.
    const Case cases[] = {
        { "x ~ x", 1, 1 },
        { "<x ~ x ~>", 4, 2 }, // A B A B
        { "<x x x ~>", 4, 4 }, // A A A B
        { "<x ~ [x x] x ~ [x x]>", 6, 3 },
        { "<x x>", 2, 1 },
        { "[x | ~]", 1, 1 }, // randomness never counts toward a period
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto p = compileOk (c.text);
        EXPECT_EQ (p.period(), c.period);
        EXPECT_EQ (loopLength (p), c.loop);
    }
}
