/*
 * Reshapes one cycle's events in place, in a single pass with no allocation. applyGroove first
 * clamps amount and drift, then checks whether the template changes anything, and returns early
 * when neither the template nor drift would. Otherwise it takes the template's grid, or gridStep
 * of the buffer, and visits each event: it scales the level by the event's grid position, shifts
 * the start only when the start sits on that grid, and adds a drift jitter drawn from the cycle
 * (or from seed 0). Finally it keeps start and length inside the cycle.
 */
#include "Groove.h"

#include <algorithm>
#include <cmath>

namespace
{
// NaN settles at the low end: a broken parameter never moves an event.
double clampOrLow (double v, double low, double high) noexcept
{
    return v > low ? std::min (v, high) : low;
}

// SplitMix64's output function over the event's index and the drift seed.
double driftDraw (int64_t seedCycle, size_t index) noexcept
{
    uint64_t z = static_cast<uint64_t> (seedCycle) * 0x9e3779b97f4a7c15ULL
                 + 0x9e3779b97f4a7c15ULL
                 + static_cast<uint64_t> (index) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    return static_cast<double> (z >> 11) * 0x1.0p-53;
}
} // namespace

double gridStep (const vessaro::EventBuffer& events) noexcept
{
    double shortest = 1.0;
    for (size_t i = 0; i < events.count; ++i)
        if (events.slots[i].length > 1e-6)
            shortest = std::min (shortest, events.slots[i].length);

    // For example, a shortest length of 0.1 gives a log2 of about 3.32, which rounds to 3, giving
    // a grid of 1/8. A buffer with no event longer than 1e-6 keeps 1.0, whose log2 of 0 is raised
    // to 3.
    const long k = std::clamp (std::lround (std::log2 (1.0 / shortest)), 3L, 6L);
    return 1.0 / static_cast<double> (1L << k);
}

void applyGroove (vessaro::EventBuffer& events, int64_t cycle, GrooveTemplate groove,
                  double amount, double drift, bool vary) noexcept
{
    amount = clampOrLow (amount, 0.0, 1.0);
    drift = clampOrLow (drift, 0.0, 1.0);
    const int32_t stepsUsed = std::clamp (groove.steps, int32_t{ 1 }, int32_t{ 16 });

    bool shaping = false;
    if (amount > 0.0)
        for (int32_t k = 0; k < groove.steps && k < 16; ++k)
            if (groove.offsets[static_cast<size_t> (k)] != 0.0 || groove.levels[static_cast<size_t> (k)] != 1.0)
                shaping = true;

    if (! shaping && ! (drift > 0.0))
        return;

    const double grid = groove.grid <= 1e-6 ? gridStep (events) : groove.grid;

    const int64_t seedCycle = vary ? cycle : 0;
    for (size_t i = 0; i < events.count; ++i)
    {
        auto& e = events.slots[i];

        double shift = 0.0;
        if (shaping)
        {
            const double q = e.start / grid;
            const long n = std::lround (q);
            // The double modulo maps a negative n into range: n = -1 with 2 steps gives index 1.
            const auto idx = static_cast<size_t> (((n % stepsUsed) + stepsUsed) % stepsUsed);
            // Blends towards the template level by amount. With a level of 0.5 at amount 0.5, the
            // factor is 0.75.
            e.level = std::clamp (((groove.levels[idx] - 1.0) * amount + 1.0) * e.level, 0.02, 2.0);
            // At amount 1 on a 1/8 grid, swing position 1 moves later by 0.5 × 1/8 = 0.0625 of a
            // cycle.
            if (std::abs (q - static_cast<double> (n)) < 0.0001)
                shift = amount * groove.offsets[idx] * grid;
        }

        double jitter = 0.0;
        if (drift > 0.0)
            jitter = (2.0 * driftDraw (seedCycle, i) - 1.0) * drift * 0.08 * e.length;

        e.start = std::clamp ((jitter + shift) + e.start, 0.0, 1.0);
        e.length = std::max (std::min (e.length, 1.0 - e.start), 0.0);
    }
}

void applySwingDrift (vessaro::EventBuffer& events, int64_t cycle, double swing, double drift, bool vary) noexcept
{
    applyGroove (events, cycle, swingTemplate(), swing, drift, vary);
}
