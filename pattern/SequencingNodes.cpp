// Nodes that place material in time: words, rests, sequences, layers,
// alternation, choice, and speeding up or slowing down.
#include "Nodes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace vessaro
{
namespace detail
{
    // Least common multiple capped at 64. Example: 4 and 6 have gcd 2, giving (4/2)*6 = 12. A gcd
    // of 0 happens only when both are 0, and then acc is returned.
    int64_t combinePeriods (int64_t acc, int64_t p) noexcept
    {
        const auto g = std::gcd (acc, p);
        if (g == 0)
            return acc;
        return std::min<int64_t> (64, (acc / g) * p);
    }

    // Floored division with a remainder in [0, n) for n > 0. Example: cycle -1, n 3 first gives q
    // 0 and r -1, corrected to q -1 and r 2. Callers pass n of at least 1.
    FloorDiv floorDiv (int64_t cycle, int64_t n) noexcept
    {
        auto q = cycle / n;
        auto r = cycle % n;
        if (r < 0)
        {
            --q;
            r += n;
        }
        return { q, r };
    }

    // Works only on events from index from onward. Events starting before span.begin, with 1e-9
    // slack, are dropped. Ends past span.end are trimmed, and events left with no length,
    // including those starting at or after span.end, are dropped. Survivors are packed down in
    // order.
    void clipToSpan (EventBuffer& out, size_t from, const Span& span) noexcept
    {
        if (from >= out.count)
        {
            out.count = from;
            return;
        }

        size_t kept = from;

        for (size_t i = from; i < out.count; ++i)
        {
            // In place: a copy changed on the stack and stored back stalls the store forwarding.
            const auto& e = out.slots[i];

            if (e.start < span.begin - 1e-9)
                continue;

            const auto clipped = std::min (span.end, e.start + e.length) - e.start;

            if (clipped <= 1e-9)
                continue;

            if (kept != i)
                out.slots[kept] = e;
            out.slots[kept++].length = clipped;
        }

        out.count = kept;
    }
} // namespace detail

namespace
{
    using detail::NodePtr;
    using detail::SeqItem;

    // Emits one event per lane covering the whole span it is given, with the same value on each.
    // An empty lane list becomes lane 0.
    class HitNode final : public Node
    {
    public:
        HitNode (std::vector<int32_t> l, int32_t v) : lanes (std::move (l)), value (v)
        {
            if (lanes.empty())
                lanes.push_back (0);
        }

        void query (const Span& span, int64_t, uint32_t, EventBuffer& out) const override
        {
            // Charged before anything else, so a spent budget stops even leaves.
            if (! out.charge())
                return;

            const auto len = span.end - span.begin;
            if (len <= 1e-9)
                return;

            for (auto lane : lanes)
            {
                Event e;
                e.start = span.begin;
                e.length = len;
                e.lane = static_cast<uint32_t> (lane);
                e.value = value;
                out.append (e);
            }
        }

        int64_t period() const override { return 1; }

        std::vector<int32_t> lanes;
        int32_t value;
    };

    class RestNode final : public Node
    {
    public:
        // Draws nothing, but still charges the budget like any other visit.
        void query (const Span&, int64_t, uint32_t, EventBuffer& out) const override { out.charge(); }
        int64_t period() const override { return 1; }
    };

    int64_t combinedPeriod (const std::vector<NodePtr>& children) noexcept
    {
        int64_t acc = 1;
        for (const auto& c : children)
            acc = detail::combinePeriods (acc, c->period());
        return acc;
    }

    class SeqNode final : public Node
    {
    public:
        using Item = SeqItem;

        // A step with count r adds its weight r times. A zero count adds no weight and leaves the
        // period alone.
        explicit SeqNode (std::vector<Item> i) : items (std::move (i))
        {
            for (const auto& item : items)
            {
                // Summed step by step, as the steps written out would be.
                for (uint32_t r = 0; r < item.count; ++r)
                    totalWeight += item.weight;
                if (item.count > 0)
                    cachedPeriod = detail::combinePeriods (cachedPeriod, item.node->period());
            }
        }

        // Splits the span in proportion to weight. Example: weight 1 then weight 2 over [0, 1)
        // give [0, 1/3) and [1/3, 1). Every child gets the same cycle.
        void query (const Span& span, int64_t cycle, uint32_t seed, EventBuffer& out) const override
        {
            if (! out.charge())
                return;

            if (items.empty() || totalWeight <= 0.0)
                return;

            const auto b = span.begin;
            const auto len = span.end - b;
            double acc = 0.0;

            for (const auto& item : items)
            {
                for (uint32_t r = 0; r < item.count; ++r)
                {
                    // A spent budget ends the walk: a step repeated many times must not
                    // keep the query busy long after nothing more can be rendered.
                    if (out.exhausted())
                        return;

                    // Both ends in the same form, so adjacent sub-spans meet bit for bit.
                    const auto subBegin = (acc / totalWeight) * len + b;
                    acc += item.weight;
                    const auto subEnd = (acc / totalWeight) * len + b;
                    item.node->query ({ subBegin, subEnd }, cycle, seed, out);
                }
            }
        }

        int64_t period() const override { return cachedPeriod; }

        std::vector<Item> items;
        double totalWeight = 0.0;
        int64_t cachedPeriod = 1;
    };

    // Every child is played over the same span and cycle, and the period is the capped LCM of
    // theirs.
    class StackNode final : public Node
    {
    public:
        explicit StackNode (std::vector<NodePtr> c) : children (std::move (c)), cachedPeriod (combinedPeriod (children)) {}

        void query (const Span& span, int64_t cycle, uint32_t seed, EventBuffer& out) const override
        {
            if (! out.charge())
                return;

            for (const auto& child : children)
            {
                if (out.exhausted())
                    return;
                child->query (span, cycle, seed, out);
            }
        }

        int64_t period() const override { return cachedPeriod; }

        std::vector<NodePtr> children;
        int64_t cachedPeriod;
    };

    // Each child plays for one cycle in turn. The child sees the floored quotient, so it moves on
    // one cycle per full round. Example: 3 children at cycle 7 play child 1 as its cycle 2. The
    // period is count times the children's LCM, capped at 64.
    class AltNode final : public Node
    {
    public:
        explicit AltNode (std::vector<NodePtr> c) : children (std::move (c))
        {
            if (! children.empty())
                cachedPeriod = std::min<int64_t> (64, static_cast<int64_t> (children.size()) * combinedPeriod (children));
        }

        void query (const Span& span, int64_t cycle, uint32_t seed, EventBuffer& out) const override
        {
            if (! out.charge())
                return;

            if (children.empty())
                return;

            const auto d = detail::floorDiv (cycle, static_cast<int64_t> (children.size()));
            children[static_cast<size_t> (d.remainder)]->query (span, d.quotient, seed, out);
        }

        int64_t period() const override { return cachedPeriod; }

        std::vector<NodePtr> children;
        int64_t cachedPeriod = 1;
    };

    class ChoiceNode final : public Node
    {
    public:
        explicit ChoiceNode (std::vector<NodePtr> c) : children (std::move (c)) {}

        void query (const Span& span, int64_t cycle, uint32_t seed, EventBuffer& out) const override
        {
            if (! out.charge (detail::randomVisitUnits))
                return;

            if (children.empty())
                return;

            const auto n = static_cast<uint64_t> (children.size());
            // The pick depends only on the seed, the cycle and the span start, so the same query
            // always chooses the same child.
            const auto r = hash01 (seed ^ 0xc0ffeeu, cycle, span.begin);
            // Clamps the index to n - 1 in case r * n rounds up to n.
            const auto index = std::min (static_cast<uint64_t> (r * static_cast<double> (n)), n - 1);
            children[static_cast<size_t> (index)]->query (span, cycle, seed, out);
        }

        // Randomness never counts toward a period.
        int64_t period() const override { return 1; }

        std::vector<NodePtr> children;
    };

    // ceil(factor - 1e-9), clamped into [lo, hi] before any conversion so that no
    // factor the notation can spell reaches an undefined conversion.
    int64_t copiesFor (double factor, int64_t lo, int64_t hi) noexcept
    {
        const auto k = std::ceil (factor - 1e-9);
        if (! (k >= static_cast<double> (lo)))
            return lo;
        if (k >= static_cast<double> (hi))
            return hi;
        return static_cast<int64_t> (k);
    }

    class FastNode final : public Node
    {
    public:
        // The period counts whole copies k. Example: a child period of 4 at factor 2 gives 4 /
        // gcd(4, 2) = 2.
        FastNode (NodePtr c, double f) : child (std::move (c)), factor (f)
        {
            const auto k = copiesFor (factor, 1, std::numeric_limits<int64_t>::max());
            const auto p = child->period();
            cachedPeriod = std::max<int64_t> (1, p / std::gcd (p, k));
        }

        void query (const Span& span, int64_t cycle, uint32_t seed, EventBuffer& out) const override
        {
            if (! out.charge())
                return;

            // A factor at or below about zero gives no copies and leaves an empty result, apart
            // from the rework bracket.
            const auto k = copiesFor (factor, 0, std::numeric_limits<int32_t>::max());
            const auto from = out.count;
            out.openRework (from, 1);

            if (k > 0)
            {
                const auto b = span.begin;
                // Each copy is span/factor long, and copy c plays child cycle cycle*k + c.
                // Example: factor 2.5 makes 3 copies of 0.4, the last running past the span end;
                // clipToSpan cuts it back.
                const auto sl = (span.end - b) / factor;

                for (int64_t c = 0; c < k && ! out.exhausted(); ++c)
                {
                    const auto copyBegin = static_cast<double> (c) * sl + b;
                    // Wrapping arithmetic: cycle numbers far from 0 must not overflow.
                    const auto childCycle = static_cast<int64_t> (static_cast<uint64_t> (cycle) * static_cast<uint64_t> (k)
                                                                  + static_cast<uint64_t> (c));
                    child->query ({ copyBegin, copyBegin + sl }, childCycle, seed, out);
                }
            }

            out.settleRework (from, 1);
            detail::clipToSpan (out, from, span);
        }

        int64_t period() const override { return cachedPeriod; }

        NodePtr child;
        double factor;
        int64_t cachedPeriod;
    };

    class SlowNode final : public Node
    {
    public:
        SlowNode (NodePtr c, int64_t slowBy)
            : child (std::move (c)), n (std::max<int64_t> (1, slowBy)),
              cachedPeriod (std::min<int64_t> (64, child->period() * std::min<int64_t> (n, 64)))
        {
        }

        // Stretches the child over n spans and shifts it so this cycle shows its remainder-th
        // slice. Example: n 2 at cycle 3 gives quotient 1 and remainder 1. The child plays [-1, 1)
        // at cycle 1, and clipping keeps [0, 1), its second half.
        void query (const Span& span, int64_t cycle, uint32_t seed, EventBuffer& out) const override
        {
            if (! out.charge())
                return;

            const auto d = detail::floorDiv (cycle, n);
            const auto len = span.end - span.begin;
            const auto childBegin = span.begin - static_cast<double> (d.remainder) * len;
            const auto from = out.count;
            out.openRework (from, 1);
            child->query ({ childBegin, static_cast<double> (n) * len + childBegin }, d.quotient, seed, out);
            out.settleRework (from, 1);
            detail::clipToSpan (out, from, span);
        }

        int64_t period() const override { return cachedPeriod; }

        NodePtr child;
        int64_t n;
        int64_t cachedPeriod;
    };
} // namespace

namespace detail
{
    // Each factory returns a new node in a shared_ptr. Periods are computed here, at construction.
    NodePtr makeHit (std::vector<int32_t> lanes, int32_t value) { return std::make_shared<HitNode> (std::move (lanes), value); }
    NodePtr makeRest() { return std::make_shared<RestNode>(); }
    NodePtr makeSeq (std::vector<SeqItem> items) { return std::make_shared<SeqNode> (std::move (items)); }
    NodePtr makeStack (std::vector<NodePtr> children) { return std::make_shared<StackNode> (std::move (children)); }
    NodePtr makeAlt (std::vector<NodePtr> children) { return std::make_shared<AltNode> (std::move (children)); }
    NodePtr makeChoice (std::vector<NodePtr> children) { return std::make_shared<ChoiceNode> (std::move (children)); }
    NodePtr makeFast (NodePtr child, double factor) { return std::make_shared<FastNode> (std::move (child), factor); }
    NodePtr makeSlow (NodePtr child, int64_t n) { return std::make_shared<SlowNode> (std::move (child), n); }
} // namespace detail

} // namespace vessaro
