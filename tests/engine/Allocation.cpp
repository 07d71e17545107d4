// The audio thread allocates and frees nothing: every allocation of this program
// goes through the counters below, and the engine's blocks must leave them alone.
#include "AuditionGenerator.h"
#include "EngineRig.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
// Counting is switched on only around the render and process calls, so setup, vectors and pattern
// compilation allocate freely without touching the counters.
std::atomic<bool> counting{ false };
std::atomic<int> allocations{ 0 };
std::atomic<int> releases{ 0 };

void* allocate (std::size_t size)
{
    if (counting.load())
        ++allocations;
    // A zero-byte request still asks malloc for one byte, so a null result can only mean failure,
    // and a null result is turned into bad_alloc as operator new requires.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void release (void* p) noexcept
{
    // Deleting null counts as no release.
    if (p != nullptr && counting.load())
        ++releases;
    std::free (p);
}
} // namespace

// Replacing the global operators routes every new and delete in the test binary, library
// containers included, through the counters.
void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
// The sized forms forward too, so no delete expression bypasses the count.
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }

TEST (EngineAllocation, BlocksAllocateAndFreeNothing)
{
    GateEngine engine;
    AuditionGenerator audition;
    engine.prepare (48000);
    audition.prepare (48000);

    std::vector<float> left (512), right (512), third (512);
    float* channels[] = { left.data(), right.data(), third.data() };

    // 64 events a cycle, so the queries are busy too.
    std::string busy = "[";
    for (int i = 0; i < 64; ++i)
        busy += i % 3 == 0 ? "~ " : "x ";
    busy += "]";
    const std::string texts[] = { "x ~ x [x x]", busy, "<x [x x]> ~ x", "", "x _ ~ [x | ~ x]" };

    GateEngine::TempoInfo tempo{ 174.0, 0.0, false };
    GateEngine::BlockParams params;
    params.beatsPerCycle = 1.0;
    params.swing = 0.4;
    params.drift = 0.7;
    params.stereo = 0.5;
    params.filter = 0.8;

    int blocks = 0;
    for (int round = 0; round < 40; ++round)
    {
        const auto& text = texts[static_cast<size_t> (round) % std::size (texts)];
        // Even rounds swap the pattern in at once (-1); odd rounds schedule it for the cycle after
        // the last one rendered.
        engine.setPattern (pelmortest::compilePattern (text), round % 2 == 0 ? -1 : engine.lastCycleIndex.load() + 1);
        // Retired patterns are freed here, outside the counting window.
        if (round % 5 == 0)
            engine.releaseRetired();

        params.driftVary = round % 2 == 0;
        params.bypass = round % 7 == 3;
        tempo.isPlaying = round % 4 == 1;
        for (int b = 0; b < 50; ++b, ++blocks)
        {
            // Every ninth block carries a trigger at b * 5 samples; the others carry none.
            engine.triggerSample = b % 9 == 0 ? b * 5 : -1;
            counting = true;
            audition.render (channels, 3, 512, 1 + round % 2);
            // The channel count cycles through 3, 2 and 1 across rounds.
            engine.process (channels, 3 - round % 3, 512, tempo, params);
            counting = false;
            // At 174 bpm and 48000 Hz a 512-sample block advances 512 * 174 / 60 / 48000, about
            // 0.031 beats.
            tempo.ppqPosition += 512 * tempo.bpm / 60.0 / 48000.0;
        }
    }

    // 40 rounds of 50 blocks each give 2000.
    EXPECT_EQ (blocks, 2000);
    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (releases.load(), 0);
}
