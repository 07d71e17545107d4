// Sequencing nodes through pattern text, and through the node factories where
// the notation does not reach them yet.
#include "Nodes.h"
#include "Render.h"

using namespace vessaro;
using namespace pelmortest;
using detail::NodePtr;

namespace
{
NodePtr hit() { return detail::makeHit ({}, -1); }

// Wraps a factory-built node in a Pattern so it renders through the same path as compiled text.
std::vector<Event> renderNode (const NodePtr& node, int64_t cycle)
{
    return renderCycle (Pattern (node, 0), cycle);
}
} // namespace

TEST (SequencingNodes, SequencesDivideTheSpanByWeight)
{
    expectTimings (render ("x x x"), { { 0.0, 1.0 / 3 }, { 1.0 / 3, 1.0 / 3 }, { 2.0 / 3, 1.0 / 3 } });
    // The hold lengthens the second step: the weights are 1, 2 and 1 of 4, so it spans 0.25 to
    // 0.75.
    expectTimings (render ("x x _ x"), { { 0.0, 0.25 }, { 0.25, 0.5 }, { 0.75, 0.25 } });
    // The rest takes the middle third, and the group halves the last third into sixths starting at
    // 2/3 and 5/6.
    expectTimings (render ("x ~ [x x]"), { { 0.0, 1.0 / 3 }, { 2.0 / 3, 1.0 / 6 }, { 5.0 / 6, 1.0 / 6 } });

    // Adjacent sub-spans meet bit for bit.
    const auto e = render ("x x x x x x x");
    // Exact equality: seven steps whose boundaries are inexact in binary must still meet without
    // gap or overlap.
    for (size_t i = 1; i < e.size(); ++i)
        EXPECT_EQ (e[i - 1].start + e[i - 1].length, e[i].start);

    // A weight of 0 gets an empty sub-span; weights summing to 0 or less give nothing.
    expectTimings (renderNode (detail::makeSeq ({ { hit(), 1.0 }, { hit(), 0.0 }, { hit(), 1.0 } }), 0),
                   { { 0.0, 0.5 }, { 0.5, 0.5 } });
    // Weights 1 and -1 sum to 0, so nothing sounds even though one weight is positive.
    EXPECT_TRUE (renderNode (detail::makeSeq ({ { hit(), 1.0 }, { hit(), -1.0 } }), 0).empty());
}

TEST (SequencingNodes, WordsCarryLanesAndValues)
{
    ParseOptions options;
    options.lanes = [] (std::string_view w)
    { return w == "ch" ? std::vector<int>{ 4, 7 } : std::vector<int>{}; };
    options.value = [] (std::string_view w)
    { return static_cast<int> (w.size()); };

    // "ch" gives two simultaneous events, on lanes 4 and 7, each with value 2; "abc" has no lanes
    // yet still gives one event, on lane 0 with value 3.
    const auto events = renderCycle (compileOk ("ch abc", options), 0);
    ASSERT_EQ (events.size(), 3u);
    EXPECT_EQ (events[0].lane, 4u);
    EXPECT_EQ (events[1].lane, 7u);
    EXPECT_EQ (events[0].start, events[1].start);
    EXPECT_EQ (events[0].length, events[1].length);
    EXPECT_EQ (events[0].value, 2);
    EXPECT_EQ (events[2].lane, 0u);
    EXPECT_EQ (events[2].value, 3);

    // A span of 1e-9 or less yields nothing.
    EventBuffer buffer (4);
    // The span is exactly 1e-9 wide, the boundary case itself.
    hit()->query ({ 0.5, 0.5 + 1e-9 }, 0, 0, buffer);
    EXPECT_EQ (buffer.count, 0u);
}

TEST (SequencingNodes, StacksAndAlternations)
{
    expectTimings (render ("[x, x x]"), { { 0.0, 1.0 }, { 0.0, 0.5 }, { 0.5, 0.5 } });

    // "<a b c>": cycle -1 plays the third child; cycle 4 plays the second.
    const auto alt = compileOk ("<x [x x] [x x x]>");
    // The index is the cycle modulo 3, rounded toward minus infinity: -1 gives 2, 4 gives 1 and 6
    // gives 0.
    EXPECT_EQ (renderCycle (alt, -1).size(), 3u);
    EXPECT_EQ (renderCycle (alt, 4).size(), 2u);
    EXPECT_EQ (renderCycle (alt, 6).size(), 1u);

    // Each child sees its own cycle count: the inner alternation advances once per visit.
    const auto nested = compileOk ("<<x [x x]> ~>");
    EXPECT_EQ (renderCycle (nested, 0).size(), 1u);
    EXPECT_TRUE (renderCycle (nested, 1).empty());
    EXPECT_EQ (renderCycle (nested, 2).size(), 2u);

    EXPECT_TRUE (render ("<>").empty());
}

TEST (SequencingNodes, ChoicesAreDeterministic)
{
    EXPECT_EQ (render ("[x | x]").size(), 1u);

    const auto choice = compileOk ("[x | x x | ~] [x | x x | ~]");
    std::vector<size_t> counts;
    for (int64_t c = 0; c < 32; ++c)
        counts.push_back (renderCycle (choice, c).size());

    bool varied = false;
    for (int64_t c = 0; c < 32; ++c)
    {
        // Recompiling for each cycle shows that the picks depend on cycle and position, not on
        // state kept in a pattern.
        EXPECT_EQ (renderCycle (compileOk ("[x | x x | ~] [x | x x | ~]"), c).size(), counts[static_cast<size_t> (c)]);
        varied = varied || counts[static_cast<size_t> (c)] != counts[0];
    }
    EXPECT_TRUE (varied);

    // A choice directly inside a choice at the same span begin draws the same number:
    // of "[[a | b] | c]" the inner choice picks the same index its parent picked.
    ParseOptions lanes;
    lanes.lanes = [] (std::string_view w)
    { return std::vector<int>{ w[0] - 'a' }; };
    const auto nestedChoice = compileOk ("[[a | b] | c]", lanes);
    for (int64_t c = 0; c < 16; ++c)
    {
        // Below 0.5 the outer choice takes its first option, and the inner one, drawing the same
        // number, also takes its first, so b never sounds.
        const auto r = hash01 (0xc0ffee, c, 0.0);
        const auto events = renderCycle (nestedChoice, c);
        ASSERT_EQ (events.size(), 1u);
        EXPECT_EQ (events[0].lane, r < 0.5 ? 0u : 2u) << "cycle " << c;
    }
}

TEST (SequencingNodes, FastCopiesAndClips)
{
    struct Case
    {
        double factor;
        std::vector<Timing> expected;
    };
    // 1.5 fits one copy of 2/3 and clips the next to 1/3; 2.5 clips the third copy to 0.2; 2 +
    // 1e-10 leaves a sliver too short to keep; 0.5 stretches the hit to 2, which is clipped to 1.
    const Case cases[] = {
        { 1.5, { { 0.0, 2.0 / 3 }, { 2.0 / 3, 1.0 / 3 } } },
        { 2.5, { { 0.0, 0.4 }, { 0.4, 0.4 }, { 0.8, 0.2 } } },
        { 2.0 + 1e-10, { { 0.0, 0.5 }, { 0.5, 0.5 } } },
        { 0.5, { { 0.0, 1.0 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.factor);
        expectTimings (renderNode (detail::makeFast (hit(), c.factor), 0), c.expected);
    }

    // Child cycles continue without gaps: cycle 1 of "<x ~ x x>" sped up by 2 plays children 2 and 3.
    const auto alt = compileOk ("<x ~ [x x] [x x x]>");
    // These are child cycles 2 and 3: [x x] fills the first half as quarters, and [x x x] fills
    // the second half as sixths.
    expectTimings (renderNode (detail::makeFast (alt.root, 2.0), 1),
                   { { 0.0, 0.25 }, { 0.25, 0.25 }, { 0.5, 1.0 / 6 }, { 0.5 + 1.0 / 6, 1.0 / 6 }, { 0.5 + 2.0 / 6, 1.0 / 6 } });
}

TEST (SequencingNodes, SlowPlaysOnePartPerCycle)
{
    const auto group = compileOk ("[x x ~ x]");
    const auto slow = detail::makeSlow (group.root, 2);
    // Cycle 0 shows the group's first half stretched, so its quarter steps become halves; cycle 1
    // shows the second half, where only the last step sounds.
    expectTimings (renderNode (slow, 0), { { 0.0, 0.5 }, { 0.5, 0.5 } });
    expectTimings (renderNode (slow, 1), { { 0.5, 0.5 } });

    // A slowed word sounds in even cycles only, negative cycles included.
    const auto word = detail::makeSlow (hit(), 2);
    // C++ gives -3 % 2 == -1, so -3 and -1 are expected silent and -2 sounding.
    for (int64_t c : { -3, -2, -1, 0, 1, 2 })
        EXPECT_EQ (renderNode (word, c).size(), c % 2 == 0 ? 1u : 0u) << "cycle " << c;
}

TEST (SequencingNodes, ClipToSpanKeepsWhatStartsInside)
{
    EventBuffer buffer (8);
    const auto add = [&] (double start, double length)
    {
        Event e;
        e.start = start;
        e.length = length;
        buffer.append (e);
    };
    add (-1.0, 5.0); // before `from`: untouched
    // This starts 5e-10 early, within tolerance, and is kept unchanged; the next starts 2e-9 early
    // and is dropped.
    add (-5e-10, 0.5);
    add (-2e-9, 0.5);
    add (0.5, 2.0);
    add (0.99999999995, 1.0); // cut to nothing
    buffer.overflow = true;

    // Clips from slot 1 on and packs the survivors down in order; the overflow set beforehand
    // stays set.
    detail::clipToSpan (buffer, 1, { 0.0, 1.0 });
    expectTimings ({ buffer.slots.begin(), buffer.slots.begin() + static_cast<std::ptrdiff_t> (buffer.count) },
                   { { -1.0, 5.0 }, { -5e-10, 0.5 }, { 0.5, 0.5 } });
    EXPECT_TRUE (buffer.overflow);

    detail::clipToSpan (buffer, 7, { 0.0, 1.0 });
    EXPECT_EQ (buffer.count, 7u);
}

TEST (SequencingNodes, FullBufferKeepsWhatFits)
{
    EventBuffer buffer (3);
    // Five events, three slots: the first three in query order stay, the third being the group's
    // first step.
    compileOk ("x x [x x x]").query (0, buffer);
    EXPECT_EQ (buffer.count, 3u);
    EXPECT_TRUE (buffer.overflow);
    EXPECT_NEAR (buffer.slots[2].start, 2.0 / 3, 1e-12);
}

TEST (SequencingNodes, PeriodsCombineCapped)
{
    struct Case
    {
        const char* what;
        NodePtr node;
        int64_t period;
    };

    const auto alt = [] (std::vector<NodePtr> c)
    { return detail::makeAlt (std::move (c)); };
    const auto fast2 = [] (NodePtr n)
    { return detail::makeFast (std::move (n), 2.0); };

    // Alternating two children visits each every second cycle, so periods 2 and 3 become 4 and 6,
    // giving 12; 9 and 7 become 18 and 14, whose 126 is capped at 64. <x x x>*2 keeps 3, slow 3 of
    // period 2 gives 6, a choice reports 1 and a stack gives 6.
    const Case cases[] = {
        { "x <a b c>", compileOk ("x <x x x>").root, 3 },
        { "<period 2, period 3>", alt ({ compileOk ("<x x>").root, compileOk ("<x x x>").root }), 12 },
        { "capped", alt ({ compileOk ("<x x x x x x x x x>").root, compileOk ("<x x x x x x x>").root }), 64 },
        { "<x x>*2", fast2 (compileOk ("<x x>").root), 1 },
        { "<x x x>*2", fast2 (compileOk ("<x x x>").root), 3 },
        { "slow 3 of period 2", detail::makeSlow (compileOk ("<x x>").root, 3), 6 },
        { "slow huge", detail::makeSlow (hit(), int64_t{ 1 } << 40), 64 },
        { "choice", compileOk ("[<x x> | <x x x>]").root, 1 },
        { "stack", compileOk ("[<x x>, <x x x>]").root, 6 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.node->period(), c.period);
    }
}

TEST (SequencingNodes, HugeRepeatsStopAtTheWorkBudget)
{
    const auto nest = [] (NodePtr n)
    {
        // Three nested speed-ups of 1000 ask for a billion copies per cycle.
        for (int i = 0; i < 3; ++i)
            n = detail::makeFast (std::move (n), 1000.0);
        return n;
    };

    // A rest leaf overflows too, so the budget counts work done, not only events written.
    for (const auto& leaf : { detail::makeRest(), hit() })
    {
        EventBuffer buffer (1024);
        Pattern (nest (leaf), 0).query (0, buffer);
        EXPECT_TRUE (buffer.overflow);
        EXPECT_LE (buffer.count, 1024u);

        // The budget is refilled for every query of a pattern.
        buffer.clear();
        compileOk ("x x").query (0, buffer);
        EXPECT_EQ (buffer.count, 2u);
        EXPECT_FALSE (buffer.overflow);
    }
}
