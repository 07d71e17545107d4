// Run under ThreadSanitizer in CI: one thread hands patterns over, one renders
// blocks, one reads what the editor displays, all at once.
#include "EngineRig.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// Goes up in each CountedPattern constructor and down in its destructor, to see that every pattern
// is freed by the end.
std::atomic<int> liveSources{ 0 };

struct CountedPattern : vessaro::Pattern
{
    // Copies an already compiled pattern, so the message thread does no compiling while the others
    // run.
    explicit CountedPattern (const vessaro::Pattern& p) : vessaro::Pattern (p) { ++liveSources; }
    ~CountedPattern() override { --liveSources; }
};
} // namespace

TEST (EngineThreads, HandOverWhileRenderingAndDisplaying)
{
    const char* texts[] = { "x ~ x [x x]", "~ x", "[x x x x x x x x]", "", "x _ ~ x" };
    std::vector<vessaro::Pattern> patterns;
    for (const char* t : texts)
        patterns.push_back (vessaro::compile (t, {}).pattern);

    {
        // The engine's scope ends before the leak check, so its destructor has freed whatever is
        // still current, pending or retired.
        GateEngine engine;
        engine.prepare (48000);
        std::atomic<bool> done{ false };
        std::atomic<int> blocksRendered{ 0 };

        std::thread audio ([&]
                           {
                               std::vector<float> left (256, 0.5f), right (256, 0.5f);
                               float* channels[] = { left.data(), right.data() };
                               // 6000 bpm with one beat a cycle is 100 cycles a second, so
                               // handed-over targets come due while the test runs.
                               GateEngine::TempoInfo tempo { 6000.0, 0.0, false }; // fast, so cycles pass quickly
                               GateEngine::BlockParams params;
                               params.beatsPerCycle = 1.0;
                               params.stereo = 0.25;
                               params.filter = 0.5;
                               while (! done.load())
                               {
                                   engine.process (channels, 2, 256, tempo, params);
                                   ++blocksRendered;
                               } });

        // Reads every display field, and every seventh meter bin, while the audio thread writes
        // them.
        std::thread display ([&]
                             {
                                 double sum = 0.0;
                                 while (! done.load())
                                 {
                                     sum += engine.running.load (std::memory_order_relaxed) ? 1.0 : 0.0;
                                     sum += engine.lastPhase.load (std::memory_order_relaxed);
                                     sum += double (engine.lastCycleIndex.load (std::memory_order_relaxed));
                                     for (size_t b = 0; b < GateEngine::numBins; b += 7)
                                         sum += engine.inputPeak[b].load (std::memory_order_relaxed) + engine.outputPeak[b].load (std::memory_order_relaxed);
                                 }
                                 // Using the sum keeps the reads from being dropped.
                                 EXPECT_TRUE (std::isfinite (sum)); });

        // The message thread: immediate hand-overs and ones for coming cycles.
        for (int i = 0; i < 3000; ++i)
        {
            // Every third hand-over is immediate; the others target the last cycle shown plus 0 to
            // 3.
            const int64_t at = i % 3 == 0 ? -1 : engine.lastCycleIndex.load (std::memory_order_relaxed) + i % 4;
            engine.setPattern (std::make_unique<CountedPattern> (patterns[static_cast<size_t> (i) % patterns.size()]), at);
            // Retired patterns are freed on this thread while the audio thread may be retiring
            // more.
            if (i % 5 == 0)
                engine.releaseRetired();
            if (i % 50 == 0)
                std::this_thread::yield();
        }
        // Makes sure at least 200 blocks were rendered before stopping.
        while (blocksRendered.load() < 200)
            std::this_thread::yield();

        done = true;
        audio.join();
        display.join();
        // Frees whatever was retired after the loop's last releaseRetired, now that the audio
        // thread has stopped.
        engine.releaseRetired();
    }
    EXPECT_EQ (liveSources.load(), 0); // nothing leaked, whatever path each pattern took
}
