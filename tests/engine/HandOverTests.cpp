/*
 * Tests how the engine hands one pattern over to the next. Each test uses a fresh rig that plays
 * "x" at 1024 samples a cycle. It hands a CountedSource to the engine with a target cycle, where
 * -1 means the next block, renders, and compares the recorded gate edges with the expected ones.
 * Every CountedSource bumps a shared counter while it lives, so the tests can check when a
 * replaced, retired or pending pattern is freed: in setPattern, in releaseRetired, or in the
 * engine's destructor.
 */
#include "EngineRig.h"

#include <atomic>

using pelmortest::Edge;
using pelmortest::EngineRig;

namespace
{
// Goes up in each CountedSource constructor and down in its destructor, so it counts the instances
// alive across all tests.
std::atomic<int> liveSources{ 0 };

// A pattern that counts its instances, to see who frees what.
struct CountedSource : vessaro::CycleSource
{
    // Compiles the text with default options and keeps only the resulting pattern.
    explicit CountedSource (const std::string& text) : pattern (vessaro::compile (text, {}).pattern) { ++liveSources; }
    ~CountedSource() override { --liveSources; }
    bool isEmpty() const override { return pattern.isEmpty(); }
    void query (int64_t cycle, vessaro::EventBuffer& out) const override { pattern.query (cycle, out); }
    vessaro::Pattern pattern;
};

// 1024 samples a cycle, free running, playing "x" (always open).
struct Stage
{
    Stage()
    {
        rig.params.beatsPerCycle = 1.0;
        rig.setPattern ("x");
    }

    // The engine takes ownership of the source.
    void hand (const std::string& text, int64_t atCycle)
    {
        rig.engine.setPattern (std::make_unique<CountedSource> (text), atCycle);
    }

    EngineRig rig{ 1024, 2 };
};

struct HandOver : ::testing::Test, Stage
{
};
} // namespace

TEST_F (HandOver, TakesOverAtTheNextBlock)
{
    // The last block ends at sample 130, so a pattern handed over for "the next block" takes over
    // exactly there.
    rig.render (130, 64);
    hand ("~", -1);
    rig.render (100, 64);
    EXPECT_EQ (rig.edges, (std::vector<Edge>{ { 0, true }, { 130, false } }));
}

TEST_F (HandOver, WaitsForItsCycle)
{
    // 5300 / 1024 is about 5.18, and cycle 8 starts at 8 * 1024 = 8192. That sample lies 2892
    // samples into the next render, which is not a block boundary, so the hand-over must land
    // mid-block at the cycle start.
    rig.render (5300, 64); // in cycle 5
    hand ("~", 8);
    rig.render (4000, 64);
    EXPECT_EQ (rig.edges, (std::vector<Edge>{ { 0, true }, { 8192, false } }));
}

TEST_F (HandOver, WaitsWhileTheHostJumpsBack)
{
    // The host plays from block starts given in beats (= cycles); 100-sample blocks.
    rig.tempo.isPlaying = true;
    struct Block
    {
        double position;
        std::vector<Edge> expected;
    };
    // At 1024 samples a cycle, 7.9375 is 0.0625 cycles short of 8, and 0.0625 * 1024 = 64, so
    // cycle 8 begins 64 samples into that block. The jump back to 3.0 and the block at 7.5 stay
    // before cycle 8, so "~" keeps waiting.
    const Block blocks[] = { { 5.0, {} }, { 3.0, {} }, { 7.5, {} }, { 7.9375, { { 64, false } } } };

    rig.render (10, 10);
    hand ("~", 8);
    for (const auto& b : blocks)
    {
        SCOPED_TRACE (b.position);
        rig.edges.clear();
        rig.tempo.ppqPosition = b.position;
        // Edges are rebased to the block's first sample so each block can be checked on its own.
        const int64_t start = rig.rendered;
        rig.render (100, 100);
        for (auto& e : rig.edges)
            e.sample -= start;
        EXPECT_EQ (rig.edges, b.expected);
    }
}

TEST_F (HandOver, ALaterPatternReplacesAWaitingOne)
{
    struct Case
    {
        int64_t secondCycle;
        std::vector<Edge> expected;
    };
    // Case -1: "x ~" takes over at sample 1200, in cycle 1, and then closes at 1024 + 512 = 1536
    // and every half cycle after. Case 3: "x" keeps playing until 3072, and "x ~" opens there (no
    // edge, since the gate is already open) and closes at 3584.
    const Case cases[] = {
        { -1, { { 0, true }, { 1536, false }, { 2048, true }, { 2560, false }, { 3072, true }, { 3584, false } } },
        { 3, { { 0, true }, { 3584, false } } }, // the one for cycle 2 never plays
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.secondCycle);
        // Each case gets its own rig, so the cases do not see each other's state.
        Stage fresh;
        auto& r = fresh.rig;
        r.render (1200, 100);
        const int before = liveSources.load();
        fresh.hand ("~", 2);
        fresh.hand ("x ~", c.secondCycle);
        EXPECT_EQ (liveSources.load(), before + 1); // the replaced one was freed here
        r.render (2800, 100);
        EXPECT_EQ (r.edges, c.expected);
    }
    // Every Stage is gone by now, so each counted source has been freed.
    EXPECT_EQ (liveSources.load(), 0);
}

TEST_F (HandOver, ReplacedPatternsAreFreedOffTheAudioThread)
{
    hand ("x ~", -1);
    rig.render (64, 64);
    hand ("~ x", -1);
    // The first render made "x ~" current; this one puts "~ x" in its place.
    rig.render (64, 64); // "x ~" now waits in the retired slot
    EXPECT_EQ (liveSources.load(), 2);
    rig.engine.releaseRetired();
    EXPECT_EQ (liveSources.load(), 1);
    // Cycle 100 is never reached, so from here this fixture holds "~ x" as current and "x" as
    // pending: 2 alive.
    hand ("x", 100);
    {
        EngineRig gone (1024, 1);
        gone.engine.setPattern (std::make_unique<CountedSource> ("x"), -1);
        gone.render (10, 10);
        gone.engine.setPattern (std::make_unique<CountedSource> ("x"), -1);
        gone.render (10, 10);
        gone.engine.setPattern (std::make_unique<CountedSource> ("x"), 50);
    }
    EXPECT_EQ (liveSources.load(), 2); // the destructor freed current, retired and pending
}
