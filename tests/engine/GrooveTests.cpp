/*
 * Tests the groove stage that reshapes one cycle's events in place. gridStep derives a
 * power-of-two grid from event lengths, and applySwingDrift uses it to delay odd grid steps, clamp
 * levels and jitter starts from a seeded draw. applyGroove applies per-step template offsets. Each
 * case fills an EventBuffer from plain start, length and level triples, runs one stage, and
 * compares every slot within 1e-12, with starts and lengths always cut to the cycle.
 */
#include "Groove.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// Start and length are fractions of a cycle; level defaults to 1.
struct Ev
{
    double start;
    double length;
    double level = 1.0;
};

vessaro::EventBuffer bufferOf (const std::vector<Ev>& events)
{
    // Capacity 1024, far more than any case appends.
    vessaro::EventBuffer buffer (1024);
    for (const auto& e : events)
    {
        vessaro::Event event;
        event.start = e.start;
        event.length = e.length;
        event.level = e.level;
        buffer.append (event);
    }
    return buffer;
}

// With n = 4 the starts are 0, 0.25, 0.5 and 0.75, each 0.25 long.
std::vector<Ev> evenSteps (int n)
{
    std::vector<Ev> events;
    for (int i = 0; i < n; ++i)
        events.push_back ({ i / double (n), 1.0 / n });
    return events;
}

// The drift draw of event `index`, written out independently of the engine.
double splitMix (uint64_t seed, uint64_t index)
{
    // Seed and index are mixed into one 64-bit state. The last step keeps the top 53 bits and
    // divides by 2^53, giving a draw in [0, 1).
    uint64_t z = seed * 0x9e3779b97f4a7c15ULL + 0x9e3779b97f4a7c15ULL + index * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return double (z >> 11) / 9007199254740992.0;
}

void expectEvents (const vessaro::EventBuffer& buffer, const std::vector<Ev>& expected)
{
    // ASSERT stops the check on a count mismatch, so the loop never reads slots past the count.
    ASSERT_EQ (buffer.count, expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR (buffer.slots[i].start, expected[i].start, 1e-12) << "event " << i;
        EXPECT_NEAR (buffer.slots[i].length, expected[i].length, 1e-12) << "event " << i;
        EXPECT_NEAR (buffer.slots[i].level, expected[i].level, 1e-12) << "event " << i;
    }
}
} // namespace

TEST (Groove, GridStep)
{
    struct Case
    {
        std::vector<Ev> events;
        double expected;
    };
    // For example, length 0.09 gives 1 / 0.09 ≈ 11.1 and log2 ≈ 3.47, which rounds to 3, so the
    // grid is 1/8.
    const Case cases[] = {
        { {}, 1.0 / 8 },
        { { { 0, 0.25 } }, 1.0 / 8 }, // raised to the coarsest grid
        { { { 0, 0.5 }, { 0.5, 1.0 / 16 } }, 1.0 / 16 },
        { { { 0, 0.05 } }, 1.0 / 16 }, // log2 20 = 4.3 rounds to 4
        { { { 0, 0.09 } }, 1.0 / 8 },
        { { { 0, 1.0 / 64 } }, 1.0 / 64 },
        { { { 0, 1.0 / 256 } }, 1.0 / 64 },        // capped at the finest grid
        { { { 0, 1e-7 }, { 0, 0.25 } }, 1.0 / 8 }, // near-zero lengths are ignored
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.events.size());
        EXPECT_EQ (gridStep (bufferOf (c.events)), c.expected);
    }
}

TEST (Groove, Swing)
{
    // Delays every odd-indexed event by `by` and trims its length so it ends by 1.0.
    auto shifted = [] (int n, double by)
    {
        auto events = evenSteps (n);
        for (size_t i = 1; i < events.size(); i += 2)
        {
            events[i].start += by;
            events[i].length = std::min (events[i].length, 1.0 - events[i].start);
        }
        return events;
    };
    struct Case
    {
        const char* name;
        std::vector<Ev> in;
        double swing;
        std::vector<Ev> expected;
    };
    // The delay is swing times half a grid step: 0.5 * 1/16 gives 1/32 on an eighth grid. Levels
    // clamp into [0.02, 2]. An offset of 0.00005 of a step counts as on the grid and is moved; an
    // offset of 0.0002 is left alone.
    const Case cases[] = {
        { "no swing, levels kept", { { 0, 0.5, 7.0 }, { 0.5, 0.5, 0.001 } }, 0.0, { { 0, 0.5, 7.0 }, { 0.5, 0.5, 0.001 } } },
        { "quarters sit on even eighths", evenSteps (4), 0.5, evenSteps (4) },
        { "odd eighths move 1/32", evenSteps (8), 0.5, shifted (8, 1.0 / 32) },
        { "odd sixteenths move 1/64", evenSteps (16), 0.5, shifted (16, 1.0 / 64) },
        { "levels clamped", { { 0, 0.5, 7.0 }, { 0.5, 0.5, 0.001 } }, 0.1, { { 0, 0.5, 2.0 }, { 0.5, 0.5, 0.02 } } },
        // On the grid means within 0.0001 of a grid step (1/8 here).
        { "nearly on the grid", { { 0, 0.125 }, { 0.125 * 1.00005, 0.125 } }, 1.0, { { 0, 0.125 }, { 0.125 * 1.00005 + 0.0625, 0.125 } } },
        { "off the grid", { { 0, 0.125 }, { 0.125 * 1.0002, 0.125 } }, 1.0, { { 0, 0.125 }, { 0.125 * 1.0002, 0.125 } } },
        { "swing above 1 counts as 1", { { 0, 0.125 }, { 0.125, 0.125 } }, 3.0, { { 0, 0.125 }, { 0.1875, 0.125 } } },
        { "cut at the cycle's end", { { 0, 0.125 }, { 0.875, 0.125 } }, 1.0, { { 0, 0.125 }, { 0.9375, 0.0625 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto buffer = bufferOf (c.in);
        // Drift is 0 here, so only swing acts; the cycle argument 3 has no effect.
        applySwingDrift (buffer, 3, c.swing, 0.0, false);
        expectEvents (buffer, c.expected);
    }
}

TEST (Groove, TemplatePushesPastTheEnd)
{
    GrooveTemplate groove;
    groove.grid = 0.25;
    groove.steps = 2;
    groove.offsets[1] = 4.0;
    groove.levels = { 1.0, 1.0 };
    auto buffer = bufferOf (evenSteps (4));
    // Step 1's offset pushes the events at 0.25 and 0.75 past the cycle. They stay in their slots
    // at start 1.0 with zero length.
    applyGroove (buffer, 0, groove, 1.0, 0.0, false);
    expectEvents (buffer, { { 0, 0.25 }, { 1.0, 0.0 }, { 0.5, 0.25 }, { 1.0, 0.0 } });
}

TEST (Groove, Drift)
{
    auto jittered = [] (int64_t seed)
    {
        auto events = evenSteps (4);
        for (size_t i = 0; i < events.size(); ++i)
            events[i].start = std::clamp (events[i].start + (2.0 * splitMix (uint64_t (seed), i) - 1.0) * 0.08 * 0.25, 0.0, 1.0);
        for (auto& e : events)
            e.length = std::min (e.length, 1.0 - e.start);
        return events;
    };
    struct Case
    {
        const char* name;
        int64_t cycle;
        bool vary;
        std::vector<Ev> expected;
    };
    // Held drift always draws from seed 0 whatever the cycle; varied drift seeds from the cycle
    // index, a negative one included.
    const Case cases[] = {
        { "held, cycle 0", 0, false, jittered (0) },
        { "held, cycle 5", 5, false, jittered (0) },
        { "varied, cycle 0", 0, true, jittered (0) },
        { "varied, cycle 5", 5, true, jittered (5) },
        { "varied, cycle -3", -3, true, jittered (-3) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto buffer = bufferOf (evenSteps (4));
        applySwingDrift (buffer, c.cycle, 0.0, 1.0, c.vary);
        expectEvents (buffer, c.expected);
    }
    // Seeds 0 and 5 give different draws, so the varied cases really differ from the held ones.
    EXPECT_NE (jittered (0)[1].start, jittered (5)[1].start);
}
