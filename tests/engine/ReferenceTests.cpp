// The engine skips work between the phases where anything can change, walks a
// cycle's events with cursors and reads its filter table only when the cutoff
// moves; here a plain renderer that does everything per sample checks that none
// of this changes a single sample (a filtered one but for its last bits, as the
// engine multiplies the filter's step out), and that the table stays close to pow and tan.
#include "EngineRig.h"

#include <cmath>
#include <random>

namespace
{
// A reference renderer that redoes everything for every sample: phase, pattern query, gate,
// envelope, meters and filter.
struct PlainGate
{
    // `tabled`: the filter reads the engine's cutoff table for every sample of every
    // channel, so the engine's output must match to the bit.
    PlainGate (double rate, const std::string& text, bool tabledFilter = false) : sampleRate (rate), tabled (tabledFilter)
    {
        table.build (rate);
        setPattern (text, -1);
    }

    void setPattern (const std::string& text, int64_t atCycle)
    {
        // The new pattern waits in `pending` until process reaches a sample where it may take
        // over; a second call before then frees the waiting one.
        pending = std::make_unique<vessaro::Pattern> (vessaro::compile (text, {}).pattern);
        pendingCycle = atCycle;
    }

    // Resets envelopes, filter state, gate, position and trigger, as a new sample rate would;
    // current and pending patterns are kept.
    void prepare (double rate)
    {
        sampleRate = rate;
        table.build (rate);
        envLeft = envRight = 1.0;
        filterState[0][0] = filterState[0][1] = filterState[1][0] = filterState[1][1] = 0.0;
        gateOn = false;
        runningPosition = cycleOrigin = 0.0;
        // INT64_MIN matches no cycle, so the next sample queries the pattern again.
        lastCycle = INT64_MIN;
        triggerSample = -1;
    }

    // An event is open from its start for `length` times its own length, within 1e-9 of rounding:
    // an event starting exactly at p counts, one ending exactly at p does not. With length 0.6, an
    // event at 0.5 of length 0.25 is open from 0.5 to 0.65.
    bool gateAt (double p, double length) const
    {
        for (size_t k = 0; k < events.count; ++k)
        {
            const auto& e = events.slots[k];
            if (e.start <= p + 1e-9 && p < e.start + length * e.length - 1e-9)
                return true;
        }
        return false;
    }

    void process (float* const* channels, int numChannels, int numSamples, const GateEngine::TempoInfo& tempo, const GateEngine::BlockParams& params)
    {
        // While stopped, the position carries on from where the last block ended; while playing it
        // follows the host, and the running position copies it.
        double position = tempo.isPlaying ? tempo.ppqPosition : runningPosition;
        if (tempo.isPlaying)
            runningPosition = position;
        // One-pole coefficients from a time constant in samples, at least one sample. For example,
        // 10 ms at 44100 Hz is 441 samples, giving exp(-1/441), about 0.9977.
        const double attackCoef = std::exp (-1.0 / std::max (params.attackMs * 0.001 * sampleRate, 1.0));
        const double releaseCoef = std::exp (-1.0 / std::max (params.releaseMs * 0.001 * sampleRate, 1.0));
        const double mix = std::clamp (params.mix, 0.0, 1.0), length = std::clamp (params.length, 0.01, 1.0);
        const double stereo = std::clamp (params.stereo, -1.0, 1.0), filter = std::clamp (params.filter, 0.0, 1.0);
        // A trigger applies to this block only; a trigger sample past the block's end never fires.
        const int trig = triggerSample;
        triggerSample = -1;
        edges.clear();
        const double bpc = std::max (params.beatsPerCycle, 0.001);
        // How far the position moves each sample. A tempo of 0 holds the position still, and a
        // negative tempo runs it backward.
        const double beatsPerSample = (tempo.bpm / 60.0) / sampleRate;
        // At 44100 Hz this is 0.45 * 44100 = 19845 Hz, below the 20 kHz ceiling.
        const double maxCutoff = std::min (0.45 * sampleRate, 20000.0);
        double phase = 0.0;
        int64_t cycle = 0;
        for (int i = 0; i < numSamples; ++i)
        {
            // A trigger restarts cycle 0 at the current position and forces a new query.
            if (i == trig)
            {
                cycleOrigin = position;
                lastCycle = INT64_MIN;
            }
            // Cycles since the origin. For example, position 7.5 with 0.5 beats a cycle gives
            // cycle 15 at phase 0, and position -3.3 with 1 beat a cycle gives cycle -4 at phase
            // 0.7.
            const double x = (position - cycleOrigin) / bpc;
            cycle = static_cast<int64_t> (std::floor (x));
            phase = x - std::floor (x);
            // A pending pattern may take over only on a block's first sample or a cycle change. It
            // takes over at once for a negative target, otherwise once its cycle is reached; a
            // host jumping back keeps it waiting.
            if ((i == 0 || cycle != lastCycle) && pending != nullptr && (pendingCycle < 0 || cycle >= pendingCycle))
            {
                current = std::move (pending);
                lastCycle = INT64_MIN;
            }
            double left = 1.0, right = 1.0;
            // Bypass or no pattern sends both sides toward unity gain, and an open gate closes
            // with one edge.
            if (params.bypass || current == nullptr || current->isEmpty())
            {
                if (gateOn)
                    edges.push_back ({ i, false });
                gateOn = false;
            }
            else
            {
                // Each cycle is queried once, and swing and drift then move that cycle's events in
                // place.
                if (cycle != lastCycle)
                {
                    events.clear();
                    current->query (cycle, events);
                    lastCycle = cycle;
                    applySwingDrift (events, cycle, params.swing, params.drift, params.driftVary);
                }
                const bool gate = gateAt (phase, length);
                if (gate != gateOn)
                    edges.push_back ({ i, gate });
                gateOn = gate;
                left = right = gate ? 1.0 : 0.0;
                if (stereo != 0.0 && numChannels >= 2)
                {
                    // The right side reads the gate at a phase moved back by `stereo` times the
                    // step gridStep returns, wrapped into [0, 1). Phase 0.1, stereo 0.5 and a step
                    // of 0.25 give -0.025, which wraps to 0.975.
                    double pR = phase - stereo * gridStep (events);
                    pR -= std::floor (pR);
                    right = gateAt (pR, length) ? 1.0 : 0.0;
                }
            }
            float peakIn = 0.0f;
            for (int c = 0; c < numChannels; ++c)
                peakIn = std::max (peakIn, std::abs (channels[c][i]));
            // 1024 display bins across the cycle; the min keeps a phase that rounds to 1 in the
            // last bin.
            const int bin = std::min (static_cast<int> (phase * 1024), 1023);
            if (bin == lastBin)
                inputPeak[size_t (bin)] = std::max (inputPeak[size_t (bin)], peakIn);
            else
            {
                lastBin = bin;
                inputPeak[size_t (bin)] = peakIn;
                outputPeak[size_t (bin)] = 0.0f;
            }
            // The envelope moves toward its target: by the attack coefficient when rising, by the
            // release coefficient when falling. From 0 toward 1 with a coefficient of 0.9 it
            // reaches 0.1.
            envLeft = (envLeft - left) * (left > envLeft ? attackCoef : releaseCoef) + left;
            envRight = (envRight - right) * (right > envRight ? attackCoef : releaseCoef) + right;
            for (int c = 0; c < numChannels; ++c)
            {
                // Channel 1 follows the right envelope and every other channel the left. Mix 0.4
                // with a closed envelope leaves a gain of 0.6.
                channels[c][i] *= static_cast<float> ((c == 1 ? envRight : envLeft) * mix + (1.0 - mix));
                // The output peak is taken after the gain and before the filter.
                outputPeak[size_t (bin)] = std::max (outputPeak[size_t (bin)], std::abs (channels[c][i]));
            }
            // The filter works on at most the first two channels. Its amount is (1 - envelope) *
            // filter, which is zero while the envelope is fully open.
            for (int c = 0; filter > 0.0 && c < std::min (numChannels, 2); ++c)
            {
                const double env = c == 0 ? envLeft : envRight;
                const auto [a1, a2, a3] = tabled ? pelmortest::formulaCoefficients (table.at ((1.0 - env) * filter))
                                                 : CutoffTable::exact ((1.0 - env) * filter, sampleRate, maxCutoff);
                // A two-state filter step on this channel's state; its low output replaces the
                // sample.
                auto& [ic1eq, ic2eq] = filterState[c];
                const double diff = double (channels[c][i]) - ic2eq;
                const double band = a1 * ic1eq + a2 * diff;
                const double low = ic2eq + a2 * ic1eq + a3 * diff;
                ic1eq = 2.0 * band - ic1eq;
                ic2eq = 2.0 * low - ic2eq;
                channels[c][i] = float (low);
            }
            position += beatsPerSample;
        }
        if (! tempo.isPlaying)
            runningPosition = position;
        // The display fields describe the block's last sample.
        running = ! params.bypass && current != nullptr && ! current->isEmpty();
        lastPhase = phase;
        lastCycleIndex = cycle;
    }

    double sampleRate;
    bool tabled;
    CutoffTable table;
    std::unique_ptr<vessaro::CycleSource> current, pending;
    // A negative value means taking over at the next block.
    int64_t pendingCycle = -1;
    vessaro::EventBuffer events{ 1024 };
    int64_t lastCycle = INT64_MIN;
    double cycleOrigin = 0.0, runningPosition = 0.0, envLeft = 1.0, envRight = 1.0;
    double filterState[2][2]{};
    bool gateOn = false;
    // -1 means no trigger, and no bin yet, so the first sample starts a fresh bin.
    int triggerSample = -1, lastBin = -1;
    // Only this block's edges; process clears it first.
    std::vector<GateEngine::EdgeEvent> edges;
    std::array<float, 1024> inputPeak{}, outputPeak{};
    bool running = false;
    double lastPhase = 0.0;
    int64_t lastCycleIndex = 0;
};

// The engine and two plain renderers, one filtering by the formula, one by the table.
struct Renderers
{
    // All three start from the same pattern at the same rate; the engine gets its own compiled
    // copy.
    Renderers (double rate, const std::string& text) : plain (rate, text), tabled (rate, text, true)
    {
        engine.prepare (rate);
        engine.setPattern (pelmortest::compilePattern (text), -1);
    }

    void setPattern (const std::string& text, int64_t atCycle)
    {
        engine.setPattern (pelmortest::compilePattern (text), atCycle);
        plain.setPattern (text, atCycle);
        tabled.setPattern (text, atCycle);
    }

    void prepare (double rate)
    {
        engine.prepare (rate);
        plain.prepare (rate);
        tabled.prepare (rate);
    }

    void trigger (int sample)
    {
        // The same trigger sample goes to all three renderers.
        engine.triggerSample = plain.triggerSample = tabled.triggerSample = sample;
    }

    GateEngine engine;
    PlainGate plain, tabled;
};

// Renders one block of noise through all three and checks that the engine sounds
// as the tabled renderer to the bit: edges, meters, display fields and every
// sample the filter leaves alone. `worst` collects the largest difference from the
// formula's filter.
void renderAll (Renderers& r, std::mt19937& random, int numChannels, int numSamples,
                const GateEngine::TempoInfo& tempo, const GateEngine::BlockParams& params, double& worst)
{
    auto& engine = r.engine;
    // Named plain, but this is the tabled renderer; the engine must match it to the bit. The
    // formula renderer only feeds `worst`.
    auto& plain = r.tabled;
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<std::vector<float>> a (static_cast<size_t> (numChannels), std::vector<float> (static_cast<size_t> (numSamples)));
    for (auto& ch : a)
        for (auto& s : ch)
            s = noise (random);
    auto b = a, exact = a;
    // Three identical copies of the same noise, one for each renderer.
    std::vector<float*> pa, pb, pe;
    for (size_t ch = 0; ch < a.size(); ++ch)
    {
        pa.push_back (a[ch].data());
        pb.push_back (b[ch].data());
        pe.push_back (exact[ch].data());
    }

    engine.process (pa.data(), numChannels, numSamples, tempo, params);
    plain.process (pb.data(), numChannels, numSamples, tempo, params);
    r.plain.process (pe.data(), numChannels, numSamples, tempo, params);

    // The engine must report the same number of edges, each at the same sample and in the same
    // direction.
    ASSERT_EQ (size_t (engine.edgeCount), plain.edges.size());
    for (size_t e = 0; e < plain.edges.size(); ++e)
    {
        ASSERT_EQ (engine.edges[e].sample, plain.edges[e].sample);
        ASSERT_EQ (engine.edges[e].gateOn, plain.edges[e].gateOn);
    }
    for (size_t ch = 0; ch < a.size(); ++ch)
        for (size_t i = 0; i < a[ch].size(); ++i)
        {
            // The engine's filter multiplies its step out once per cutoff: the same filter,
            // rounded differently, so filtered samples may differ in their last bit.
            if (params.filter > 0.0 && ch < 2)
                ASSERT_NEAR (a[ch][i], b[ch][i], 1e-6) << "channel " << ch << ", sample " << i;
            else
                ASSERT_EQ (a[ch][i], b[ch][i]) << "channel " << ch << ", sample " << i;
            // Distance from the formula's filter, which only has to stay within 1e-5 by the end of
            // the test.
            worst = std::max (worst, double (std::abs (a[ch][i] - exact[ch][i])));
        }
    // Meters must match exactly in every bin.
    for (size_t bin = 0; bin < 1024; ++bin)
    {
        ASSERT_EQ (engine.inputPeak[bin].load(), plain.inputPeak[bin]) << "bin " << bin;
        ASSERT_EQ (engine.outputPeak[bin].load(), plain.outputPeak[bin]) << "bin " << bin;
    }
    ASSERT_EQ (engine.lastPhase.load(), plain.lastPhase);
    ASSERT_EQ (engine.lastCycleIndex.load(), plain.lastCycleIndex);
    ASSERT_EQ (engine.running.load(), plain.running);
}
} // namespace

TEST (GateEngineReference, SameSoundAsThePlainRenderer)
{
    // 64 steps with a rest at every fifth step from index 2: "x x ~ x x x x ~ ...".
    std::string busy = "[";
    for (int i = 0; i < 64; ++i)
        busy += i % 5 == 2 ? "~ " : "x ";
    busy += "]";

    struct Case
    {
        std::string text;
        double filter;
        int numChannels;
        int blocks = 400, longestBlock = 700; // fewer samples where the plain renderer is slow
    };
    const Case cases[] = {
        { "x ~ x [x x]", 0.0, 2 },
        { "[x x ~ x] <x [~ x]> x _", 0.0, 2 },
        { busy, 0.0, 2 },
        { "x ~ [x x x] ~", 0.7, 2 },
        { "~ x x ~ x", 1.0, 3 },
        { "x [~ x] ~ x", 0.4, 1 },
        // Full cycles, and windows that overlap and end out of order.
        { "x*1024", 0.6, 2, 100, 200 },
        { "[x*1000, x(3,8), x@3 [x x]]", 0.0, 2, 100, 200 },
    };

    for (const auto& c : cases)
    {
        const std::string& text = c.text;
        const int numChannels = c.numChannels;
        SCOPED_TRACE (text + ", filter " + std::to_string (c.filter));

        Renderers renderers (44100.0, text);

        // A fixed seed, so a failing block can be reproduced.
        std::mt19937 random (11);
        // 171 bpm, stopped, from position 0.
        GateEngine::TempoInfo tempo{ 171.0, 0.0, false };
        GateEngine::BlockParams params;
        params.filter = c.filter;
        params.beatsPerCycle = 1.0;

        double worst = 0.0;
        for (int blockIndex = 0; blockIndex < c.blocks; ++blockIndex)
        {
            // Vary what a host and a user vary: block sizes, settings, transport, triggers.
            const int numSamples = 1 + int (random() % unsigned (c.longestBlock));
            // Each setting steps through its values at its own period, so the settings change
            // together only now and then.
            params.stereo = std::array{ 0.0, 0.5, -0.3, 1.0 }[blockIndex / 40 % 4];
            params.length = std::array{ 1.0, 0.6, 0.25 }[blockIndex / 30 % 3];
            params.swing = blockIndex / 50 % 2 == 0 ? 0.0 : 0.6;
            params.drift = blockIndex / 70 % 2 == 0 ? 0.0 : 0.5;
            params.driftVary = blockIndex / 140 % 2 == 1;
            // Bypassed blocks are 13, 110, 207 and so on.
            params.bypass = blockIndex % 97 == 13;
            params.mix = blockIndex % 60 < 50 ? 1.0 : 0.4;
            if (blockIndex % 45 == 7)
            {
                tempo.isPlaying = ! tempo.isPlaying;
                // At block 7 this gives -3.3 + 2.59 = -0.71, a position before zero.
                tempo.ppqPosition = -3.3 + blockIndex * 0.37; // including pre-roll
            }
            // The trigger sample can be up to 799, so it may fall past the block's end and not
            // fire.
            renderers.trigger (blockIndex % 23 == 5 ? int (random() % 800) : -1);

            SCOPED_TRACE ("block " + std::to_string (blockIndex));
            renderAll (renderers, random, numChannels, numSamples, tempo, params, worst);
            // A fatal ASSERT in renderAll returns only from renderAll, so the loop checks for it
            // and stops at the first failing block.
            if (::testing::Test::HasFatalFailure())
                return;
            // The host's position moves on by the block's length. For example, 441 samples at 171
            // bpm is 441 * 171 / 60 / 44100, about 0.0285 beats.
            if (tempo.isPlaying)
                tempo.ppqPosition += numSamples * tempo.bpm / 60.0 / 44100.0;
        }
        EXPECT_LT (worst, 1e-5);
    }
}

TEST (GateEngineReference, HandOversAndOddTempiSoundAsThePlainRenderer)
{
    // Patterns that take over at once or at a later cycle (empty ones among
    // them), a stopped, a backward and a fast tempo, and a new sample rate.
    const char* texts[] = { "x ~ x [x x]", "", "x(3,8)", "~", "[x x x]*2 ~ x _" };
    // 0 holds the position still, and -60 runs it backward.
    const double tempi[] = { 97.0, 0.0, -60.0, 400.0 };

    double rate = 48000.0;
    Renderers renderers (rate, texts[0]);

    std::mt19937 random (5);
    GateEngine::TempoInfo tempo{ tempi[0], 0.0, false };
    GateEngine::BlockParams params;
    params.beatsPerCycle = 0.5;
    params.stereo = 0.5;
    params.swing = 0.3;
    params.length = 0.7;

    double worst = 0.0;
    for (int blockIndex = 0; blockIndex < 600; ++blockIndex)
    {
        if (blockIndex % 17 == 3)
        {
            const char* text = texts[random() % std::size (texts)];
            // Takes over at once, or at the engine's last cycle plus 0 to 2, so some targets have
            // already passed.
            const int64_t atCycle = random() % 2 == 0 ? -1 : renderers.engine.lastCycleIndex.load() + int64_t (random() % 3);
            renderers.setPattern (text, atCycle);
        }
        if (blockIndex % 150 == 149)
        {
            // Every 150 blocks all three renderers switch between 48 kHz and 44.1 kHz.
            rate = rate == 48000.0 ? 44100.0 : 48000.0;
            renderers.prepare (rate);
        }
        // Each tempo lasts 40 blocks, in turn.
        tempo.bpm = tempi[blockIndex / 40 % std::size (tempi)];
        params.bypass = blockIndex % 61 == 30;
        params.filter = blockIndex / 100 % 2 == 0 ? 0.0 : 0.8;
        renderers.trigger (blockIndex % 29 == 11 ? int (random() % 600) : -1);

        SCOPED_TRACE ("block " + std::to_string (blockIndex));
        // 0 to 599 samples, so empty blocks occur too.
        renderAll (renderers, random, 2, int (random() % 600), tempo, params, worst);
        if (::testing::Test::HasFatalFailure())
            return;
    }
    EXPECT_LT (worst, 1e-5);
}
