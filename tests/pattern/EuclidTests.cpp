// Euclidean rhythms through the node factory.
#include "Nodes.h"
#include "Render.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace vessaro;
using namespace pelmortest;
using detail::NodePtr;

namespace
{
NodePtr hit() { return detail::makeHit ({}, -1); }

std::vector<Event> renderNode (const NodePtr& node, int64_t cycle = 0) { return renderCycle (Pattern (node, 0), cycle); }

// The steps a rhythm plays, as 'x' and '.', read back from its events.
std::string stepsPlayed (const NodePtr& node, int32_t steps)
{
    std::string out (static_cast<size_t> (steps), '.');
    for (const auto& e : renderNode (node))
    {
        const auto i = static_cast<size_t> (std::lround (e.start * steps));
        EXPECT_NEAR (e.length, 1.0 / steps, 1e-12);
        out[i] = 'x';
    }
    return out;
}

std::string flags (const std::vector<bool>& v)
{
    std::string out;
    for (bool b : v)
        out += b ? 'x' : '.';
    return out;
}

// The pairing of strings exactly as written out, string by string: slow, but plainly right.
std::string pairedByHand (int hits, int steps)
{
    std::vector<std::string> a (static_cast<size_t> (hits), "x"), b (static_cast<size_t> (steps - hits), ".");
    while (b.size() > 1)
    {
        const auto m = std::min (a.size(), b.size());
        std::vector<std::string> paired, rest;
        for (size_t i = 0; i < m; ++i)
            paired.push_back (a[i] + b[i]);
        const auto& longer = a.size() > m ? a : b;
        rest.assign (longer.begin() + static_cast<std::ptrdiff_t> (m), longer.end());
        a = std::move (paired);
        b = std::move (rest);
    }
    std::string out;
    for (const auto* list : { &a, &b })
        for (const auto& s : *list)
            out += s;
    return out;
}
} // namespace

TEST (Euclid, SpreadsHitsEvenlyWithRotation)
{
    struct Case
    {
        int32_t hits, steps, rotation;
        const char* expected;
    };
    const Case cases[] = {
        { 3, 8, 0, "x..x..x." },
        { 5, 8, 0, "x.xx.xx." },
        { 2, 5, 0, "x.x.." },
        { 3, 7, 0, "x.x.x.." },
        { 4, 7, 0, "x.x.x.x" },
        { 5, 11, 0, "x.x.x.x.x.." },
        { 5, 12, 0, "x..x.x..x.x." },
        { 7, 16, 0, "x..x.x.x..x.x.x." },
        { 9, 16, 0, "x.xx.x.x.xx.x.x." },
        { 2, 3, 0, "xx." },
        { 3, 4, 0, "xxx." },
        { 1, 4, 0, "x..." },
        { 0, 4, 0, "...." },
        { 4, 4, 0, "xxxx" },
        { 8, 8, 0, "xxxxxxxx" },
        { 3, 8, 2, ".x..x.x." },
        { 5, 8, 2, "xx.xx.x." },
        { 5, 8, 3, "x.xx.x.x" },
        { 4, 7, 3, ".x.xx.x" },
        { 3, 8, 8, "x..x..x." },
        { 3, 8, 16, "x..x..x." },
        { 3, 8, 9, "..x..x.x" },
        { 3, 8, 1, "..x..x.x" },
        // The 32-bit sum wraps negative and the floor modulo brings it back: as rotation 7.
        { 3, 8, INT32_MAX, ".x..x..x" },
        { 1, 1, 0, "x" },
        { 32, 64, 0, "x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x.x." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.hits) + "," + std::to_string (c.steps) + "," + std::to_string (c.rotation));
        EXPECT_EQ (stepsPlayed (detail::makeEuclid (hit(), c.hits, c.steps, c.rotation), c.steps), c.expected);
        if (c.rotation == 0)
        {
            EXPECT_EQ (flags (detail::bjorklund (c.hits, c.steps)), c.expected);
        }
    }

    EXPECT_TRUE (detail::bjorklund (3, 0).empty());
    EXPECT_TRUE (detail::bjorklund (0, -2).empty());
    EXPECT_EQ (flags (detail::bjorklund (9, 4)), "xxxx");
    EXPECT_EQ (flags (detail::bjorklund (-1, 3)), "...");
    EXPECT_TRUE (renderNode (detail::makeEuclid (hit(), 0, 0, 0)).empty());

    // Every pair the notation can write, and longer ones, as the pairing by hand gives them.
    for (int steps = 1; steps <= 100; ++steps)
        for (int hits = 1; hits < steps; ++hits)
            ASSERT_EQ (flags (detail::bjorklund (hits, steps)), pairedByHand (hits, steps)) << hits << "," << steps;
}

TEST (Euclid, EachHitStepIsItsOwnQuery)
{
    // x(3,8) plays a group on each hit step, mapped into that step.
    expectTimings (renderNode (detail::makeEuclid (compileOk ("x x").root, 3, 8, 0)),
                   { { 0.0, 1.0 / 16 }, { 1.0 / 16, 1.0 / 16 }, { 3.0 / 8, 1.0 / 16 }, { 3.0 / 8 + 1.0 / 16, 1.0 / 16 }, { 6.0 / 8, 1.0 / 16 }, { 6.0 / 8 + 1.0 / 16, 1.0 / 16 } });

    // A step kept by chance decides anew on each hit step, the same way every run.
    const auto chance = detail::makeEuclid (detail::makeProb (hit(), 0.5), 8, 8, 0);
    for (int64_t c = 0; c < 8; ++c)
    {
        SCOPED_TRACE (c);
        std::vector<double> expected;
        for (int i = 0; i < 8; ++i)
            if (0.5 > hash01 (0, c, i / 8.0))
                expected.push_back (i / 8.0);
        const auto events = renderNode (chance, c);
        ASSERT_EQ (events.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ (events[i].start, expected[i]);
    }

    // Every hit step of a cycle passes the same cycle: an alternation chooses alike on all.
    const auto alt = detail::makeEuclid (compileOk ("<x [x x]>").root, 3, 8, 0);
    EXPECT_EQ (renderNode (alt, 0).size(), 3u);
    EXPECT_EQ (renderNode (alt, 1).size(), 6u);
    EXPECT_EQ (alt->period(), 2);
    EXPECT_EQ (detail::makeEuclid (hit(), 3, 8, 0)->period(), 1);
}
