// The large display of the editor: the playing cycle's gate events with their
// envelopes, the level traces, the playhead, the strip of the repetition's
// cycles and a status line. Passive: the editor asks it on its timer to repaint
// when what it shows has changed.
#pragma once

#include "CachedPicture.h"

#include <GateEngine.h>
#include <Pattern.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class PelmorProcessor;

class PelmorView : public juce::Component
{
public:
    // Message thread. The processor outlives the view.
    explicit PelmorView (PelmorProcessor& processor);
    ~PelmorView() override;

    // Message thread: reads the processor's pattern and the engine's display values.
    void paint (juce::Graphics&) override;

    // Message thread, at each tick of the editor: reads what the view would draw now and,
    // where that differs from what it shows and `canBeSeen` says a person can see it,
    // repaints that part: all of it, or only the columns that the playhead and the level
    // traces moved through while nothing else changed.
    void refresh (const std::function<bool()>& canBeSeen);

    PelmorProcessor* processor;
    // Written by the editor's timer: 0 to 1, the amber outline of a fresh mutation.
    float flash = 0.0f;
    // Written by the editor's timer: distinct cycles in one repetition of the pattern.
    int64_t loopCycles = 1;

    // "cycle 5  ·  1/2  ·  evolves in 3": the 0-based cycle, the cycles of one
    // repetition (no position part below 2) and the cycles until the next
    // evolution (-1: Evolve is off). Pure.
    static juce::String statusText (int64_t cycle, int64_t rowsWanted, int64_t cyclesUntilEvolve);
    // Rows of the strip: min(rowsWanted, 8), and none below 2. Pure.
    static int stripRowCount (int64_t rowsWanted) noexcept;
    // The first cycle of the repetition that holds `cycle` (also for a negative one). Pure.
    static int64_t firstCycleOfRepetition (int64_t cycle, int64_t loopCycles) noexcept;
    // The area of the main drawing, below the strip of `stripRows` rows. Pure.
    static juce::Rectangle<float> mainArea (float width, float height, int stripRows) noexcept;

    // The gate envelope of one event as a closed shape standing on `bottom`: from
    // x0, the attack and hold over gateW pixels, then the release, which stops at
    // `rightEdge`. Times are in pixels of the main area. Pure.
    static juce::Path envelopeShape (float x0, float gateW, float attackPx, float releasePx,
                                     float bottom, float height, float rightEdge);

private:
    friend struct EditorTestAccess; // tests count the paints

    // Everything a paint draws besides the size: the pattern, the engine's display values,
    // the parameters the drawing uses and what the editor writes.
    struct Frame
    {
        std::weak_ptr<const vessaro::Pattern> pattern;
        int64_t loopCycles = 1;
        int64_t cycle = 0;
        bool running = false;
        double phase = 0.0;
        double bpm = 0.0;
        std::array<float, 7> parameters{};
        int64_t cyclesUntilEvolve = -1;
        float flash = 0.0f;
        std::array<float, GateEngine::numBins> inputPeak{};
        std::array<float, GateEngine::numBins> outputPeak{};
    };

    // Reads what a paint would draw now into `frame`.
    void readFrame (Frame& frame) const;
    // The part of the view whose picture differs between `a` and `b`; empty when none does.
    juce::Rectangle<int> changedArea (const Frame& a, const Frame& b) const;

    // Scratch buffer for every query made while painting.
    vessaro::EventBuffer events{ 1024 };
    // What every paint draws (a paint of the whole view reads it afresh first), and what
    // the last refresh read.
    std::unique_ptr<Frame> shown, latest;
    CachedPicture background;
    int paintCount = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelmorView)
};
