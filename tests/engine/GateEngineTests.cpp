#include "EngineRig.h"

#include <cmath>

using pelmortest::Edge;
using pelmortest::EngineRig;

namespace
{
// At 60 bpm, one beat per cycle and `rate` samples per second, a cycle is
// `rate` samples; powers of two keep the beat position exact.
struct Rig : EngineRig
{
    explicit Rig (double rate, int numChannels = 2) : EngineRig (rate, numChannels)
    {
        params.beatsPerCycle = 1.0;
    }
};

// First sample from `from` on where the channel's output rises: the gate opened there.
int64_t firstRise (const std::vector<float>& out, size_t from)
{
    for (size_t i = std::max<size_t> (from, 1); i < out.size(); ++i)
        if (out[i] > out[i - 1])
            return static_cast<int64_t> (i);
    return -1;
}
} // namespace

TEST (GateEngine, EdgesLandOnExactSamples)
{
    struct Case
    {
        const char* text;
        double length;
        double swing;
        int blockSize;
        std::vector<Edge> expected; // over two cycles
    };
    const std::vector<Edge> swung{
        { 0, true }, { 128, false }, { 192, true }, { 384, false }, { 448, true }, { 640, false }, { 704, true }, { 896, false }, { 960, true }, { 1152, false }, { 1216, true }, { 1408, false }, { 1472, true }, { 1664, false }, { 1728, true }, { 1920, false }, { 1984, true }
    };
    const Case cases[] = {
        { "x ~ x ~", 1.0, 0.0, 64, { { 0, true }, { 256, false }, { 512, true }, { 768, false }, { 1024, true }, { 1280, false }, { 1536, true }, { 1792, false } } },
        { "x ~ x ~", 0.5, 0.0, 100, { { 0, true }, { 128, false }, { 512, true }, { 640, false }, { 1024, true }, { 1152, false }, { 1536, true }, { 1664, false } } },
        { "x [x x]", 1.0, 0.0, 37, { { 0, true } } }, // touching events keep it open
        { "x _ ~ ~", 1.0, 0.0, 64, { { 0, true }, { 512, false }, { 1024, true }, { 1536, false } } },
        { "~ x", 1.0, 0.0, 512, { { 512, true }, { 1024, false }, { 1536, true } } },
        { "~", 1.0, 0.0, 64, {} },
        // Swing 1: odd eighths start a sixteenth late, leaving gaps before them.
        { "x x x x x x x x", 1.0, 1.0, 100, swung },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        Rig rig (1024);
        rig.params.length = c.length;
        rig.params.swing = c.swing;
        rig.setPattern (c.text);
        rig.render (2048, c.blockSize);
        EXPECT_EQ (rig.edges, c.expected);
        EXPECT_TRUE (rig.engine.running.load());
    }
}

TEST (GateEngine, ClosedGateLeavesTheDryShare)
{
    for (double mix : { 0.0, 0.25, 0.75, 1.0 })
    {
        SCOPED_TRACE (mix);
        Rig rig (1000);
        rig.params.mix = mix;
        rig.setPattern ("~");
        rig.render (1000, 64, 0.5f);
        for (const auto& out : rig.channels)
            EXPECT_NEAR (out.back(), 0.5 * (1.0 - mix), 1e-7);
    }
}

TEST (GateEngine, BypassAndMissingPatternHoldTheGateOpen)
{
    struct Case
    {
        const char* name;
        const char* text; // nullptr: no pattern at all
        bool bypass;
    };
    const Case cases[] = {
        { "no pattern", nullptr, false },
        { "empty pattern", "", false },
        { "bypass", "~", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig (1000);
        rig.params.mix = 0.6;
        rig.params.bypass = c.bypass;
        if (c.text != nullptr)
            rig.setPattern (c.text);
        rig.render (1500, 64, 0.5f);
        for (const auto& out : rig.channels)
            for (float s : out)
                ASSERT_FLOAT_EQ (s, 0.5f);
        EXPECT_TRUE (rig.edges.empty());
        EXPECT_FALSE (rig.engine.running.load());
    }
}

TEST (GateEngine, BypassClosesAnOpenGateAtItsFirstSample)
{
    Rig rig (1000);
    rig.setPattern ("x");
    rig.render (100, 100);
    rig.params.bypass = true;
    rig.render (100, 100);
    EXPECT_EQ (rig.edges, (std::vector<Edge>{ { 0, true }, { 100, false } }));
}

TEST (GateEngine, StereoOffsetMovesTheRightChannel)
{
    // 4096 samples a cycle; quarter-cycle events give a grid of 1/8, so 0.5
    // moves the right gate by 1/16 cycle (256 samples).
    struct Case
    {
        const char* text;
        double stereo;
        int64_t leftRise;
        int64_t rightRise;
    };
    const Case cases[] = {
        { "~ x ~ ~", 0.5, 1024, 1280 }, // lags
        { "~ x ~ ~", -0.5, 1024, 768 }, // leads
        { "x ~ ~ ~", 0.5, 4096, 256 },
        { "x ~ ~ ~", -0.5, 4096, 3840 }, // wraps to the same cycle's first event
        { "~ x ~ ~", 0.0, 1024, 1024 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.text) + " stereo " + std::to_string (c.stereo));
        Rig rig (4096);
        rig.params.stereo = c.stereo;
        rig.setPattern (c.text);
        rig.render (4400, 128);
        EXPECT_EQ (firstRise (rig.channels[0], 1), c.leftRise);
        EXPECT_EQ (firstRise (rig.channels[1], 1), c.rightRise);
        for (const auto& e : rig.edges) // only the left gate reports edges
            EXPECT_TRUE (e.sample % 1024 == 0) << e;
    }
}

TEST (GateEngine, RightGateOpensWhereItsPhaseWraps)
{
    // 48000 samples a cycle and 0.001 of a 1/8 grid: the right gate's shifted
    // phase wraps to 0 exactly at sample 6, where "x" opens it.
    Rig rig (48000);
    rig.params.stereo = 0.001;
    rig.setPattern ("x ~");
    rig.render (64, 64);
    EXPECT_EQ (firstRise (rig.channels[1], 1), 6);
}

TEST (GateEngine, ChannelLayouts)
{
    // Mono: the left gate, never the offset.
    {
        Rig rig (4096, 1);
        rig.params.stereo = 0.5;
        rig.setPattern ("~ x ~ ~");
        rig.render (2048, 128);
        EXPECT_EQ (firstRise (rig.channels[0], 1), 1024);
    }
    // Four channels: channel 1 alone follows the right gate; only 0 and 1 are filtered.
    auto renderFour = [] (double filter)
    {
        Rig rig (4096, 4);
        rig.params.stereo = 0.5;
        rig.params.filter = filter;
        rig.setPattern ("~ x ~ ~");
        rig.render (2048, 128, 0.5f);
        return rig.channels;
    };
    const auto plain = renderFour (0.0);
    const auto filtered = renderFour (0.5);
    EXPECT_EQ (firstRise (plain[1], 1), 1280);
    for (size_t c : { 0u, 2u, 3u })
        EXPECT_EQ (firstRise (plain[c], 1), 1024) << "channel " << c;
    EXPECT_EQ (plain[0], plain[2]);
    EXPECT_EQ (plain[2], plain[3]);
    EXPECT_NE (filtered[0], plain[0]);
    EXPECT_NE (filtered[1], plain[1]);
    EXPECT_EQ (filtered[2], plain[2]);
    EXPECT_EQ (filtered[3], plain[3]);
}

TEST (GateEngine, TriggerRestartsTheCycleAndIsConsumed)
{
    // "x ~" over 1024 samples; the block starts at phase 0.75, where the gate is closed.
    struct Case
    {
        int32_t trigger;
        int numSamples;
        std::vector<Edge> expected; // edges of the triggered block, from its start
        int64_t lastCycle;
    };
    const Case cases[] = {
        { 100, 1024, { { 100, true }, { 612, false } }, 0 },
        { 0, 1024, { { 0, true }, { 512, false } }, 0 },
        { 512, 512, { { 256, true } }, 1 },  // at the block's length: no effect
        { 5000, 512, { { 256, true } }, 1 }, // beyond it: no effect
        { 10, 0, {}, 0 },                    // an empty block consumes it too
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.trigger);
        Rig rig (1024);
        rig.setPattern ("x ~");
        rig.render (768, 100);
        rig.edges.clear();
        const int64_t blockStart = rig.rendered;
        rig.engine.triggerSample = c.trigger;
        if (c.numSamples == 0)
        {
            rig.engine.process (nullptr, 0, 0, rig.tempo, rig.params);
            EXPECT_EQ (rig.engine.lastPhase.load(), 0.0);
        }
        else
        {
            rig.render (c.numSamples, c.numSamples);
        }
        for (auto& e : rig.edges)
            e.sample -= blockStart;
        EXPECT_EQ (rig.edges, c.expected);
        EXPECT_EQ (rig.engine.triggerSample, -1);
        EXPECT_EQ (rig.engine.edgeCount, static_cast<int32_t> (c.expected.size()));
        EXPECT_EQ (rig.engine.lastCycleIndex.load(), c.lastCycle);
    }
}

TEST (GateEngine, EdgesBeyond256AreDroppedButTheGateGoesOn)
{
    // One beat per sample and four beats a cycle: "x ~" changes every two samples.
    Rig rig (1000);
    rig.tempo.bpm = 60000.0;
    rig.params.beatsPerCycle = 4.0;
    rig.setPattern ("x ~");
    rig.render (1001, 1001); // 501 edges, the last an opening at sample 1000
    ASSERT_EQ (rig.engine.edgeCount, 256);
    EXPECT_EQ (rig.edges.back(), (Edge{ 510, false }));
    rig.edges.clear();
    rig.render (8, 8); // the gate is open and closes at the block's second sample
    ASSERT_FALSE (rig.edges.empty());
    EXPECT_EQ (rig.edges.front(), (Edge{ 1002, false }));
}

TEST (GateEngine, MetersFollowThePhase)
{
    // 4096 samples a cycle: four samples a bin.
    Rig rig (4096, 2);
    rig.params.releaseMs = 1.0;
    rig.setPattern ("x ~");
    rig.render (4096, 256, 0.5f);
    const auto& in = rig.engine.inputPeak;
    const auto& out = rig.engine.outputPeak;
    EXPECT_EQ (in[10].load(), 0.5f);
    EXPECT_EQ (in[1000].load(), 0.5f);
    EXPECT_EQ (out[10].load(), 0.5f);
    EXPECT_LT (out[1000].load(), 1e-6f);
    EXPECT_EQ (rig.engine.lastCycleIndex.load(), 0);
    EXPECT_NEAR (rig.engine.lastPhase.load(), 4095.0 / 4096.0, 1e-9);
}

TEST (GateEngine, NonFiniteInputsNeverReachTheAudio)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        GateEngine::TempoInfo tempo;
        GateEngine::BlockParams params;
    };
    GateEngine::BlockParams p;
    auto with = [p] (auto change)
    { auto q = p; change (q); return q; };
    const Case cases[] = {
        { "position nan", { 120.0, nan, true }, p },
        { "position inf", { 120.0, inf, true }, p },
        { "position huge", { 120.0, 1e300, true }, p },
        { "bpm inf", { inf, 0.0, false }, p },
        { "bpm nan", { nan, 0.0, false }, p },
        { "bpm huge", { 1e305, 0.0, false }, p },
        { "cycle nan", { 120.0, 0.0, false }, with ([] (auto& q)
                                                    { q.beatsPerCycle = nan; }) },
        { "cycle inf", { 120.0, 0.0, false }, with ([] (auto& q)
                                                    { q.beatsPerCycle = inf; }) },
        { "mix nan", { 120.0, 0.0, false }, with ([] (auto& q)
                                                  { q.mix = nan; }) },
        { "attack nan", { 120.0, 0.0, false }, with ([] (auto& q)
                                                     { q.attackMs = nan; q.releaseMs = -inf; }) },
        { "groove nan", { 120.0, 0.0, false }, with ([] (auto& q)
                                                     { q.swing = nan; q.drift = nan; q.length = nan; }) },
        { "stereo and filter nan", { 120.0, 0.0, false }, with ([] (auto& q)
                                                                { q.stereo = nan; q.filter = nan; }) },
        { "filter inf", { 120.0, 0.0, false }, with ([] (auto& q)
                                                     { q.filter = inf; q.stereo = -inf; }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EngineRig rig (48000, 2);
        rig.setPattern ("x ~ x [x x]");
        rig.tempo = c.tempo;
        rig.params = c.params;
        rig.render (2048, 512, 0.5f);
        for (const auto& out : rig.channels)
            for (float s : out)
                ASSERT_TRUE (std::isfinite (s));
        const double phase = rig.engine.lastPhase.load();
        EXPECT_TRUE (phase >= 0.0 && phase <= 1.0) << phase;
        for (const auto& peak : rig.engine.outputPeak)
            ASSERT_TRUE (std::isfinite (peak.load()));
    }
}
