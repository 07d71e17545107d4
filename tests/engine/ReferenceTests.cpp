// The engine skips work between the phases where anything can change and
// tabulates its filter; here a plain renderer that does everything per sample,
// with pow and tan, checks that none of this changes what is heard.
#include "EngineRig.h"

#include <cmath>
#include <numbers>
#include <random>

namespace
{
struct PlainGate
{
    explicit PlainGate (double rate, const std::string& text) : sampleRate (rate), pattern (vessaro::compile (text, {}).pattern) {}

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
        double position = tempo.isPlaying ? tempo.ppqPosition : runningPosition;
        if (tempo.isPlaying)
            runningPosition = position;
        const double attackCoef = std::exp (-1.0 / std::max (params.attackMs * 0.001 * sampleRate, 1.0));
        const double releaseCoef = std::exp (-1.0 / std::max (params.releaseMs * 0.001 * sampleRate, 1.0));
        const double mix = std::clamp (params.mix, 0.0, 1.0), length = std::clamp (params.length, 0.01, 1.0);
        const double stereo = std::clamp (params.stereo, -1.0, 1.0), filter = std::clamp (params.filter, 0.0, 1.0);
        const int trig = triggerSample;
        triggerSample = -1;
        edges.clear();
        const double bpc = std::max (params.beatsPerCycle, 0.001);
        const double beatsPerSample = (tempo.bpm / 60.0) / sampleRate;
        const double maxCutoff = std::min (0.45 * sampleRate, 20000.0);
        for (int i = 0; i < numSamples; ++i)
        {
            if (i == trig)
            {
                cycleOrigin = position;
                lastCycle = INT64_MIN;
            }
            const double x = (position - cycleOrigin) / bpc;
            const auto cycle = static_cast<int64_t> (std::floor (x));
            const double phase = x - std::floor (x);
            double left = 1.0, right = 1.0;
            if (params.bypass)
            {
                if (gateOn)
                    edges.push_back ({ i, false });
                gateOn = false;
            }
            else
            {
                if (cycle != lastCycle)
                {
                    events.clear();
                    pattern.query (cycle, events);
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
                    double pR = phase - stereo * gridStep (events);
                    pR -= std::floor (pR);
                    right = gateAt (pR, length) ? 1.0 : 0.0;
                }
            }
            float peakIn = 0.0f;
            for (int c = 0; c < numChannels; ++c)
                peakIn = std::max (peakIn, std::abs (channels[c][i]));
            const int bin = std::min (static_cast<int> (phase * 1024), 1023);
            if (bin == lastBin)
                inputPeak[size_t (bin)] = std::max (inputPeak[size_t (bin)], peakIn);
            else
            {
                lastBin = bin;
                inputPeak[size_t (bin)] = peakIn;
                outputPeak[size_t (bin)] = 0.0f;
            }
            envLeft = (envLeft - left) * (left > envLeft ? attackCoef : releaseCoef) + left;
            envRight = (envRight - right) * (right > envRight ? attackCoef : releaseCoef) + right;
            for (int c = 0; c < numChannels; ++c)
            {
                channels[c][i] *= static_cast<float> ((c == 1 ? envRight : envLeft) * mix + (1.0 - mix));
                outputPeak[size_t (bin)] = std::max (outputPeak[size_t (bin)], std::abs (channels[c][i]));
            }
            for (int c = 0; filter > 0.0 && c < std::min (numChannels, 2); ++c)
            {
                const double env = c == 0 ? envLeft : envRight;
                const double fc = maxCutoff * std::pow (0.01, (1.0 - env) * filter);
                const double g = std::tan (std::numbers::pi * fc / sampleRate);
                const double a1 = 1.0 / (1.0 + g * (g + 1.4)), a2 = g * a1, a3 = g * a2;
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
    }

    double sampleRate;
    vessaro::Pattern pattern;
    vessaro::EventBuffer events{ 1024 };
    int64_t lastCycle = INT64_MIN;
    double cycleOrigin = 0.0, runningPosition = 0.0, envLeft = 1.0, envRight = 1.0;
    double filterState[2][2]{};
    bool gateOn = false;
    int triggerSample = -1, lastBin = -1;
    std::vector<GateEngine::EdgeEvent> edges;
    std::array<float, 1024> inputPeak{}, outputPeak{};
};
} // namespace

TEST (GateEngineReference, SameSoundAsThePlainRenderer)
{
    std::string busy = "[";
    for (int i = 0; i < 64; ++i)
        busy += i % 5 == 2 ? "~ " : "x ";
    busy += "]";

    struct Case
    {
        std::string text;
        double filter;
        int numChannels;
    };
    const Case cases[] = {
        { "x ~ x [x x]", 0.0, 2 },
        { "[x x ~ x] <x [~ x]> x _", 0.0, 2 },
        { busy, 0.0, 2 },
        { "x ~ [x x x] ~", 0.7, 2 },
        { "~ x x ~ x", 1.0, 3 },
        { "x [~ x] ~ x", 0.4, 1 },
    };

    for (const auto& c : cases)
    {
        const std::string& text = c.text;
        const int numChannels = c.numChannels;
        SCOPED_TRACE (text + ", filter " + std::to_string (c.filter));

        const double rate = 44100.0;
        GateEngine engine;
        engine.prepare (rate);
        engine.setPattern (pelmortest::compilePattern (text), -1);
        PlainGate plain (rate, text);

        std::mt19937 random (11);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        GateEngine::TempoInfo tempo{ 171.0, 0.0, false };
        GateEngine::BlockParams params;
        params.filter = c.filter;
        params.beatsPerCycle = 1.0;

        double worst = 0.0;
        for (int blockIndex = 0; blockIndex < 400; ++blockIndex)
        {
            // Vary what a host and a user vary: block sizes, settings, transport, triggers.
            const int numSamples = 1 + int (random() % 700);
            params.stereo = std::array{ 0.0, 0.5, -0.3, 1.0 }[blockIndex / 40 % 4];
            params.length = std::array{ 1.0, 0.6, 0.25 }[blockIndex / 30 % 3];
            params.swing = blockIndex / 50 % 2 == 0 ? 0.0 : 0.6;
            params.drift = blockIndex / 70 % 2 == 0 ? 0.0 : 0.5;
            params.driftVary = blockIndex / 140 % 2 == 1;
            params.bypass = blockIndex % 97 == 13;
            params.mix = blockIndex % 60 < 50 ? 1.0 : 0.4;
            if (blockIndex % 45 == 7)
            {
                tempo.isPlaying = ! tempo.isPlaying;
                tempo.ppqPosition = -3.3 + blockIndex * 0.37; // including pre-roll
            }
            const int trigger = blockIndex % 23 == 5 ? int (random() % 800) : -1;
            engine.triggerSample = trigger;
            plain.triggerSample = trigger;

            std::vector<std::vector<float>> a (static_cast<size_t> (numChannels), std::vector<float> (static_cast<size_t> (numSamples)));
            for (auto& ch : a)
                for (auto& s : ch)
                    s = noise (random);
            auto b = a;
            std::vector<float*> pa, pb;
            for (size_t ch = 0; ch < a.size(); ++ch)
            {
                pa.push_back (a[ch].data());
                pb.push_back (b[ch].data());
            }

            engine.process (pa.data(), numChannels, numSamples, tempo, params);
            plain.process (pb.data(), numChannels, numSamples, tempo, params);
            if (tempo.isPlaying)
                tempo.ppqPosition += numSamples * tempo.bpm / 60.0 / rate;

            ASSERT_EQ (size_t (engine.edgeCount), plain.edges.size()) << "block " << blockIndex;
            for (size_t e = 0; e < plain.edges.size(); ++e)
            {
                ASSERT_EQ (engine.edges[e].sample, plain.edges[e].sample) << "block " << blockIndex;
                ASSERT_EQ (engine.edges[e].gateOn, plain.edges[e].gateOn) << "block " << blockIndex;
            }
            for (size_t ch = 0; ch < a.size(); ++ch)
                for (size_t i = 0; i < a[ch].size(); ++i)
                {
                    if (c.filter == 0.0)
                    {
                        ASSERT_EQ (a[ch][i], b[ch][i]) << "block " << blockIndex << ", channel " << ch << ", sample " << i;
                    }
                    worst = std::max (worst, double (std::abs (a[ch][i] - b[ch][i])));
                }
            for (size_t bin = 0; bin < 1024; ++bin)
            {
                ASSERT_EQ (engine.inputPeak[bin].load(), plain.inputPeak[bin]) << "bin " << bin;
                if (c.filter == 0.0)
                {
                    ASSERT_EQ (engine.outputPeak[bin].load(), plain.outputPeak[bin]) << "bin " << bin;
                }
            }
        }
        EXPECT_LT (worst, 1e-5);
    }
}
