// Arpeggios through the node factory.
#include "Nodes.h"
#include "Render.h"

using namespace vessaro;
using namespace pelmortest;
using detail::NodePtr;

namespace
{
std::vector<Event> renderNode (const NodePtr& node, int64_t cycle = 0) { return renderCycle (Pattern (node, 0), cycle); }

// A chord of lanes 0 .. n-1 (a word with n lanes), so a note's index is its lane.
NodePtr chord (int32_t n)
{
    std::vector<int32_t> lanes;
    for (int32_t i = 0; i < n; ++i)
        lanes.push_back (i);
    return detail::makeHit (std::move (lanes), -1);
}

std::vector<uint32_t> lanesOf (const std::vector<Event>& events)
{
    std::vector<uint32_t> out;
    for (const auto& e : events)
        out.push_back (e.lane);
    return out;
}

ParseOptions letterLanes()
{
    ParseOptions options;
    options.lanes = [] (std::string_view w)
    { return std::vector<int>{ w[0] - 'a' }; };
    return options;
}

// Mode numbers.
namespace modes
{
    enum : uint32_t
    {
        up = 0,
        down = 1,
        upDown = 2,
        downUp = 3,
        random = 4,
        outsideIn = 6,
        insideOut = 7,
        alberti = 8,
        pedal = 9,
        walk = 10,
        shuffle = 11,
    };
} // namespace modes
} // namespace

TEST (Arp, ModesPlayTheirNoteOrders)
{
    struct Case
    {
        const char* what;
        uint32_t mode;
        int32_t notes;
        int32_t steps;
        int64_t cycle;
        std::vector<uint32_t> expected;
    };
    const Case cases[] = {
        { "up", modes::up, 3, 4, 0, { 0, 1, 2, 0 } },
        { "down", modes::down, 3, 4, 0, { 2, 1, 0, 2 } },
        { "up and down", modes::upDown, 3, 8, 0, { 0, 1, 2, 1, 0, 1, 2, 1 } },
        { "down and up", modes::downUp, 3, 8, 0, { 2, 1, 0, 1, 2, 1, 0, 1 } },
        { "outside in", modes::outsideIn, 4, 0, 0, { 0, 3, 1, 2 } },
        { "inside out of four", modes::insideOut, 4, 0, 0, { 2, 1, 3, 0 } },
        { "inside out of three", modes::insideOut, 3, 0, 0, { 1, 2, 0 } },
        { "Alberti of three", modes::alberti, 3, 0, 0, { 0, 2, 1 } },
        { "Alberti of three, four steps", modes::alberti, 3, 4, 0, { 0, 2, 1, 2 } },
        { "Alberti of two", modes::alberti, 2, 4, 0, { 0, 1, 1, 1 } },
        { "pedal", modes::pedal, 4, 8, 0, { 0, 1, 0, 2, 0, 3, 0, 1 } },
        { "random", modes::random, 4, 8, 0, { 3, 1, 1, 3, 1, 3, 3, 0 } },
        { "random changes with the cycle", modes::random, 4, 8, 1, { 1, 0, 1, 3, 1, 3, 1, 3 } },
        { "walk", modes::walk, 4, 8, 0, { 0, 1, 0, 1, 2, 3, 2, 3 } },
        { "walk repeats every cycle", modes::walk, 4, 8, 1, { 0, 1, 0, 1, 2, 3, 2, 3 } },
        { "shuffle", modes::shuffle, 4, 8, 0, { 1, 3, 0, 2, 1, 3, 0, 2 } },
        { "shuffle repeats every cycle", modes::shuffle, 4, 8, 1, { 1, 3, 0, 2, 1, 3, 0, 2 } },
        { "mode 5 plays up", 5, 3, 4, 0, { 0, 1, 2, 0 } },
        { "mode 12 plays up", 12, 3, 4, 0, { 0, 1, 2, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto events = renderNode (detail::makeArp (chord (c.notes), c.mode, c.steps), c.cycle);
        EXPECT_EQ (lanesOf (events), c.expected);

        // Equal steps through the group's span, in time order.
        const auto w = 1.0 / static_cast<double> (c.expected.size());
        for (size_t j = 0; j < events.size(); ++j)
        {
            EXPECT_EQ (events[j].start, static_cast<double> (j) * w);
            EXPECT_EQ (events[j].length, w);
        }
    }
}

TEST (Arp, QueryPlaysWhatArpIndexSays)
{
    // Walk and shuffle are computed once per group in the query; they must still
    // agree with the note index of every single step, in every mode and size.
    for (uint32_t mode = 0; mode <= 12; ++mode)
        for (int32_t notes : { 2, 3, 5, 8, 32, 33, 40 })
            for (int64_t cycle : { 0, 1, -3 })
            {
                SCOPED_TRACE ("mode " + std::to_string (mode) + ", " + std::to_string (notes) + " notes, cycle " + std::to_string (cycle));

                // A group starting at 0.25, so s is part of every draw.
                const auto arp = detail::makeArp (detail::makeSeq ({ { detail::makeRest(), 1.0 }, { chord (notes), 3.0 } }), mode, 64);
                const auto events = renderNode (arp, cycle);
                ASSERT_EQ (events.size(), 64u);
                for (uint64_t j = 0; j < 64; ++j)
                {
                    const auto n = static_cast<uint64_t> (notes);
                    const auto k = std::min (n - 1, detail::arpIndex (mode, j, n, cycle, 0, 0.25));
                    ASSERT_EQ (events[j].lane, k) << "step " << j;
                }
            }

    // Fewer than two notes always give index 0.
    for (uint32_t mode = 0; mode <= 12; ++mode)
        EXPECT_EQ (detail::arpIndex (mode, 5, 1, 3, 7, 0.5), 0u);
}

TEST (Arp, ShuffleNeverKeepsThePlainOrder)
{
    for (uint32_t seed : { 0u, 1u, 77u, 0xffffffffu })
        for (double s : { 0.0, 0.125, 0.5, 0.9 })
        {
            EXPECT_EQ (detail::arpIndex (modes::shuffle, 0, 2, 0, seed, s), 1u);
            EXPECT_EQ (detail::arpIndex (modes::shuffle, 1, 2, 0, seed, s), 0u);
        }

    // Above 32 notes the shuffle plays in order.
    EXPECT_EQ (detail::arpIndex (modes::shuffle, 35, 33, 0, 0, 0.0), 2u);
}

TEST (Arp, GroupsAndPassThrough)
{
    const auto options = letterLanes();

    // Two layered steps, count 4, mode up: lowest, highest, lowest, highest.
    const auto layered = renderNode (detail::makeArp (compileOk ("[h, c]", options).root, modes::up, 4));
    expectTimings (layered, { { 0.0, 0.25 }, { 0.25, 0.25 }, { 0.5, 0.25 }, { 0.75, 0.25 } });
    EXPECT_EQ (lanesOf (layered), (std::vector<uint32_t>{ 2, 7, 2, 7 }));

    // Without a count, a group of three becomes three equal events.
    expectTimings (renderNode (detail::makeArp (chord (3), modes::up, 0)), { { 0.0, 1.0 / 3 }, { 1.0 / 3, 1.0 / 3 }, { 2.0 / 3, 1.0 / 3 } });

    // A single note, or nothing, passes through; single events keep every field.
    auto quiet = detail::makeShape (detail::makeHit ({ 5 }, 9), 0.5, -1.0, 2.0, true);
    const auto single = renderNode (detail::makeArp (quiet, modes::down, 8));
    ASSERT_EQ (single.size(), 1u);
    EXPECT_EQ (single[0].lane, 5u);
    EXPECT_EQ (single[0].value, 9);
    EXPECT_EQ (single[0].level, 0.5);
    EXPECT_EQ (single[0].lengthFactor, 2.0);
    EXPECT_TRUE (single[0].flag);
    EXPECT_EQ (single[0].length, 1.0);
    EXPECT_TRUE (renderNode (detail::makeArp (detail::makeRest(), modes::up, 4)).empty());

    // Notes of different lengths: the lowest gives the step length; other groups stay apart.
    const auto mixed = renderNode (detail::makeArp (compileOk ("[f, b b]", options).root, modes::up, 0));
    expectTimings (mixed, { { 0.0, 0.25 }, { 0.25, 0.25 }, { 0.5, 0.5 } });
    EXPECT_EQ (lanesOf (mixed), (std::vector<uint32_t>{ 1, 5, 1 }));

    // Copies carry the fields of the note they play.
    const auto tagged = renderNode (detail::makeArp (detail::makeStack ({ detail::makeCc (detail::makeHit ({ 3 }, 1), 10), detail::makeHit ({ 1 }, 2) }), modes::up, 2));
    ASSERT_EQ (tagged.size(), 2u);
    EXPECT_EQ (tagged[0].controller, -1);
    EXPECT_EQ (tagged[0].value, 2);
    EXPECT_EQ (tagged[1].controller, 10);
    EXPECT_EQ (tagged[1].value, 1);

    // Starts 5e-10 apart are one group; 2e-9 apart, two.
    const auto startingAt = [] (double start, int32_t lane)
    { return detail::makeSeq ({ { detail::makeRest(), start }, { detail::makeHit ({ lane }, -1), 1.0 - start } }); };
    const auto close = renderNode (detail::makeArp (detail::makeStack ({ startingAt (5e-10, 0), startingAt (0.0, 1) }), modes::up, 0));
    ASSERT_EQ (close.size(), 2u);
    EXPECT_EQ (lanesOf (close), (std::vector<uint32_t>{ 0, 1 }));
    EXPECT_EQ (close[1].start, close[0].start + close[0].length);
    const auto apart = renderNode (detail::makeArp (detail::makeStack ({ startingAt (2e-9, 0), startingAt (0.0, 1) }), modes::up, 0));
    expectTimings (apart, { { 0.0, 1.0 }, { 2e-9, 1.0 - 2e-9 } });
    EXPECT_EQ (lanesOf (apart), (std::vector<uint32_t>{ 1, 0 }));

    // Output is in time order even when the child's is not.
    const auto reversed = renderNode (detail::makeArp (detail::makeRev (compileOk ("[a, b] c d", options).root), modes::down, 0));
    expectTimings (reversed, { { 0.0, 1.0 / 3 }, { 1.0 / 3, 1.0 / 3 }, { 2.0 / 3, 1.0 / 6 }, { 2.0 / 3 + 1.0 / 6, 1.0 / 6 } });
    EXPECT_EQ (lanesOf (reversed), (std::vector<uint32_t>{ 3, 2, 1, 0 }));

    EXPECT_EQ (detail::makeArp (compileOk ("<a b c>", options).root, modes::up, 0)->period(), 3);
}

TEST (Arp, SameResultWhateverRoomTheBufferHas)
{
    // 100 chords: 300 notes in 200 or 800 steps, or 200 notes in 6400 steps, which
    // outgrow any room left in front of the notes.
    struct Case
    {
        int32_t notes;
        int32_t steps;
    };
    const Case cases[] = { { 3, 2 }, { 3, 8 }, { 2, 64 } };

    for (const auto& c : cases)
        for (uint32_t mode : { modes::up, modes::random, modes::walk, modes::shuffle })
            for (size_t before : { size_t{ 0 }, size_t{ 600 }, size_t{ 500 }, size_t{ 1000 } })
            {
                SCOPED_TRACE ("mode " + std::to_string (mode) + ", " + std::to_string (c.notes) + " notes, count " + std::to_string (c.steps) + ", " + std::to_string (before) + " events before");
                const auto arp = detail::makeArp (detail::makeFast (chord (c.notes), 100.0), mode, c.steps);

                // All of it, with room to spare.
                EventBuffer roomy (8192);
                arp->query ({ 0.0, 1.0 }, 3, 5, roomy);
                ASSERT_EQ (roomy.count, 100u * static_cast<size_t> (c.steps));
                ASSERT_FALSE (roomy.overflow);

                // After earlier events, in a buffer of the usual capacity.
                EventBuffer buffer (1024);
                Event earlier;
                earlier.start = 0.5;
                earlier.lane = 99;
                for (size_t i = 0; i < before; ++i)
                    buffer.append (earlier);
                arp->query ({ 0.0, 1.0 }, 3, 5, buffer);

                for (size_t i = 0; i < before; ++i)
                    ASSERT_EQ (buffer.slots[i].lane, 99u);

                const auto fit = std::min (roomy.count, 1024 - before);
                const bool childFits = before + 100 * static_cast<size_t> (c.notes) <= 1024;
                if (! childFits)
                {
                    EXPECT_TRUE (buffer.overflow);
                    continue;
                }
                ASSERT_EQ (buffer.count, before + fit);
                EXPECT_EQ (buffer.overflow, fit < roomy.count);
                for (size_t i = 0; i < fit; ++i)
                {
                    ASSERT_EQ (buffer.slots[before + i].lane, roomy.slots[i].lane) << i;
                    ASSERT_EQ (buffer.slots[before + i].start, roomy.slots[i].start) << i;
                    ASSERT_EQ (buffer.slots[before + i].length, roomy.slots[i].length) << i;
                }
            }
}
