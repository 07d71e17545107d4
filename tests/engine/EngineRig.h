// Test helpers: drive a GateEngine with constant input and collect what it did.
#pragma once

#include "Compile.h"
#include "CutoffTable.h"
#include "GateEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace pelmortest
{

// The formula's a1, a2 and a3 of tabled step coefficients (halving and adding 1 lose nothing).
inline CutoffTable::Coefficients formulaCoefficients (const CutoffTable::Step& step)
{
    return { (step.c1 + 1.0) * 0.5, step.c2 * 0.5, step.c3 * 0.5 };
}

inline std::unique_ptr<vessaro::CycleSource> compilePattern (const std::string& text)
{
    auto result = vessaro::compile (text, {});
    EXPECT_TRUE (result.ok) << "'" << text << "': " << result.error;
    return std::make_unique<vessaro::Pattern> (result.pattern);
}

struct Edge
{
    int64_t sample; // from the first rendered sample
    bool gateOn;

    bool operator== (const Edge&) const = default;
};

inline std::ostream& operator<< (std::ostream& os, const Edge& e)
{
    return os << "{" << e.sample << (e.gateOn ? " on}" : " off}");
}

// One engine, its channels and the edges it reported, in absolute samples.
struct EngineRig
{
    EngineRig (double sampleRate, int numChannels) : rate (sampleRate), channels (static_cast<size_t> (numChannels))
    {
        engine.prepare (sampleRate);
    }

    void setPattern (const std::string& text, int64_t atCycle = -1)
    {
        engine.setPattern (compilePattern (text), atCycle);
    }

    // Renders `numSamples` of constant `input` in blocks, appending each
    // channel's output to `out` and the edges to `edges`.
    void render (int64_t numSamples, int blockSize, float input = 1.0f)
    {
        std::vector<std::vector<float>> block (channels.size(), std::vector<float> (static_cast<size_t> (blockSize)));
        std::vector<float*> pointers;
        for (auto& b : block)
            pointers.push_back (b.data());

        for (int64_t done = 0; done < numSamples;)
        {
            const int n = static_cast<int> (std::min<int64_t> (blockSize, numSamples - done));
            for (auto& b : block)
                std::fill (b.begin(), b.end(), input);
            engine.process (pointers.data(), static_cast<int> (pointers.size()), n, tempo, params);
            for (int e = 0; e < engine.edgeCount; ++e)
                edges.push_back ({ rendered + engine.edges[static_cast<size_t> (e)].sample, engine.edges[static_cast<size_t> (e)].gateOn });
            for (size_t c = 0; c < block.size(); ++c)
                channels[c].insert (channels[c].end(), block[c].begin(), block[c].begin() + n);
            done += n;
            rendered += n;
            tempo.ppqPosition += n * tempo.bpm / 60.0 / rate;
        }
    }

    double rate;
    GateEngine engine;
    GateEngine::TempoInfo tempo{ 60.0, 0.0, false };
    GateEngine::BlockParams params;
    std::vector<std::vector<float>> channels;
    std::vector<Edge> edges;
    int64_t rendered = 0;
};

} // namespace pelmortest
