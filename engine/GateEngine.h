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

    // Walks one phase track (the left channel's, or the right's shifted one) through
    // the cycle's windows. A phase that grows from call to call costs each window one
    // entry and one leave per cycle; a smaller phase than the last walks again from
    // the start. The ends of the windows entered and not yet left are a min-heap.
    struct GateCursor
    {
        double phase = std::numeric_limits<double>::quiet_NaN(); // NaN: start again
        int next = 0;                                            // first window not yet entered
        int active = 0;                                          // heap size
        std::array<double, eventCapacity> ends{};
    };

    struct GateState
    {
        bool open = false;
        double steady = 1.0; // how far the phase may grow without the gate changing
    };

    void takeOverIfDue (int64_t cycle) noexcept;
    void install (Handover* next) noexcept;
    void loadCycle (int64_t cycle, const BlockParams& params, double length) noexcept;
    void buildWindows (double length) noexcept;
    GateState gateFrom (GateCursor& cursor, double phase) noexcept;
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

    // Gate windows of the cycle's events at the block's length, in the order of
    // their begins, so a cursor meets them as the phase grows.
    struct Window
    {
        double begin = 0.0, end = 0.0;
    };
    std::array<Window, eventCapacity> windows{};
    int windowCount = 0;
    double windowLength = -1.0;
    GateCursor leftCursor, rightCursor;

    double sampleRate = 44100.0;
    double envLeft = 1.0;
    double envRight = 1.0;
    bool gateOn = false;
    double filterState[2][2]{};
    // Each channel's cutoff input for a run of samples, as the gate leaves them to the filter.
    static constexpr size_t filterRunLength = 256;
    std::array<std::array<double, filterRunLength>, 2> cutoffInputs{};
    int32_t lastBin = -1;
    double runningPosition = 0.0;
    CutoffTable cutoff;

    static_assert (std::atomic<double>::is_always_lock_free);
    static_assert (std::atomic<int64_t>::is_always_lock_free);
    static_assert (std::atomic<float>::is_always_lock_free);
};
