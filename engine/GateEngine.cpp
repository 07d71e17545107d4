#include "GateEngine.h"

#include <algorithm>
#include <cmath>
#include <functional>

#ifndef PELMOR_TWO_LANES // the build may ask for plain doubles, to test them where SSE2 is
#if defined(__SSE2__) || defined(_M_X64) || defined(_M_AMD64)
#define PELMOR_TWO_LANES 1
#else
#define PELMOR_TWO_LANES 0
#endif
#endif
#if PELMOR_TWO_LANES
#include <emmintrin.h>
#endif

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

// One step of the one-pole envelope towards a target of 0 or 1:
// (env - target) * c + target, with c the attack coefficient while rising.
// The envelope stays within 0..1, so the common cases reduce exactly to less
// work, which shortens the chain of dependent operations from sample to sample.
double follow (double env, double target, double attack, double release) noexcept
{
    if (target == 0.0)
        return env * release;
    if (env == target)
        return env;
    return (env - target) * (target > env ? attack : release) + target;
}

// The left and right channel's values side by side. Where the platform has two-lane
// doubles (every x86-64) the filter works both channels' steps in one; elsewhere the
// lanes are plain doubles, with the same arithmetic lane by lane.
#if PELMOR_TWO_LANES
struct Pair
{
    __m128d v;

    static Pair of (double left, double right) noexcept { return { _mm_set_pd (right, left) }; }
    static Pair both (double x) noexcept { return { _mm_set1_pd (x) }; }
    static Pair ofSamples (float left, float right) noexcept { return { _mm_cvtps_pd (_mm_set_ps (0.0f, 0.0f, right, left)) }; }

    friend Pair operator+ (Pair a, Pair b) noexcept { return { _mm_add_pd (a.v, b.v) }; }
    friend Pair operator- (Pair a, Pair b) noexcept { return { _mm_sub_pd (a.v, b.v) }; }
    friend Pair operator* (Pair a, Pair b) noexcept { return { _mm_mul_pd (a.v, b.v) }; }

    double left() const noexcept { return _mm_cvtsd_f64 (v); }
    double right() const noexcept { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); }

    void toSamples (float& left, float& right) const noexcept
    {
        const __m128 f = _mm_cvtpd_ps (v);
        left = _mm_cvtss_f32 (f);
        right = _mm_cvtss_f32 (_mm_shuffle_ps (f, f, 1));
    }
};
#else
struct Pair
{
    double l, r;

    static Pair of (double left, double right) noexcept { return { left, right }; }
    static Pair both (double x) noexcept { return { x, x }; }
    static Pair ofSamples (float left, float right) noexcept { return { left, right }; }

    friend Pair operator+ (Pair a, Pair b) noexcept { return { a.l + b.l, a.r + b.r }; }
    friend Pair operator- (Pair a, Pair b) noexcept { return { a.l - b.l, a.r - b.r }; }
    friend Pair operator* (Pair a, Pair b) noexcept { return { a.l * b.l, a.r * b.r }; }

    double left() const noexcept { return l; }
    double right() const noexcept { return r; }

    void toSamples (float& left, float& right) const noexcept
    {
        left = static_cast<float> (l);
        right = static_cast<float> (r);
    }
};
#endif

// Which channels a run of the filter works, and whether they share their cutoff.
enum class Lanes
{
    left,     // the first channel only
    shared,   // the first two, with the same cutoff inputs throughout
    separate, // the first two, each with its own
};

// Filters samples [from, to) of the channels `lanes` names, each sample by the cutoff
// input its channel's envelope gave it, with the trapezoidal state-variable low-pass,
// whose step, with d = x - ic2eq,
//   band = a1 ic1eq + a2 d, low = ic2eq + a2 ic1eq + a3 d, ic1eq' = 2 band - ic1eq, ic2eq' = 2 low - ic2eq,
// is taken multiplied out: ic1eq' = c1 ic1eq + c2 d, ic2eq' = (ic2eq + c2 ic1eq) + c3 d, and
// the output is the mean of the old and new ic2eq. Each new state then takes one product
// and one sum after d, a short chain of dependent operations from sample to sample.
//
// A loop of its own, apart from the gate's, that reads each sample's coefficients a few
// samples ahead of its step: the table reads are independent of one another and fill
// the time the step's chain leaves free, instead of the chain waiting on them.
// `inputs` are indexed from `from`; `state` holds the channels' ic1eq and ic2eq, `last`
// the cutoff inputs the coefficients `held` were read for (NaN: none).
template <Lanes lanes>
void filterRun (float* const* channels, int from, int to, const double* inputsLeft, const double* inputsRight,
                const CutoffTable& cutoff, double (&state)[2][2], double (&last)[2], CutoffTable::Step (&held)[2]) noexcept
{
    constexpr int ahead = 8; // a power of two
    Pair c1[ahead], c2[ahead], c3[ahead];

    constexpr bool stereo = lanes != Lanes::left;
    auto left = held[0], right = held[1];
    double lastLeft = last[0], lastRight = last[1];
    const auto read = [&] (int i, int slot) noexcept
    {
        // The envelope rests for stretches of a cycle and both channels usually
        // share it: the table is read only for a cutoff input it has not just given.
        const double inputLeft = inputsLeft[i];
        if (inputLeft != lastLeft)
        {
            lastLeft = inputLeft;
            left = cutoff.at (inputLeft);
        }
        if constexpr (lanes == Lanes::separate)
        {
            const double inputRight = inputsRight[i];
            if (inputRight != lastRight)
            {
                lastRight = inputRight;
                right = inputRight == inputLeft ? left : cutoff.at (inputRight);
            }
        }
        else
        {
            right = left;
            lastRight = lastLeft;
        }
        c1[slot] = Pair::of (left.c1, right.c1);
        c2[slot] = Pair::of (left.c2, right.c2);
        c3[slot] = Pair::of (left.c3, right.c3);
    };

    const int count = to - from;
    for (int i = 0; i < std::min (ahead, count); ++i)
        read (i, i);

    // A lane without a channel runs from silence on silence, so it stays at zero.
    Pair ic1 = Pair::of (state[0][0], stereo ? state[1][0] : 0.0);
    Pair ic2 = Pair::of (state[0][1], stereo ? state[1][1] : 0.0);
    const Pair half = Pair::both (0.5);
    float* const l = channels[0] + from;
    float* const r = stereo ? channels[1] + from : nullptr;
    for (int i = 0; i < count; ++i)
    {
        const int slot = i & (ahead - 1);
        const Pair x = Pair::ofSamples (l[i], stereo ? r[i] : 0.0f);
        const Pair d = x - ic2;
        const Pair next2 = (ic2 + c2[slot] * ic1) + c3[slot] * d;
        ic1 = c1[slot] * ic1 + c2[slot] * d;
        const Pair low = half * (ic2 + next2);
        ic2 = next2;
        float outLeft, outRight;
        low.toSamples (outLeft, outRight);
        l[i] = outLeft;
        if constexpr (stereo)
            r[i] = outRight;

        if (i + ahead < count)
            read (i + ahead, slot);
    }

    state[0][0] = ic1.left();
    state[0][1] = ic2.left();
    held[0] = left;
    last[0] = lastLeft;
    if constexpr (stereo)
    {
        state[1][0] = ic1.right();
        state[1][1] = ic2.right();
        held[1] = right;
        last[1] = lastRight;
    }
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
    int count = 0;
    for (size_t k = 0; k < events.count; ++k)
    {
        const auto& e = events.slots[k];
        // A begin that is not a number opens no gate at any phase.
        if (! std::isnan (e.start))
            windows[static_cast<size_t> (count++)] = { e.start, e.start + length * e.length - 1e-9 };
    }
    windowCount = count;

    // Stacked layers and groove leave events out of time order.
    const auto byBegin = [] (const Window& a, const Window& b)
    { return a.begin < b.begin; };
    const auto last = windows.begin() + count;
    if (! std::is_sorted (windows.begin(), last, byBegin))
        std::sort (windows.begin(), last, byBegin);

    leftCursor.phase = rightCursor.phase = std::numeric_limits<double>::quiet_NaN();
}

GateEngine::GateState GateEngine::gateFrom (GateCursor& cursor, double phase) noexcept
{
    if (! (phase >= cursor.phase))
    {
        cursor.next = 0;
        cursor.active = 0;
    }
    cursor.phase = phase;

    // A window is open from its begin - 1e-9 up to, not including, its end. Both
    // tests only ever turn one way as the phase grows, so entered and left windows
    // stay so.
    const auto heapBegin = cursor.ends.begin();
    const std::greater<double> later;
    const double early = phase + 1e-9;
    while (cursor.next < windowCount && windows[static_cast<size_t> (cursor.next)].begin <= early)
    {
        const double end = windows[static_cast<size_t> (cursor.next++)].end;
        if (phase < end)
        {
            cursor.ends[static_cast<size_t> (cursor.active++)] = end;
            std::push_heap (heapBegin, heapBegin + cursor.active, later);
        }
    }
    while (cursor.active > 0 && ! (phase < cursor.ends[0]))
        std::pop_heap (heapBegin, heapBegin + cursor.active--, later);

    // The nearest change: the next begin (early by 1e-9, made safe by a further 1e-12
    // against the rounding of phase + 1e-9) or the nearest end of an open window.
    // Rounding keeps the order of the values it rounds, so the nearest window gives
    // the same distance as the smallest of all windows' distances.
    constexpr double margin = 1e-12;
    GateState state;
    if (cursor.next < windowCount)
        state.steady = std::min (state.steady, windows[static_cast<size_t> (cursor.next)].begin - 1e-9 - margin - phase);
    if (cursor.active > 0)
    {
        state.open = true;
        state.steady = std::min (state.steady, cursor.ends[0] - margin - phase);
    }
    return state;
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

    Block block;
    block.params = &params;
    const double attackMs = finiteOr (params.attackMs, BlockParams{}.attackMs);
    const double releaseMs = finiteOr (params.releaseMs, BlockParams{}.releaseMs);
    block.attackCoef = std::exp (-1.0 / std::max (attackMs * 0.001 * sampleRate, 1.0));
    block.releaseCoef = std::exp (-1.0 / std::max (releaseMs * 0.001 * sampleRate, 1.0));

    block.mix = std::clamp (finiteOr (params.mix, BlockParams{}.mix), 0.0, 1.0);
    block.length = std::clamp (finiteOr (params.length, BlockParams{}.length), 0.01, 1.0);
    block.stereo = std::clamp (finiteOr (params.stereo, 0.0), -1.0, 1.0);
    block.filter = std::clamp (finiteOr (params.filter, 0.0), 0.0, 1.0);

    block.trigger = triggerSample;
    triggerSample = -1;
    edgeCount = 0;

    double phase = 0.0;
    int64_t cycle = 0;

    if (numSamples >= 1)
    {
        block.bpc = std::max (finiteOr (params.beatsPerCycle, BlockParams{}.beatsPerCycle), 0.001);
        block.beatsPerSample = (finiteOr (tempo.bpm, TempoInfo{}.bpm) / 60.0) / sampleRate;
        block.dry = 1.0 - block.mix;
        block.bypass = params.bypass;
        block.offsetRight = block.stereo != 0.0 && numChannels >= 2;

        if (windowLength != block.length)
            buildWindows (block.length);

        // Fixed channel counts let the compiler unroll the per-channel work.
        if (numChannels == 2)
            renderSamples<2> (channels, 2, numSamples, block, position, phase, cycle);
        else if (numChannels == 1)
            renderSamples<1> (channels, 1, numSamples, block, position, phase, cycle);
        else
            renderSamples<0> (channels, numChannels, numSamples, block, position, phase, cycle);
    }

    if (! tempo.isPlaying)
        runningPosition = position;

    running.store (! params.bypass && currentActive, std::memory_order_relaxed);
    lastPhase.store (phase, std::memory_order_relaxed);
    lastCycleIndex.store (cycle, std::memory_order_relaxed);
}

void GateEngine::resetCycleOrigin() noexcept
{
    if (cycleOrigin != 0.0)
    {
        cycleOrigin = 0.0;
        lastCycle = noCycle; // the cycle under the gate changes: query it anew
    }
}

template <int fixedChannels>
void GateEngine::renderSamples (float* const* channels, int numChannels, int numSamples, const Block& block,
                                double& position, double& phase, int64_t& cycle) noexcept
{
    const int channelCount = fixedChannels > 0 ? fixedChannels : numChannels;
    const int filteredCount = std::min (channelCount, 2);

    // State that changes every sample lives in locals for the loop: the
    // calls on the rare paths would otherwise pin it to memory.
    double envL = envLeft;
    double envR = envRight;
    bool open = gateOn;

    // The meter bin being filled is kept in locals too and written back when
    // the phase leaves it, so a sample costs no read-modify-write of the tables.
    int32_t meterBin = lastBin;
    float meterIn = meterBin >= 0 ? inputPeak[static_cast<size_t> (meterBin)].load (std::memory_order_relaxed) : 0.0f;
    float meterOut = meterBin >= 0 ? outputPeak[static_cast<size_t> (meterBin)].load (std::memory_order_relaxed) : 0.0f;

    // Between a sample worked out in full and the next phase at which a gate,
    // the meter bin or the cycle could change, nothing but the audio moves:
    // samples whose phase stays inside [runLow, runHigh) skip that work.
    double runLow = 1.0, runHigh = 0.0; // empty: the first sample is worked out in full
    double cycleStart = 0.0;
    double leftTarget = 1.0, rightTarget = 1.0;

    // The gate works a run of samples, then the filter follows it in a loop of its own,
    // with each channel's coefficients and the cutoff input they were read for (none yet).
    CutoffTable::Step filterStep[2]{};
    double filterInput[2]{ std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN() };
    for (int runStart = 0; runStart < numSamples; runStart += static_cast<int> (filterRunLength))
    {
        const int runEnd = std::min (numSamples, runStart + static_cast<int> (filterRunLength));
        double* const inputsLeft = cutoffInputs[0].data();
        double* const inputsRight = cutoffInputs[1].data();
        // Without the stereo offset both envelopes follow the same gate: once equal, they
        // stay equal, and the right channel filters with the left one's cutoff.
        const bool shared = ! block.offsetRight && envL == envR;
        for (int i = runStart; i < runEnd; ++i)
        {
            double x = (position - cycleOrigin) / block.bpc;
            phase = x - cycleStart;

            if (! (phase >= runLow && phase < runHigh) || i == block.trigger)
            {
                if (i == block.trigger)
                {
                    cycleOrigin = position;
                    lastCycle = noCycle;
                    x = (position - cycleOrigin) / block.bpc;
                }
                if (! (std::abs (x) < cycleLimit))
                {
                    // Time that ran off every scale (or was never a number) starts again.
                    position = cycleOrigin = 0.0;
                    x = 0.0;
                }
                cycle = floorToInt (x);
                cycleStart = static_cast<double> (cycle);
                phase = x - cycleStart;

                if (i == 0 || cycle != lastCycle)
                    takeOverIfDue (cycle);

                runLow = phase;
                runHigh = 1.0;
                if (block.bypass || ! currentActive)
                {
                    leftTarget = rightTarget = 1.0;
                    if (open)
                    {
                        addEdge (i, false);
                        open = false;
                    }
                    if (cycle != lastCycle)
                        runHigh = runLow; // every sample is a hand-over check point
                }
                else
                {
                    if (cycle != lastCycle)
                        loadCycle (cycle, *block.params, block.length);

                    const auto left = gateFrom (leftCursor, phase);
                    if (left.open != open)
                    {
                        addEdge (i, left.open);
                        open = left.open;
                    }
                    leftTarget = left.open ? 1.0 : 0.0;
                    rightTarget = leftTarget;
                    runHigh = std::min (runHigh, phase + left.steady);
                    if (block.offsetRight)
                    {
                        const double shifted = wrapPhase (phase - block.stereo * cycleGrid);
                        const auto right = gateFrom (rightCursor, shifted);
                        rightTarget = right.open ? 1.0 : 0.0;
                        // 1 - shifted is rounded and may reach past the wrap: stop short of it.
                        runHigh = std::min (runHigh, phase + std::min (right.steady, 1.0 - shifted - 1e-12));
                    }
                }

                const int32_t bin = std::min (static_cast<int32_t> (phase * numBins), int32_t{ numBins - 1 });
                if (bin != meterBin)
                {
                    if (meterBin >= 0)
                    {
                        inputPeak[static_cast<size_t> (meterBin)].store (meterIn, std::memory_order_relaxed);
                        outputPeak[static_cast<size_t> (meterBin)].store (meterOut, std::memory_order_relaxed);
                    }
                    meterBin = bin;
                    meterIn = meterOut = 0.0f;
                }
                runHigh = std::min (runHigh, static_cast<double> (meterBin + 1) / numBins);
            }

            float peakIn = 0.0f;
            for (int c = 0; c < channelCount; ++c)
                peakIn = std::max (peakIn, std::abs (channels[c][i]));
            meterIn = std::max (meterIn, peakIn);

            envL = follow (envL, leftTarget, block.attackCoef, block.releaseCoef);
            envR = follow (envR, rightTarget, block.attackCoef, block.releaseCoef);

            const auto gainLeft = static_cast<float> (envL * block.mix + block.dry);
            const auto gainRight = static_cast<float> (envR * block.mix + block.dry);
            float peakOut = 0.0f;
            for (int c = 0; c < channelCount; ++c)
            {
                float& s = channels[c][i];
                s *= c == 1 ? gainRight : gainLeft;
                peakOut = std::max (peakOut, std::abs (s));
            }
            meterOut = std::max (meterOut, peakOut);

            if (block.filter > 0.0)
            {
                inputsLeft[i - runStart] = (1.0 - envL) * block.filter;
                if (! shared)
                    inputsRight[i - runStart] = (1.0 - envR) * block.filter;
            }

            position += block.beatsPerSample;
        }

        if (block.filter > 0.0)
        {
            if (filteredCount > 1 && shared)
                filterRun<Lanes::shared> (channels, runStart, runEnd, inputsLeft, inputsRight, cutoff, filterState, filterInput, filterStep);
            else if (filteredCount > 1)
                filterRun<Lanes::separate> (channels, runStart, runEnd, inputsLeft, inputsRight, cutoff, filterState, filterInput, filterStep);
            else if (filteredCount == 1)
                filterRun<Lanes::left> (channels, runStart, runEnd, inputsLeft, inputsRight, cutoff, filterState, filterInput, filterStep);
        }
    }

    inputPeak[static_cast<size_t> (meterBin)].store (meterIn, std::memory_order_relaxed);
    outputPeak[static_cast<size_t> (meterBin)].store (meterOut, std::memory_order_relaxed);
    lastBin = meterBin;
    envLeft = envL;
    envRight = envR;
    gateOn = open;
}
