/*
 * Runs compiled pattern trees one cycle at a time and compares what they produce. Pattern::query
 * refills the buffer's work budget and then hands the root the unit span for a cycle. hash01 turns
 * a seed, cycle and position into a repeatable number in [0,1). eventsEqual and samePatternOutput
 * compare cycles event by event within a small tolerance, and loopLength uses that comparison to
 * find the shortest repeat inside the root's period.
 */
#include "Pattern.h"

#include <cmath>
#include <cstring>

namespace vessaro
{

EventBuffer::EventBuffer (size_t capacity) : slots (capacity) {}

Pattern::Pattern (std::shared_ptr<const Node> rootNode, uint32_t seedValue)
    : root (std::move (rootNode)), seed (seedValue)
{
}

void Pattern::query (int64_t cycle, EventBuffer& out) const
{
    // Only the budget is reset here, not count, so callers clear the buffer between cycles or the
    // events pile up.
    out.refillBudget();
    if (root != nullptr)
        root->query ({ 0.0, 1.0 }, cycle, seed, out);
}

int64_t Pattern::period() const
{
    // An empty pattern repeats every cycle.
    return root != nullptr ? root->period() : 1;
}

double hash01 (uint32_t seed, int64_t cycle, double position) noexcept
{
    constexpr uint64_t g = 0x9e3779b97f4a7c15ULL;
    uint64_t positionBits = 0;
    // The raw bits of position are hashed, so 0.0 and -0.0 give different values.
    std::memcpy (&positionBits, &position, sizeof (positionBits));

    uint64_t h = static_cast<uint64_t> (seed) * g;
    h ^= static_cast<uint64_t> (cycle) + g + (h << 6) + (h >> 2);
    h ^= positionBits + g + (h << 6) + (h >> 2);

    uint64_t z = h + g;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    // The top 53 bits scaled by 2^-53 give a value in [0,1).
    return static_cast<double> (z >> 11) * 0x1.0p-53;
}

namespace
{
    bool sameEvent (const Event& a, const Event& b) noexcept
    {
        constexpr double tolerance = 1e-9;
        // Events that differ only in flag, controller or value count as the same.
        return std::abs (a.start - b.start) <= tolerance
               && std::abs (a.length - b.length) <= tolerance
               && a.lane == b.lane
               && a.levelIsAbsolute == b.levelIsAbsolute
               && a.channel == b.channel
               && std::abs (a.level - b.level) <= tolerance
               && std::abs (a.lengthFactor - b.lengthFactor) <= tolerance;
    }
} // namespace

bool eventsEqual (const EventBuffer& a, const EventBuffer& b) noexcept
{
    if (a.count != b.count)
        return false;

    for (size_t i = 0; i < a.count; ++i)
        if (! sameEvent (a.slots[i], b.slots[i]))
            return false;

    return true;
}

bool samePatternOutput (const CycleSource& a, const CycleSource& b, int64_t cycles)
{
    if (cycles < 1)
        return true;

    // append drops events past 1024 in a cycle, so only the first 1024 are compared.
    EventBuffer bufferA (1024), bufferB (1024);

    for (int64_t c = 0; c < cycles; ++c)
    {
        bufferA.clear();
        bufferB.clear();
        a.query (c, bufferA);
        b.query (c, bufferB);

        if (! eventsEqual (bufferA, bufferB))
            return false;
    }

    return true;
}

int64_t loopLength (const Pattern& pattern)
{
    if (pattern.root == nullptr)
        return 1;

    const auto p = pattern.root->period();

    if (p < 2)
        return 1;

    std::vector<EventBuffer> cycles;
    cycles.reserve (static_cast<size_t> (p));

    for (int64_t c = 0; c < p; ++c)
    {
        cycles.emplace_back (1024);
        pattern.query (c, cycles.back());
    }

    // For p = 6, d tries 1, 2 and 3; d = 2 checks cycles 2 to 5 against cycles 0, 1, 0, 1. If no
    // divisor repeats, p is returned.
    for (int64_t d = 1; d < p; ++d)
    {
        if (p % d != 0)
            continue;

        bool repeats = true;

        for (int64_t c = d; c < p && repeats; ++c)
            repeats = eventsEqual (cycles[static_cast<size_t> (c)], cycles[static_cast<size_t> (c % d)]);

        if (repeats)
            return d;
    }

    return p;
}

} // namespace vessaro
