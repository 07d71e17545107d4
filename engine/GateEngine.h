// Pelmor gate engine: the audio-thread renderer that turns the current pattern
// into a gate envelope, a following low-pass and a dry/wet mix. It depends on
// the pattern library and the standard library only.
#pragma once

#include "CutoffTable.h"
#include "Groove.h"
#include "Pattern.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>

class GateEngine
{
public:
    // Tempo snapshot of one block.
    struct TempoInfo
    {
        double bpm = 120.0;       // quarter notes per minute
        double ppqPosition = 0.0; // host position at the block's first sample
        bool isPlaying = false;   // false: the engine runs on its own position
    };

    // Parameter snapshot of one block; the engine clamps what it needs.
    struct BlockParams
    {
        double attackMs = 2.0;
        double releaseMs = 20.0;
        double length = 1.0; // share of each event that keeps the gate open
        double mix = 1.0;    // wet share
        double beatsPerCycle = 4.0;
        double swing = 0.0;
        double drift = 0.0;
        bool driftVary = false;
        bool bypass = false;
        double stereo = 0.0; // right-channel offset in grid steps
        double filter = 0.0; // low-pass depth; 0 switches it off
    };

    // The gate opened (gateOn) or closed at `sample` of the block.
    struct EdgeEvent
    {
        int32_t sample = 0;
        bool gateOn = false;
    };

    static constexpr int maxEdges = 256;
    static constexpr int numBins = 1024;

    GateEngine();
    ~GateEngine(); // message thread, while no block is processed
    GateEngine (const GateEngine&) = delete;
    GateEngine& operator= (const GateEngine&) = delete;

    // While no block is processed (prepareToPlay).
    void prepare (double sampleRate);

    // Message thread. atCycle < 0: takes over at the next block; otherwise at the
    // first cycle atCycle or later. Replaces a pattern still waiting to take over.
    void setPattern (std::unique_ptr<vessaro::CycleSource> next, int64_t atCycle);

    // Message thread: frees the pattern the audio thread replaced.
    void releaseRetired();

    // Audio thread: renders one block in place. Allocates, locks and frees nothing.
    void process (float* const* channels, int numChannels, int numSamples,
                  const TempoInfo& tempo, const BlockParams& params) noexcept;

    // Audio thread: set before process to restart the cycle at that sample; -1 = none.
    int32_t triggerSample = -1;

    // Audio thread: counts cycles from beat 0 again, undoing what triggers moved.
    void resetCycleOrigin() noexcept;

    // Audio thread: the gate's edges of the last block, in sample order.
    std::array<EdgeEvent, maxEdges> edges{};
    int32_t edgeCount = 0;

    // Written every block by the audio thread, read anywhere for display and
    // scheduling; a reader may see values of different blocks.
    std::atomic<bool> running{ false };
    std::atomic<double> lastPhase{ 0.0 };
    std::atomic<int64_t> lastCycleIndex{ 0 };
    std::array<std::atomic<float>, numBins> inputPeak{};  // peak input per phase bin
    std::array<std::atomic<float>, numBins> outputPeak{}; // peak output after the gain

private:
    struct Handover;

    // What one block's samples share, worked out once per block.
    struct Block
    {
        const BlockParams* params = nullptr;
        double attackCoef = 0.0, releaseCoef = 0.0;
        double mix = 1.0, dry = 0.0, length = 1.0, stereo = 0.0, filter = 0.0;
        double bpc = 4.0, beatsPerSample = 0.0;
        int trigger = -1;
        bool bypass = false, offsetRight = false;
    };

    static constexpr int64_t noCycle = std::numeric_limits<int64_t>::min();
    static constexpr int eventCapacity = 1024;

    void takeOverIfDue (int64_t cycle) noexcept;
    void install (Handover* next) noexcept;
    void loadCycle (int64_t cycle, const BlockParams& params, double length) noexcept;
    void buildWindows (double length) noexcept;
    bool gateAt (double phase) const noexcept;
    double gateSteady (double phase) const noexcept; // how far the phase may grow without the gate changing
    void addEdge (int sample, bool state) noexcept;
    template <int fixedChannels>
    void renderSamples (float* const* channels, int numChannels, int numSamples, const Block& block,
                        double& position, double& phase, int64_t& cycle) noexcept;

    // Hand-over: a pattern and its switch cycle travel together in one Handover,
    // so the audio thread never pairs a cycle with the wrong pattern.
    std::atomic<Handover*> pending{ nullptr };
    std::atomic<Handover*> retired{ nullptr };
    Handover* current = nullptr; // audio thread only
    const vessaro::CycleSource* currentSource = nullptr;
    bool currentActive = false;

    double cycleOrigin = 0.0;
    vessaro::EventBuffer events{ eventCapacity };
    int64_t lastCycle = noCycle;
    double cycleGrid = 0.125; // gridStep of events

    // Gate windows of the cycle's events at the block's length, so the gate
    // test per sample is two comparisons per event.
    std::array<double, eventCapacity> windowBegin{};
    std::array<double, eventCapacity> windowEnd{};
    int windowCount = 0;
    double windowLength = -1.0;

    double sampleRate = 44100.0;
    double envLeft = 1.0;
    double envRight = 1.0;
    bool gateOn = false;
    double filterState[2][2]{};
    int32_t lastBin = -1;
    double runningPosition = 0.0;
    CutoffTable cutoff;

    static_assert (std::atomic<double>::is_always_lock_free);
    static_assert (std::atomic<int64_t>::is_always_lock_free);
    static_assert (std::atomic<float>::is_always_lock_free);
};
