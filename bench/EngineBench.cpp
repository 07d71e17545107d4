// Speed of the gate engine and the audition sources at 48 kHz in 512-sample
// stereo blocks: time per stereo frame ("frame") and the real-time factor ("rt",
// seconds of audio per second). The plain gain loop over the same buffers is the
// yardstick, so ratios hold on a busy machine.
#include "AuditionGenerator.h"
#include "Compile.h"
#include "GateEngine.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Stereo
{
    Stereo() : source (2 * blockSize), left (blockSize), right (blockSize)
    {
        std::mt19937 random (1);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        for (auto& s : source)
            s = noise (random);
    }

    // Fresh input every block, so repeated gating never sinks into denormals.
    void refill()
    {
        std::copy (source.begin(), source.begin() + blockSize, left.begin());
        std::copy (source.begin() + blockSize, source.end(), right.begin());
    }

    std::vector<float> source, left, right;
    float* channels[2]{ left.data(), right.data() };
};

void countFrames (benchmark::State& state)
{
    const double frames = double (state.iterations()) * blockSize;
    state.counters["frame"] = benchmark::Counter (frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["rt"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}

void plainGain (benchmark::State& state)
{
    Stereo buffers;
    float gain = 0.7f;
    for (auto _ : state)
    {
        buffers.refill();
        for (int i = 0; i < blockSize; ++i)
        {
            buffers.left[size_t (i)] *= gain;
            buffers.right[size_t (i)] *= gain;
        }
        benchmark::DoNotOptimize (buffers.left.data());
        benchmark::DoNotOptimize (buffers.right.data());
        benchmark::ClobberMemory();
    }
    countFrames (state);
}

// A cycle of `events` equal steps.
std::string evenSteps (int events)
{
    return events == 1 ? std::string ("x") : "x*" + std::to_string (events);
}

void gate (benchmark::State& state, std::string text, double filter, double stereo)
{
    Stereo buffers;
    GateEngine engine;
    engine.prepare (sampleRate);
    engine.setPattern (std::make_unique<vessaro::Pattern> (vessaro::compile (text, {}).pattern), -1);
    GateEngine::TempoInfo tempo{ 120.0, 0.0, false };
    GateEngine::BlockParams params;
    params.filter = filter;
    params.stereo = stereo;
    params.length = 0.7; // even steps touch; leave gaps so the gate moves
    for (auto _ : state)
    {
        buffers.refill();
        engine.process (buffers.channels, 2, blockSize, tempo, params);
        benchmark::ClobberMemory();
    }
    countFrames (state);
}

void audition (benchmark::State& state, int mode)
{
    Stereo buffers;
    AuditionGenerator source;
    source.prepare (sampleRate);
    for (auto _ : state)
    {
        source.render (buffers.channels, 2, blockSize, mode);
        benchmark::ClobberMemory();
    }
    countFrames (state);
}
} // namespace

BENCHMARK (plainGain)->Name ("baseline: plain stereo gain");
BENCHMARK_CAPTURE (gate, filter_off, std::string ("x ~ x [x x]"), 0.0, 0.0)->Name ("gate: filter off");
BENCHMARK_CAPTURE (gate, filter_on, std::string ("x ~ x [x x]"), 0.8, 0.0)->Name ("gate: filter on");
BENCHMARK_CAPTURE (gate, stereo_on, std::string ("x ~ x [x x]"), 0.0, 0.5)->Name ("gate: stereo offset on");
BENCHMARK_CAPTURE (gate, filter_stereo_on, std::string ("x ~ x [x x]"), 0.8, 0.5)->Name ("gate: filter and stereo offset on");
// The cost of a cycle's events: the gate's work per cycle grows with them, its work per
// sample must not.
BENCHMARK_CAPTURE (gate, events_1, evenSteps (1), 0.0, 0.0)->Name ("gate: 1 event a cycle, filter off");
BENCHMARK_CAPTURE (gate, events_1_filter, evenSteps (1), 0.8, 0.0)->Name ("gate: 1 event a cycle, filter on");
BENCHMARK_CAPTURE (gate, events_64, evenSteps (64), 0.0, 0.0)->Name ("gate: 64 events a cycle, filter off");
BENCHMARK_CAPTURE (gate, events_256, evenSteps (256), 0.0, 0.0)->Name ("gate: 256 events a cycle, filter off");
BENCHMARK_CAPTURE (gate, events_256_filter, evenSteps (256), 0.8, 0.0)->Name ("gate: 256 events a cycle, filter on");
BENCHMARK_CAPTURE (gate, events_1024, evenSteps (1024), 0.0, 0.0)->Name ("gate: 1024 events a cycle, filter off");
BENCHMARK_CAPTURE (gate, events_1024_filter, evenSteps (1024), 0.8, 0.0)->Name ("gate: 1024 events a cycle, filter on");
BENCHMARK_CAPTURE (gate, events_1024_stereo, evenSteps (1024), 0.0, 0.5)->Name ("gate: 1024 events a cycle, stereo offset on");
BENCHMARK_CAPTURE (audition, pad, 1)->Name ("audition: pad");
BENCHMARK_CAPTURE (audition, noise, 2)->Name ("audition: noise");

BENCHMARK_MAIN();

// A host's tempo through the rule the processor applies (at or below zero: the
// "tempo" parameter; beyond music: held), at 384 kHz in 4,096-sample blocks
// with a thousand steps a cycle: no tempo makes a block's work explode.
#include "HostTempo.h"

namespace
{
void hostTempo (benchmark::State& state, double hostBpm)
{
    constexpr double rate = 384000.0;
    constexpr int frames = 4096;
    std::vector<float> left (frames), right (frames);
    float* channels[2]{ left.data(), right.data() };

    GateEngine engine;
    engine.prepare (rate);
    engine.setPattern (std::make_unique<vessaro::Pattern> (vessaro::compile ("x*1000", {}).pattern), -1);
    GateEngine::TempoInfo tempo{ hosttempo::usableBpm (hostBpm).value_or (120.0), 0.0, false };
    GateEngine::BlockParams params;

    for (auto _ : state)
    {
        std::fill (left.begin(), left.end(), 0.5f);
        std::fill (right.begin(), right.end(), 0.5f);
        engine.process (channels, 2, frames, tempo, params);
        benchmark::ClobberMemory();
    }
    state.counters["frame"] = benchmark::Counter (double (state.iterations()) * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK_CAPTURE (hostTempo, musical, 120.0)->Name ("host tempo 120 bpm: x*1000, 4096 samples at 384 kHz");
BENCHMARK_CAPTURE (hostTempo, negative, -120.0)->Name ("host tempo -120 bpm: the tempo parameter instead");
BENCHMARK_CAPTURE (hostTempo, huge, 4e9)->Name ("host tempo 4e9 bpm: held at 1000 bpm");
