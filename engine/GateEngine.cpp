#include "GateEngine.h"

#include <algorithm>
#include <cmath>

// A pattern on its way to (or back from) the audio thread, with the cycle at
// which it may take over. Created and freed on the message thread only.
struct GateEngine::Handover
{
    std::unique_ptr<vessaro::CycleSource> source;
    int64_t atCycle = -1;
    // Patterns that newer ones replaced while the audio thread held them; they
    // were never played and travel on with this one, to be freed with it.
    std::unique_ptr<Handover> superseded;
};

namespace
{
constexpr GrooveTemplate swingGroove = swingTemplate();

// Beyond this a beat position no longer names a cycle an int64 can hold.
constexpr double cycleLimit = 0x1p62;

double finiteOr (double value, double fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

// floor for |x| < 2^62, without a library call per sample.
int64_t floorToInt (double x) noexcept
{
    const auto truncated = static_cast<int64_t> (x);
    return static_cast<double> (truncated) > x ? truncated - 1 : truncated;
}

double wrapPhase (double p) noexcept
{
    return p - static_cast<double> (floorToInt (p));
}

// Appends `tail` at the end of `head`'s chain of superseded hand-overs.
// Only ever fills an empty pointer, so nothing is freed here.
template <typename H>
void chainSuperseded (H& head, H* tail) noexcept
{
    auto* link = &head.superseded;
    while (*link != nullptr)
        link = &(*link)->superseded;
    link->reset (tail);
}
} // namespace

GateEngine::GateEngine()
{
    cutoff.build (sampleRate);
}

GateEngine::~GateEngine()
{
    delete retired.exchange (nullptr, std::memory_order_acq_rel);
    delete pending.exchange (nullptr, std::memory_order_acq_rel);
    delete current;
}

void GateEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    cutoff.build (sampleRate);
    envLeft = envRight = 1.0;
    for (auto& state : filterState)
        state[0] = state[1] = 0.0;
    gateOn = false;
    edgeCount = 0;
    runningPosition = 0.0;
    cycleOrigin = 0.0;
    lastCycle = noCycle;
    triggerSample = -1;
}

void GateEngine::setPattern (std::unique_ptr<vessaro::CycleSource> next, int64_t atCycle)
{
    releaseRetired();

    auto handover = std::make_unique<Handover>();
    handover->source = std::move (next);
    handover->atCycle = atCycle;

    // Whatever was still waiting was never played; it is ours to free.
    delete pending.exchange (handover.release(), std::memory_order_acq_rel);
}

void GateEngine::releaseRetired()
{
    delete retired.exchange (nullptr, std::memory_order_acq_rel);
}

void GateEngine::takeOverIfDue (int64_t cycle) noexcept
{
    if (retired.load (std::memory_order_acquire) != nullptr
        || pending.load (std::memory_order_relaxed) == nullptr)
        return;

    Handover* taken = pending.exchange (nullptr, std::memory_order_acq_rel);
    while (taken != nullptr)
    {
        if (taken->atCycle < 0 || cycle >= taken->atCycle)
        {
            install (taken);
            return;
        }

        // Not due yet: back into the slot, unless a newer pattern arrived meanwhile.
        Handover* expected = nullptr;
        if (pending.compare_exchange_strong (expected, taken, std::memory_order_acq_rel, std::memory_order_relaxed))
            return;

        Handover* newer = pending.exchange (nullptr, std::memory_order_acq_rel);
        if (newer != nullptr)
        {
            chainSuperseded (*newer, taken);
            taken = newer;
        }
    }
}

void GateEngine::install (Handover* next) noexcept
{
    Handover* previous = current;
    current = next;
    currentSource = next->source.get();
    currentActive = currentSource != nullptr && ! currentSource->isEmpty();
    lastCycle = noCycle;

    // The replaced pattern and any never-played ones leave together through the
    // one retired slot, which takeOverIfDue saw empty.
    Handover* leaving = next->superseded.release();
    if (previous != nullptr)
    {
        chainSuperseded (*previous, leaving);
        leaving = previous;
    }
    if (leaving != nullptr)
        retired.store (leaving, std::memory_order_release);
}

void GateEngine::loadCycle (int64_t cycle, const BlockParams& params, double length) noexcept
{
    events.clear();
    currentSource->query (cycle, events);
    lastCycle = cycle;
    applyGroove (events, cycle, swingGroove, params.swing, params.drift, params.driftVary);
    cycleGrid = gridStep (events);
    buildWindows (length);
}

void GateEngine::buildWindows (double length) noexcept
{
    windowLength = length;
    windowCount = static_cast<int> (events.count);
    for (size_t k = 0; k < events.count; ++k)
    {
        const auto& e = events.slots[k];
        windowBegin[k] = e.start;
        windowEnd[k] = e.start + length * e.length - 1e-9;
    }
}

bool GateEngine::gateAt (double phase) const noexcept
{
    // Open from e.start - 1e-9 up to, not including, the gated end.
    const double early = phase + 1e-9;
    for (int k = 0; k < windowCount; ++k)
        if (windowBegin[static_cast<size_t> (k)] <= early && phase < windowEnd[static_cast<size_t> (k)])
            return true;
    return false;
}

void GateEngine::addEdge (int sample, bool state) noexcept
{
    if (edgeCount < maxEdges)
        edges[static_cast<size_t> (edgeCount++)] = { sample, state };
}

void GateEngine::process (float* const* channels, int numChannels, int numSamples,
                          const TempoInfo& tempo, const BlockParams& params) noexcept
{
    // A host position that is not a number restarts the engine's time at 0.
    double position = finiteOr (tempo.isPlaying ? tempo.ppqPosition : runningPosition, 0.0);
    if (tempo.isPlaying)
        runningPosition = position;

    const double attackMs = finiteOr (params.attackMs, BlockParams{}.attackMs);
    const double releaseMs = finiteOr (params.releaseMs, BlockParams{}.releaseMs);
    const double attackCoef = std::exp (-1.0 / std::max (attackMs * 0.001 * sampleRate, 1.0));
    const double releaseCoef = std::exp (-1.0 / std::max (releaseMs * 0.001 * sampleRate, 1.0));

    const double mix = std::clamp (finiteOr (params.mix, BlockParams{}.mix), 0.0, 1.0);
    const double length = std::clamp (finiteOr (params.length, BlockParams{}.length), 0.01, 1.0);
    const double stereo = std::clamp (finiteOr (params.stereo, 0.0), -1.0, 1.0);
    const double filter = std::clamp (finiteOr (params.filter, 0.0), 0.0, 1.0);

    const int trig = triggerSample;
    triggerSample = -1;
    edgeCount = 0;

    double phase = 0.0;
    int64_t cycle = 0;

    if (numSamples >= 1)
    {
        const double bpc = std::max (finiteOr (params.beatsPerCycle, BlockParams{}.beatsPerCycle), 0.001);
        const double beatsPerSample = (finiteOr (tempo.bpm, TempoInfo{}.bpm) / 60.0) / sampleRate;
        const double dry = 1.0 - mix;
        const bool bypass = params.bypass;
        const bool offsetRight = stereo != 0.0 && numChannels >= 2;

        if (windowLength != length)
            buildWindows (length);

        // The meter bin being filled is kept in locals and written back when the
        // phase leaves it, so a sample costs no read-modify-write of the tables.
        int32_t meterBin = lastBin;
        float meterIn = meterBin >= 0 ? inputPeak[static_cast<size_t> (meterBin)].load (std::memory_order_relaxed) : 0.0f;
        float meterOut = meterBin >= 0 ? outputPeak[static_cast<size_t> (meterBin)].load (std::memory_order_relaxed) : 0.0f;

        for (int i = 0; i < numSamples; ++i)
        {
            if (i == trig)
            {
                cycleOrigin = position;
                lastCycle = noCycle;
            }

            double x = (position - cycleOrigin) / bpc;
            if (! (std::abs (x) < cycleLimit))
            {
                // Time that ran off every scale (or was never a number) starts again.
                position = cycleOrigin = 0.0;
                x = 0.0;
            }
            cycle = floorToInt (x);
            phase = x - static_cast<double> (cycle);

            if (i == 0 || cycle != lastCycle)
                takeOverIfDue (cycle);

            double leftTarget = 1.0;
            double rightTarget = 1.0;
            if (bypass || ! currentActive)
            {
                if (gateOn)
                {
                    addEdge (i, false);
                    gateOn = false;
                }
            }
            else
            {
                if (cycle != lastCycle)
                    loadCycle (cycle, params, length);

                const bool gate = gateAt (phase);
                if (gate != gateOn)
                {
                    addEdge (i, gate);
                    gateOn = gate;
                }
                leftTarget = gate ? 1.0 : 0.0;
                rightTarget = leftTarget;
                if (offsetRight)
                    rightTarget = gateAt (wrapPhase (phase - stereo * cycleGrid)) ? 1.0 : 0.0;
            }

            float peakIn = 0.0f;
            for (int c = 0; c < numChannels; ++c)
                peakIn = std::max (peakIn, std::abs (channels[c][i]));

            const int32_t bin = std::min (static_cast<int32_t> (phase * numBins), int32_t{ numBins - 1 });
            if (bin == meterBin)
            {
                meterIn = std::max (meterIn, peakIn);
            }
            else
            {
                if (meterBin >= 0)
                {
                    inputPeak[static_cast<size_t> (meterBin)].store (meterIn, std::memory_order_relaxed);
                    outputPeak[static_cast<size_t> (meterBin)].store (meterOut, std::memory_order_relaxed);
                }
                meterBin = bin;
                meterIn = peakIn;
                meterOut = 0.0f;
            }

            envLeft = (envLeft - leftTarget) * (leftTarget > envLeft ? attackCoef : releaseCoef) + leftTarget;
            envRight = (envRight - rightTarget) * (rightTarget > envRight ? attackCoef : releaseCoef) + rightTarget;

            const auto gainLeft = static_cast<float> (envLeft * mix + dry);
            const auto gainRight = static_cast<float> (envRight * mix + dry);
            float peakOut = 0.0f;
            for (int c = 0; c < numChannels; ++c)
            {
                float& s = channels[c][i];
                s *= c == 1 ? gainRight : gainLeft;
                peakOut = std::max (peakOut, std::abs (s));
            }
            meterOut = std::max (meterOut, peakOut);

            if (filter > 0.0)
            {
                for (int c = 0; c < std::min (numChannels, 2); ++c)
                {
                    const double env = c == 0 ? envLeft : envRight;
                    const double g = cutoff.warp ((1.0 - env) * filter);
                    const double a1 = 1.0 / (1.0 + g * (g + 1.4));
                    const double a2 = g * a1;
                    const double a3 = g * a2;
                    double& ic1eq = filterState[c][0];
                    double& ic2eq = filterState[c][1];
                    const double diff = static_cast<double> (channels[c][i]) - ic2eq;
                    const double band = a1 * ic1eq + a2 * diff;
                    const double low = ic2eq + a2 * ic1eq + a3 * diff;
                    ic1eq = 2.0 * band - ic1eq;
                    ic2eq = 2.0 * low - ic2eq;
                    channels[c][i] = static_cast<float> (low);
                }
            }

            position += beatsPerSample;
        }

        inputPeak[static_cast<size_t> (meterBin)].store (meterIn, std::memory_order_relaxed);
        outputPeak[static_cast<size_t> (meterBin)].store (meterOut, std::memory_order_relaxed);
        lastBin = meterBin;
    }

    if (! tempo.isPlaying)
        runningPosition = position;

    running.store (! params.bypass && currentActive, std::memory_order_relaxed);
    lastPhase.store (phase, std::memory_order_relaxed);
    lastCycleIndex.store (cycle, std::memory_order_relaxed);
}
