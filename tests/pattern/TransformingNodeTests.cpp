// Transforming nodes, built through the node factories over children compiled from text.
#include "Nodes.h"
#include "Render.h"

#include <cmath>
#include <functional>

using namespace vessaro;
using namespace pelmortest;
using detail::NodePtr;

namespace
{
// Each call builds a new hit node with an empty lane list.
NodePtr hit() { return detail::makeHit ({}, -1); }

// Compiles text and returns only the root node, for use as a factory child.
NodePtr text (const std::string& t, const ParseOptions& options = {}) { return compileOk (t, options).root; }

std::vector<Event> renderNode (const NodePtr& node, int64_t cycle = 0) { return renderCycle (Pattern (node, 0), cycle); }

// A word's lane is its letter: a = 0, b = 1, ...
ParseOptions letterLanes()
{
    ParseOptions options;
    // Reads the first character, so words must be non-empty and lowercase to map to lanes 0 and
    // up.
    options.lanes = [] (std::string_view w)
    { return std::vector<int>{ w[0] - 'a' }; };
    return options;
}

// One event starting at `start` and reaching to the span's end.
NodePtr eventAt (double start) { return detail::makeSeq ({ { detail::makeRest(), start }, { hit(), 1.0 - start } }); }

std::vector<double> levels (const std::vector<Event>& events)
{
    std::vector<double> out;
    for (const auto& e : events)
        out.push_back (e.level);
    return out;
}
} // namespace

TEST (TransformingNodes, EachTouchesOnlyItsOwnChildsEvents)
{
    ParseOptions scale;
    // Maps lanes into degrees unchanged and adds one on the way out, so both lane nodes really
    // move lanes.
    scale.toDegree = [] (int lane)
    { return lane; };
    scale.fromDegree = [] (int degree)
    { return degree + 1; };

    const auto child = text ("x x ~ x");
    // Every node wraps the same child; chunk uses the child's reverse as the transformed version.
    const std::pair<const char*, NodePtr> nodes[] = {
        { "prob", detail::makeProb (child, 1.0) },
        { "rev", detail::makeRev (child) },
        { "shift", detail::makeShift (child, 0.3) },
        { "iter", detail::makeIter (child, 3) },
        { "chunk", detail::makeChunk (child, detail::makeRev (child), 2) },
        { "ply", detail::makePly (child, 3) },
        { "swing", detail::makeSwing (child, 0.5) },
        { "accel", detail::makeAccel (child, 2.0) },
        { "ramp", detail::makeRamp (child, 0.1, 0.9) },
        { "shape", detail::makeShape (child, 0.5, 0.2, 2.0, true) },
        { "cc", detail::makeCc (child, 7) },
        { "channel", detail::makeChannel (child, 3) },
        { "transpose", detail::makeLane (child, 0, 2, scale) },
        { "invert", detail::makeLane (child, 1, 0, scale) },
    };

    Event sentinel;
    sentinel.start = 0.1;
    sentinel.length = 0.2;

    for (const auto& [name, node] : nodes)
    {
        SCOPED_TRACE (name);
        EventBuffer buffer (64);
        buffer.append (sentinel);
        // The query appends after the sentinel, which must keep its times and the defaults level
        // 1.0, lane 0, controller -1 and a clear flag, the fields these nodes rewrite.
        node->query ({ 0.0, 1.0 }, 1, 0, buffer);
        ASSERT_GE (buffer.count, 2u);
        EXPECT_EQ (buffer.slots[0].start, 0.1);
        EXPECT_EQ (buffer.slots[0].length, 0.2);
        EXPECT_EQ (buffer.slots[0].level, 1.0);
        EXPECT_EQ (buffer.slots[0].lane, 0u);
        EXPECT_EQ (buffer.slots[0].controller, -1);
        EXPECT_FALSE (buffer.slots[0].flag);

        // A spent work budget stops the query before it does anything.
        EventBuffer spent (64);
        // With no work left the query appends nothing and reports overflow.
        spent.workLeft = 0;
        node->query ({ 0.0, 1.0 }, 1, 0, spent);
        EXPECT_EQ (spent.count, 0u);
        EXPECT_TRUE (spent.overflow);
    }
}

TEST (TransformingNodes, ProbabilityDecidesPerStepTheSameWayEveryRun)
{
    std::vector<detail::SeqItem> steps;
    // Eight steps, one per eighth, each kept with chance 0.5.
    for (int i = 0; i < 8; ++i)
        steps.push_back ({ detail::makeProb (hit(), 0.5), 1.0 });
    const auto seq = detail::makeSeq (std::move (steps));

    bool someKept = false, someDropped = false;
    for (int64_t c = -4; c < 12; ++c)
    {
        SCOPED_TRACE (c);
        std::vector<double> expected;
        // Recomputes each step's decision from the cycle and the step's start, negative cycles
        // included.
        for (int i = 0; i < 8; ++i)
            if (0.5 > hash01 (0, c, i / 8.0))
                expected.push_back (i / 8.0);

        const auto events = renderNode (seq, c);
        ASSERT_EQ (events.size(), expected.size());
        for (size_t i = 0; i < events.size(); ++i)
            EXPECT_EQ (events[i].start, expected[i]);
        someKept = someKept || ! events.empty();
        someDropped = someDropped || events.size() < 8;
    }
    // Both outcomes must occur over the 16 cycles, or the draw would not vary.
    EXPECT_TRUE (someKept && someDropped);

    for (int64_t c = 0; c < 32; ++c)
    {
        // Chance 1 keeps all four steps and chance 0 drops them all, in every cycle.
        EXPECT_EQ (renderNode (detail::makeProb (text ("x x x x"), 1.0), c).size(), 4u);
        EXPECT_TRUE (renderNode (detail::makeProb (text ("x x x x"), 0.0), c).empty());
    }
}

TEST (TransformingNodes, TimeRewrites)
{
    const auto eighths = text ("x x x x x x x x");
    struct Case
    {
        const char* what;
        NodePtr node;
        int64_t cycle;
        std::vector<Timing> expected;
    };

    // rev maps each start s to 1 - s - length but keeps the child's buffer order, so "x ~ x x"
    // gives 0.75, 0.25, 0.0. shift pushes events later and wraps what passes 1.0: 0.875 + 0.125
    // lands on 0, and 0.5 + 0.75 lands on 0.25. iter also shifts later, by (cycle mod n)/n with
    // the modulo rounded toward minus infinity: cycle -1 with n 4 shifts by 0.75, taking 0 to 0.75
    // and 0.5 to 0.25; at cycle 2, "x _ _ ~" moves to 0.5 and is cut to length 0.5.
    const Case cases[] = {
        { "rev mirrors in buffer order", detail::makeRev (text ("x ~ x x")), 0, { { 0.75, 0.25 }, { 0.25, 0.25 }, { 0.0, 0.25 } } },
        { "shift wraps the last eighth to 0", detail::makeShift (eighths, 0.125), 0, { { 0.125, 0.125 }, { 0.25, 0.125 }, { 0.375, 0.125 }, { 0.5, 0.125 }, { 0.625, 0.125 }, { 0.75, 0.125 }, { 0.875, 0.125 }, { 0.0, 0.125 } } },
        { "shift wraps within the cycle", detail::makeShift (text ("~ ~ x ~"), 0.75), 0, { { 0.25, 0.25 } } },
        { "shift cuts at the span end", detail::makeShift (text ("~ x"), 0.25), 0, { { 0.75, 0.25 } } },
        { "iter cycle 4 unchanged", detail::makeIter (text ("x ~ ~ ~"), 4), 4, { { 0.0, 0.25 } } },
        { "iter cycle -4 unchanged", detail::makeIter (text ("x ~ ~ ~"), 4), -4, { { 0.0, 0.25 } } },
        { "iter cycle -1 turns three quarters", detail::makeIter (text ("x ~ x ~"), 4), -1, { { 0.75, 0.25 }, { 0.25, 0.25 } } },
        { "iter cuts an event reaching the end", detail::makeIter (text ("x _ _ ~"), 4), 2, { { 0.5, 0.5 } } },
        { "iter below 1 acts as 1", detail::makeIter (text ("x ~"), 0), 1, { { 0.0, 0.5 } } },
        { "ply splits, copies after the child's events", detail::makePly (text ("x ~ x ~"), 2), 0, { { 0.0, 0.125 }, { 0.5, 0.125 }, { 0.125, 0.125 }, { 0.625, 0.125 } } },
        { "ply of 1 changes nothing", detail::makePly (text ("x x"), 1), 0, { { 0.0, 0.5 }, { 0.5, 0.5 } } },
        { "ply below 1 acts as 1", detail::makePly (text ("x x"), -3), 0, { { 0.0, 0.5 }, { 0.5, 0.5 } } },
        { "swing delays odd grid steps", detail::makeSwing (text ("x x x x"), 0.5), 0, { { 0.0, 0.25 }, { 0.3125, 0.25 }, { 0.5, 0.25 }, { 0.8125, 0.25 } } },
        { "swing leaves off-grid events", detail::makeSwing (detail::makeStack ({ text ("x x x x"), eventAt (0.3) }), 0.5), 0, { { 0.0, 0.25 }, { 0.3125, 0.25 }, { 0.5, 0.25 }, { 0.8125, 0.25 }, { 0.3, 0.7 } } },
        { "swing never moves to the span end", detail::makeSwing (text ("x x x x x x x x x x"), 2.0), 0, { { 0.0, 0.1 }, { 0.2, 0.1 }, { 0.2, 0.1 }, { 0.4, 0.1 }, { 0.4, 0.1 }, { 0.6, 0.1 }, { 0.6, 0.1 }, { 0.8, 0.1 }, { 0.8, 0.1 }, { 0.9, 0.1 } } },
        { "swing never moves a single event", detail::makeSwing (text ("~ x"), 0.5), 0, { { 0.5, 0.5 } } },
        { "swing of 0 changes nothing", detail::makeSwing (text ("x x"), 0.0), 0, { { 0.0, 0.5 }, { 0.5, 0.5 } } },
        { "accel within 1e-6 of 1 changes nothing", detail::makeAccel (text ("x x"), 1.0 + 5e-7), 0, { { 0.0, 0.5 }, { 0.5, 0.5 } } },
    };

    // Ply lists the first copies of all events before the second copies. Swing of 0.5 over
    // quarters moves the steps at 0.25 and 0.75 later by 0.0625 and keeps their lengths. At 2.0
    // over tenths, each odd step lands on the next even one, except the last, which would reach
    // 1.0 and stays at 0.9.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        expectTimings (renderNode (c.node, c.cycle), c.expected);
    }
}

TEST (TransformingNodes, RewritesMapIntoTheQueriedSpan)
{
    // The same node inside the second half of a sequence works on that half.
    const auto inHalf = [] (NodePtr n)
    { return detail::makeSeq ({ { detail::makeRest(), 1.0 }, { std::move (n), 1.0 } }); };

    // In the half [0.5, 1), rev mirrors x from local 0 to 0.75, which is 0.5 + 0.75 * 0.5 = 0.875,
    // and 0.125 long.
    expectTimings (renderNode (inHalf (detail::makeRev (text ("x ~ ~ ~")))), { { 0.875, 0.125 } });
    // The local step at 0.75 wraps to 0, so it lands on 0.5, after the first step's 0.625.
    expectTimings (renderNode (inHalf (detail::makeShift (text ("x ~ ~ x"), 0.25))), { { 0.625, 0.125 }, { 0.5, 0.125 } });
    expectTimings (renderNode (inHalf (detail::makeIter (text ("x ~"), 2)), 1), { { 0.75, 0.25 } });
    expectTimings (renderNode (inHalf (detail::makeSwing (text ("x x"), 1.0))), { { 0.5, 0.25 }, { 0.875, 0.25 } });
}

TEST (TransformingNodes, IterTurnsTheCycleStepByStep)
{
    const auto iter = detail::makeIter (text ("a b c d", letterLanes()), 4);
    // Lanes in time order, cycle by cycle.
    const std::vector<uint32_t> expected[] = { { 0, 1, 2, 3 }, { 3, 0, 1, 2 }, { 2, 3, 0, 1 }, { 1, 2, 3, 0 } };

    for (int64_t c = 0; c < 8; ++c)
    {
        SCOPED_TRACE (c);
        auto events = renderNode (iter, c);
        ASSERT_EQ (events.size(), 4u);
        // Wrapped events keep buffer order, so they are sorted by start before comparing; in cycle
        // 1, d wraps from 0.75 to the front.
        std::sort (events.begin(), events.end(), [] (const Event& a, const Event& b)
                   { return a.start < b.start; });
        for (size_t i = 0; i < 4; ++i)
            EXPECT_EQ (events[i].lane, expected[c % 4][i]);
    }
}

TEST (TransformingNodes, ChunkReplacesOnePartPerCycle)
{
    const auto eighths = text ("x x x x x x x x");
    const auto quiet = detail::makeShape (eighths, 0.5, -1.0, 1.0, false);
    // quiet halves the level; -1.0 as the absolute level leaves it unset, as the level cases below
    // show.
    const auto chunk = detail::makeChunk (eighths, quiet, 4);

    // Cycle 1: the transformed eighths inside [0.25, 0.5), after the kept plain ones.
    const auto events = renderNode (chunk, 1);
    // Cycle 1 picks the chunk [0.25, 0.5): the six plain events outside it come first, then the
    // two quieted ones inside it.
    expectTimings (events, { { 0.0, 0.125 }, { 0.125, 0.125 }, { 0.5, 0.125 }, { 0.625, 0.125 }, { 0.75, 0.125 }, { 0.875, 0.125 }, { 0.25, 0.125 }, { 0.375, 0.125 } });
    EXPECT_EQ (levels (events), (std::vector<double>{ 1, 1, 1, 1, 1, 1, 0.5, 0.5 }));

    // Cycle -1 is the last chunk; only starts are tested, so a long event may reach past it.
    expectTimings (renderNode (detail::makeChunk (text ("~ ~ ~ ~"), text ("~ ~ x _"), 4), -1), {});
    expectTimings (renderNode (detail::makeChunk (text ("~ ~ ~ ~"), text ("~ ~ x _"), 4), 2), { { 0.5, 0.5 } });

    // A transformed event starting 5e-10 before the chunk counts as inside; 2e-9 before does not.
    EXPECT_EQ (renderNode (detail::makeChunk (text ("~"), eventAt (0.25 - 5e-10), 4), 1).size(), 1u);
    EXPECT_TRUE (renderNode (detail::makeChunk (text ("~"), eventAt (0.25 - 2e-9), 4), 1).empty());

    // A chunk count below 1 acts as 1: the whole cycle is transformed.
    EXPECT_EQ (levels (renderNode (detail::makeChunk (eighths, quiet, 0), 5)), std::vector<double> (8, 0.5));
}

TEST (TransformingNodes, AccelWarpsTiming)
{
    // Steps shrink through the span: the first grows to about 0.166 and the last shrinks to about
    // 0.0905.
    const double starts[] = { 0, 0.165992, 0.318207, 0.457789, 0.585786, 0.703160, 0.810793, 0.909492 };

    const auto faster = renderNode (detail::makeAccel (text ("x x x x x x x x"), 2.0));
    ASSERT_EQ (faster.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        EXPECT_NEAR (faster[i].start, starts[i], 5e-7);
        const auto end = i + 1 < 8 ? starts[i + 1] : 1.0;
        // Each length reaches the next warped start, so the warped events still tile the span.
        EXPECT_NEAR (faster[i].length, end - starts[i], 1e-6);
    }
    EXPECT_NEAR (faster[0].length, 0.165992, 1e-6);
    EXPECT_NEAR (faster[7].length, 0.090508, 1e-6);

    // The reverse factor gives the mirror image.
    const auto slower = renderNode (detail::makeAccel (text ("x x x x x x x x"), 0.5));
    ASSERT_EQ (slower.size(), 8u);
    // Factor 0.5 gives the lengths in reverse order, step i matching step 7 - i of factor 2.
    for (size_t i = 0; i < 8; ++i)
        EXPECT_NEAR (slower[i].length, faster[7 - i].length, 1e-9) << i;
}

TEST (TransformingNodes, LevelsLengthsAndFlags)
{
    // ramp(30, 120): absolute levels rising through the span.
    const auto ramp = detail::makeRamp (text ("x x x x x x x x"), 30.0 / 127, 120.0 / 127);
    const auto ramped = renderNode (ramp);
    ASSERT_EQ (ramped.size(), 8u);
    for (size_t i = 0; i < 8; ++i)
    {
        // The level rises from 30/127 at the start: the step at 0.5 gets 30/127 + 45/127 = 75/127,
        // and the last step, at 0.875, stays below 120/127.
        EXPECT_DOUBLE_EQ (ramped[i].level, (i / 8.0) * (90.0 / 127) + 30.0 / 127) << i;
        EXPECT_TRUE (ramped[i].levelIsAbsolute);
    }

    struct Case
    {
        const char* what;
        NodePtr node;
        double level;
        bool absolute;
        double lengthFactor;
        bool flag;
    };
    const auto shape = [] (NodePtr c, double mul, double abs, double len, bool flag)
    { return detail::makeShape (std::move (c), mul, abs, len, flag); };

    // Multipliers and length factors multiply (0.5 * 0.5 = 0.25, 1.5 * 2 = 3). An absolute level,
    // whether set inside or outside, is not scaled by a multiplier, and a ramp's levels count as
    // absolute. A flag once set is not cleared by an outer node.
    const Case cases[] = {
        { "level multiplier", shape (hit(), 0.5, -1.0, 1.0, false), 0.5, false, 1.0, false },
        { "nested multipliers multiply", shape (shape (hit(), 0.5, -1.0, 1.5, false), 0.5, -1.0, 2.0, false), 0.25, false, 3.0, false },
        { "absolute inside a multiplier wins", shape (shape (hit(), 1.0, 0.4, 1.0, false), 0.5, -1.0, 1.0, false), 0.4, true, 1.0, false },
        { "outer absolute replaces", shape (shape (hit(), 0.5, -1.0, 1.0, false), 1.0, 0.3, 1.0, false), 0.3, true, 1.0, false },
        { "ramp not scaled by an outer multiplier", shape (detail::makeRamp (hit(), 0.2, 0.9), 0.5, -1.0, 1.0, false), 0.2, true, 1.0, false },
        { "flag set", shape (hit(), 1.0, -1.0, 1.0, true), 1.0, false, 1.0, true },
        { "clear flag never clears", shape (shape (hit(), 1.0, -1.0, 1.0, true), 1.0, -1.0, 0.5, false), 1.0, false, 0.5, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto events = renderNode (c.node);
        ASSERT_EQ (events.size(), 1u);
        EXPECT_DOUBLE_EQ (events[0].level, c.level);
        EXPECT_EQ (events[0].levelIsAbsolute, c.absolute);
        EXPECT_DOUBLE_EQ (events[0].lengthFactor, c.lengthFactor);
        EXPECT_EQ (events[0].flag, c.flag);
        // Length factors are carried in lengthFactor; start and length stay as the child made
        // them.
        EXPECT_EQ (events[0].start, 0.0);
        EXPECT_EQ (events[0].length, 1.0);
    }
}

TEST (TransformingNodes, ControllersAndChannelsOuterWins)
{
    // cc 1 is wrapped by cc 74, and channel 2 by channel 9.
    const auto tagged = renderNode (detail::makeChannel (detail::makeChannel (detail::makeCc (detail::makeCc (text ("x x"), 1), 74), 2), 9));
    ASSERT_EQ (tagged.size(), 2u);
    for (const auto& e : tagged)
    {
        EXPECT_EQ (e.controller, 74);
        EXPECT_EQ (e.channel, 9);
    }
}

TEST (TransformingNodes, LanesMoveThroughTheScale)
{
    const auto lanes = [] (std::initializer_list<int32_t> l)
    {
        std::vector<detail::SeqItem> items;
        for (auto lane : l)
            items.push_back ({ detail::makeHit ({ lane }, -1), 1.0 });
        return detail::makeSeq (std::move (items));
    };
    const auto lanesOf = [] (const std::vector<Event>& events)
    {
        std::vector<uint32_t> out;
        for (const auto& e : events)
            out.push_back (e.lane);
        return out;
    };

    // Degrees are lanes below 100; the scale doubles a degree into a lane.
    NodePtr transpose, invert, invertNothing;
    {
        ParseOptions scale;
        scale.toDegree = [] (int lane)
        { return lane < 100 ? lane : -100000; };
        scale.fromDegree = [] (int degree)
        { return degree * 2; };
        // Transpose adds 3 to degrees: lane 4 is degree 4, becomes 7 and leaves as lane 14; lane
        // 200 maps to -100000 and is left as it is.
        transpose = detail::makeLane (lanes ({ 0, 4, 200 }), 0, 3, scale);
        // Inverting takes the degrees 1, 5 and 3 to 5, 1 and 3, which are doubled into lanes 10, 2
        // and 6.
        invert = detail::makeLane (lanes ({ 1, 5, 3, 200 }), 1, 7, scale);
        invertNothing = detail::makeLane (lanes ({ 300, 200 }), 1, 0, scale);
    } // the nodes keep their own copies of the callbacks

    EXPECT_EQ (lanesOf (renderNode (transpose)), (std::vector<uint32_t>{ 6, 14, 200 }));
    EXPECT_EQ (lanesOf (renderNode (invert)), (std::vector<uint32_t>{ 10, 2, 6, 200 }));
    EXPECT_EQ (lanesOf (renderNode (invertNothing)), (std::vector<uint32_t>{ 300, 200 }));

    // Without both scale callbacks nothing moves.
    ParseOptions half;
    half.toDegree = [] (int lane)
    { return lane; };
    // One node gets no callbacks and the other gets only toDegree; both leave lanes 1 and 2 as
    // they are.
    EXPECT_EQ (lanesOf (renderNode (detail::makeLane (lanes ({ 1, 2 }), 0, 5, {}))), (std::vector<uint32_t>{ 1, 2 }));
    EXPECT_EQ (lanesOf (renderNode (detail::makeLane (lanes ({ 1, 2 }), 1, 0, half))), (std::vector<uint32_t>{ 1, 2 }));
}

TEST (TransformingNodes, Periods)
{
    const auto p2 = text ("<x x>");
    const auto p3 = text ("<x x x>");
    const auto p6 = text ("<x x> <x x x>");
    struct Case
    {
        const char* what;
        NodePtr node;
        int64_t period;
    };

    ParseOptions none;
    // The first eleven keep the child's period. iter of n over period p gives their least common
    // multiple: 4 and 6 give 12, 3 and 6 give 6, and 32 and 7 give 224, capped at 64. chunk
    // combines its count with both children's periods: 4, 2 and 3 give 12, while 16, 9 and 7
    // exceed 64.
    const Case cases[] = {
        { "prob", detail::makeProb (p3, 0.5), 3 },
        { "rev", detail::makeRev (p3), 3 },
        { "shift", detail::makeShift (p2, 0.5), 2 },
        { "ply", detail::makePly (p3, 2), 3 },
        { "swing", detail::makeSwing (p2, 0.5), 2 },
        { "accel", detail::makeAccel (p6, 2.0), 6 },
        { "ramp", detail::makeRamp (p3, 0.1, 0.2), 3 },
        { "shape", detail::makeShape (p3, 0.5, -1.0, 1.0, false), 3 },
        { "cc", detail::makeCc (p2, 1), 2 },
        { "channel", detail::makeChannel (p2, 1), 2 },
        { "lane", detail::makeLane (p3, 0, 1, none), 3 },
        { "iter 4 of period 6", detail::makeIter (p6, 4), 12 },
        { "iter 3 of period 6", detail::makeIter (p6, 3), 6 },
        { "iter of a word", detail::makeIter (hit(), 5), 5 },
        { "iter capped", detail::makeIter (text ("<x x x x x x x>"), 32), 64 },
        { "chunk 4 over periods 2 and 3", detail::makeChunk (p2, p3, 4), 12 },
        { "chunk 1 of words", detail::makeChunk (hit(), hit(), 1), 1 },
        { "chunk capped", detail::makeChunk (text ("<x x x x x x x x x>"), text ("<x x x x x x x>"), 16), 64 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.node->period(), c.period);
    }

    // Output repeats after the period: iter(4) of four steps loops in 4 cycles.
    EXPECT_EQ (loopLength (Pattern (detail::makeIter (text ("x ~ ~ ~"), 4), 0)), 4);
}
