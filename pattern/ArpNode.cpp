// Arpeggios: the notes that sound together in a step, played one after another.
#include "Nodes.h"

#include <algorithm>
#include <cmath>

#if defined(_MSC_VER)
#define VESSARO_NOINLINE __declspec(noinline)
#else
#define VESSARO_NOINLINE __attribute__ ((noinline))
#endif

namespace vessaro
{
namespace
{
    enum ArpMode : uint32_t
    {
        modeUp = 0,
        modeDown = 1,
        modeUpDown = 2,
        modeDownUp = 3,
        modeRandom = 4,
        modeOutsideIn = 6,
        modeInsideOut = 7,
        modeAlberti = 8,
        modePedal = 9,
        modeWalk = 10,
        modeShuffle = 11,
    };

    // Groups larger than this play the next note in order: a shuffle is kept small.
    constexpr uint64_t maxShuffled = 32;

    uint64_t upDownIndex (uint64_t i, uint64_t n) noexcept
    {
        const auto p = 2 * n - 2;
        const auto m = i % p;
        return m < n ? m : p - m;
    }

    // One move of the walk from `idx`: down on a low draw, up on a high one,
    // turned back at either end.
    uint64_t walkMove (uint32_t seed, uint64_t j, double s, uint64_t idx, uint64_t n) noexcept
    {
        const auto r = hash01 (seed ^ 0x3a17u, 0, static_cast<double> (j) * 0.013 + s);
        if (r < 0.5)
            return idx == 0 ? idx + 1 : idx - 1;
        return idx + 1 == n ? idx - 1 : idx + 1;
    }

    // The shuffle's fixed order of n <= maxShuffled notes; never the plain order.
    void shuffleOrder (uint32_t seed, uint64_t n, double s, uint8_t* order) noexcept
    {
        for (uint64_t j = 0; j < n; ++j)
            order[j] = static_cast<uint8_t> (j);

        const uint32_t t = (seed ^ 0x5eedu) - static_cast<uint32_t> (n) * 1640531535u;
        for (auto j = n - 1; j >= 1; --j)
        {
            const auto r = hash01 (t, 0, static_cast<double> (j) * 0.017 + s);
            const auto k = static_cast<uint64_t> (r * static_cast<double> (j + 1)) % (j + 1);
            std::swap (order[j], order[k]);
        }

        bool identity = true;
        for (uint64_t j = 0; j < n && identity; ++j)
            identity = order[j] == j;

        if (identity)
            for (uint64_t j = 0; j < n; ++j)
                order[j] = static_cast<uint8_t> ((j + 1) % n);
    }

    // The note indices of one group, step after step. Gives exactly what
    // arpIndex gives, but walks and shuffles once per group instead of once per step.
    class ArpSteps
    {
    public:
        ArpSteps (uint32_t m, uint64_t count, int64_t c, uint32_t sd, double st) noexcept
            : mode (m), n (count), cycle (c), seed (sd), s (st)
        {
            if (mode == modeShuffle && n >= 2 && n <= maxShuffled)
                shuffleOrder (seed, n, s, order);
        }

        uint64_t next() noexcept
        {
            uint64_t k;
            if (mode == modeWalk && n >= 2)
            {
                k = walkIndex;
                walkIndex = walkMove (seed, i, s, walkIndex, n);
            }
            else if (mode == modeShuffle && n >= 2 && n <= maxShuffled)
            {
                k = order[i % n];
            }
            else
            {
                k = detail::arpIndex (mode, i, n, cycle, seed, s);
            }
            ++i;
            return k;
        }

    private:
        uint32_t mode;
        uint64_t n;
        int64_t cycle;
        uint32_t seed;
        double s;
        uint64_t i = 0;
        uint64_t walkIndex = 0;
        uint8_t order[maxShuffled] = {};
    };

    // Every buffer in the system holds 1024 events, so no child yields more.
    constexpr size_t maxArpEvents = 1024;

    // Stable sort of event indices: insertion for short runs, merging above.
    template <typename Less>
    void stableSort (uint16_t* idx, uint16_t* tmp, size_t n, const Less& less) noexcept
    {
        if (n <= 32)
        {
            for (size_t i = 1; i < n; ++i)
            {
                const auto v = idx[i];
                auto j = i;
                for (; j > 0 && less (v, idx[j - 1]); --j)
                    idx[j] = idx[j - 1];
                idx[j] = v;
            }
            return;
        }

        const auto half = n / 2;
        stableSort (idx, tmp, half, less);
        stableSort (idx + half, tmp, n - half, less);

        size_t a = 0, b = half, k = 0;
        while (a < half && b < n)
            tmp[k++] = less (idx[b], idx[a]) ? idx[b++] : idx[a++];
        while (a < half)
            tmp[k++] = idx[a++];
        while (b < n)
            tmp[k++] = idx[b++];
        std::copy (tmp, tmp + n, idx);
    }

    class ArpNode final : public Node
    {
    public:
        ArpNode (detail::NodePtr c, uint32_t m, int32_t s) : child (std::move (c)), mode (m), steps (s), cachedPeriod (child->period()) {}

        void query (const Span& span, int64_t cycle, uint32_t seed, EventBuffer& out) const override
        {
            if (! out.charge())
                return;

            const auto c0 = out.count;
            out.openRework (c0, reworkWeight);
            child->query (span, cycle, seed, out);
            out.settleRework (c0, reworkWeight);

            if (out.count - c0 >= 2)
                arrange (c0, cycle, seed, out);
        }

        int64_t period() const override { return cachedPeriod; }

        // Units of work an event costs: sorting and grouping it are dearer than a visit.
        static constexpr size_t reworkWeight = 2;

        detail::NodePtr child;
        uint32_t mode;
        int32_t steps;
        int64_t cachedPeriod;

    private:
        // Kept out of query so that its arrays sit on the stack only after the
        // child's (possibly deep) query has returned.
        struct Groups
        {
            uint16_t order[maxArpEvents]; // child events by start, each group by lane
            uint16_t end[maxArpEvents];   // one past each group's last entry in `order`
            size_t count = 0;
            size_t outputs = 0;
        };

        uint64_t stepsFor (uint64_t notes) const noexcept { return steps >= 1 ? static_cast<uint64_t> (steps) : notes; }

        VESSARO_NOINLINE void arrange (size_t c0, int64_t cycle, uint32_t seed, EventBuffer& out) const noexcept
        {
            auto n = out.count - c0;
            if (n > maxArpEvents)
            {
                n = maxArpEvents;
                out.count = c0 + n;
                out.overflow = true;
            }

            Groups groups;
            uint16_t tmp[maxArpEvents];
            const auto* events = out.slots.data() + c0;

            for (size_t i = 0; i < n; ++i)
                groups.order[i] = static_cast<uint16_t> (i);

            stableSort (groups.order, tmp, n, [events] (uint16_t a, uint16_t b)
                        { return events[a].start < events[b].start; });

            for (size_t pos = 0; pos < n;)
            {
                const auto first = events[groups.order[pos]].start;
                auto end = pos + 1;
                while (end < n && std::fabs (events[groups.order[end]].start - first) < 1e-9)
                    ++end;

                const auto g = end - pos;
                if (g >= 2)
                    stableSort (groups.order + pos, tmp, g, [events] (uint16_t a, uint16_t b)
                                { return static_cast<int32_t> (events[a].lane) < static_cast<int32_t> (events[b].lane); });

                groups.end[groups.count++] = static_cast<uint16_t> (end);
                groups.outputs += g == 1 ? 1 : stepsFor (g);
                pos = end;
            }

            const auto capacity = out.slots.size();
            if (c0 + groups.outputs + n <= capacity)
            {
                // The buffer's unused tail keeps the child's events while the
                // arpeggio is written in front of them; the two never meet.
                auto* slots = out.slots.data();
                std::copy_backward (slots + c0, slots + c0 + n, slots + capacity);
                emit (slots + (capacity - n), groups, c0, cycle, seed, out);
            }
            else
            {
                emitFromStack (n, groups, c0, cycle, seed, out);
            }
        }

        // Only for a nearly full buffer, whose tail cannot hold the child's events.
        VESSARO_NOINLINE void emitFromStack (size_t n, const Groups& groups, size_t c0, int64_t cycle, uint32_t seed, EventBuffer& out) const noexcept
        {
            Event events[maxArpEvents];
            std::copy (out.slots.data() + c0, out.slots.data() + c0 + n, events);
            emit (events, groups, c0, cycle, seed, out);
        }

        void emit (const Event* events, const Groups& groups, size_t c0, int64_t cycle, uint32_t seed, EventBuffer& out) const noexcept
        {
            out.count = c0;
            size_t pos = 0;

            for (size_t gi = 0; gi < groups.count; ++gi)
            {
                const size_t end = groups.end[gi];
                const auto g = static_cast<uint64_t> (end - pos);
                const auto& lowest = events[groups.order[pos]];

                // Once an event finds no room, none will: the arpeggio stops there.
                if (g == 1)
                {
                    if (! out.append (lowest))
                        return;
                    pos = end;
                    continue;
                }

                // The lowest note gives the group its start and step length.
                const auto stepCount = stepsFor (g);
                const auto s = lowest.start;
                const auto w = lowest.length / static_cast<double> (stepCount);
                ArpSteps picks (mode, g, cycle, seed, s);

                for (uint64_t j = 0; j < stepCount; ++j)
                {
                    const auto k = std::min (g - 1, picks.next());
                    auto e = events[groups.order[pos + k]];
                    e.start = static_cast<double> (j) * w + s;
                    e.length = w;
                    if (! out.append (e))
                        return;
                }

                pos = end;
            }
        }
    };
} // namespace

namespace detail
{
    uint64_t arpIndex (uint32_t mode, uint64_t i, uint64_t n, int64_t cycle, uint32_t seed, double s) noexcept
    {
        if (n < 2)
            return 0;

        switch (mode)
        {
        case modeDown:
            return n - 1 - (i % n);

        case modeUpDown:
            return upDownIndex (i, n);

        case modeDownUp:
            return n - 1 - upDownIndex (i, n);

        case modeRandom:
        {
            const auto r = hash01 (seed ^ 0xa1b2u, cycle, static_cast<double> (i) * 0.001 + s);
            return static_cast<uint64_t> (r * static_cast<double> (n));
        }

        case modeOutsideIn:
        {
            const auto m = i % n;
            const auto h = m / 2;
            return m % 2 == 0 ? h : n - 1 - h;
        }

        case modeInsideOut:
        {
            const auto t = n - 1 - (i % n);
            const auto h = t / 2;
            return t % 2 == 0 ? h : n - 1 - h;
        }

        case modeAlberti:
        {
            constexpr uint64_t table[] = { 0, 2, 1, 2 };
            return std::min (n - 1, table[i % 4]);
        }

        case modePedal:
            return i % 2 == 0 ? 0 : ((i / 2) % (n - 1)) + 1;

        case modeWalk:
        {
            uint64_t idx = 0;
            for (uint64_t j = 0; j < i; ++j)
                idx = walkMove (seed, j, s, idx, n);
            return idx;
        }

        case modeShuffle:
        {
            if (n > maxShuffled)
                return i % n;
            uint8_t order[maxShuffled];
            shuffleOrder (seed, n, s, order);
            return order[i % n];
        }

        default:
            return i % n;
        }
    }

    NodePtr makeArp (NodePtr child, uint32_t mode, int32_t steps) { return std::make_shared<ArpNode> (std::move (child), mode, steps); }
} // namespace detail

} // namespace vessaro
