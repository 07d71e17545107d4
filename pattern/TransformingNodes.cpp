// Nodes that take the events of a child and change them: chance, mirroring,
// shifting, chunks, plies, swing, acceleration, levels and lengths, tags and lanes.
// Each changes only what its own child appended during the same query.
#include "Nodes.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vessaro
{
namespace
{
    using detail::NodePtr;

    // Margin for comparing times with span edges and lengths, so rounding does not move an event
    // across a boundary.
    constexpr double tolerance = 1e-9;

    // The common shape of a node that rewrites its child's events one by one.
    template <typename Derived>
    class EventRewriter : public Node
    {
    public:
        // The derived type is passed in as a template argument. query lets the child append
        // events, then calls Derived::rewrite on only the slots the child filled. The child's
        // period is read once and cached, and a derived constructor may change cachedPeriod.
        explicit EventRewriter (NodePtr c) : child (std::move (c)), cachedPeriod (child->period()) {}

        void query (const Span& span, int64_t cycle, uint32_t seed, EventBuffer& out) const override
        {
            // When the buffer's budget is spent, nothing is queried and nothing is appended.
            if (! out.charge())
                return;

            // Slots before from belong to other nodes and are never touched by this rewrite.
            const auto from = out.count;
            // Derived::reworkWeight finds a derived type's own constant first, so AccelNode's 6
            // replaces the default 1 here.
            out.openRework (from, Derived::reworkWeight);
            child->query (span, cycle, seed, out);
            // Rewriting pays per event, so long chains of rewriters stay bounded.
            out.settleRework (from, Derived::reworkWeight);
            // Resolved at compile time, so a derived type needs a rewrite with this signature but
            // no virtual override.
            static_cast<const Derived&> (*this).rewrite (span, cycle, from, out);
        }

        int64_t period() const override { return cachedPeriod; }

        // Units of work an event costs; a node whose rework is dearer says so.
        static constexpr size_t reworkWeight = 1;

        NodePtr child;
        int64_t cachedPeriod;
    };

    class ProbNode final : public Node
    {
    public:
        ProbNode (NodePtr c, double p) : child (std::move (c)), probability (p), cachedPeriod (child->period()) {}

        void query (const Span& span, int64_t cycle, uint32_t seed, EventBuffer& out) const override
        {
            // Charges the cost of a random visit whether or not the step is then kept.
            if (! out.charge (detail::randomVisitUnits))
                return;

            // The whole step is kept or dropped at once; another span begin draws anew.
            if (probability > hash01 (seed, cycle, span.begin))
                child->query (span, cycle, seed, out);
        }

        // Randomness never counts toward a period.
        int64_t period() const override { return cachedPeriod; }

        NodePtr child;
        double probability;
        int64_t cachedPeriod;
    };

    class RevNode final : public EventRewriter<RevNode>
    {
    public:
        explicit RevNode (NodePtr c) : EventRewriter (std::move (c)) {}

        // Mirrors each event inside the span, keeping its length: in span 0 to 1, an event at 0.25
        // of length 0.25 moves to 1 - 0.5 = 0.5.
        void rewrite (const Span& span, int64_t, size_t from, EventBuffer& out) const noexcept
        {
            for (size_t i = from; i < out.count; ++i)
            {
                auto& e = out.slots[i];
                e.start = (span.begin + span.end) - (e.start + e.length);
            }
        }
    };

    class ShiftNode final : public EventRewriter<ShiftNode>
    {
    public:
        ShiftNode (NodePtr c, double a) : EventRewriter (std::move (c)), amount (a) {}

        void rewrite (const Span& span, int64_t, size_t from, EventBuffer& out) const noexcept
        {
            const auto b = span.begin;
            const auto e = span.end;
            const auto len = e - b;
            // A zero-length span would make the wrap loops below subtract and add nothing forever.
            if (len <= tolerance)
                return;

            // The shift is a fraction of the span. With span 0 to 1 and amount 0.25, an event at
            // 0.9 of length 0.25 wraps to 0.15, while one at 0.5 of length 0.5 moves to 0.75 and
            // is cut to 0.25.
            const auto sh = len * amount;

            // Wraps within the same cycle; what would reach past the end is cut there.
            for (size_t i = from; i < out.count; ++i)
            {
                auto& ev = out.slots[i];
                auto s = sh + ev.start;
                while (s >= e - tolerance)
                    s -= len;
                // Negative amounts are brought back up into the span by this loop.
                while (s < b - tolerance)
                    s += len;
                ev.start = s;
                ev.length = std::min (e - s, ev.length);
            }
        }

        double amount;
    };

    class IterNode final : public EventRewriter<IterNode>
    {
    public:
        // n is at least 1 and is folded into the period, because the offset repeats every n
        // cycles.
        IterNode (NodePtr c, int32_t count) : EventRewriter (std::move (c)), n (std::max<int32_t> (1, count))
        {
            cachedPeriod = detail::combinePeriods (cachedPeriod, n);
        }

        void rewrite (const Span& span, int64_t cycle, size_t from, EventBuffer& out) const noexcept
        {
            const auto b = span.begin;
            const auto e = span.end;
            const auto len = e - b;
            if (len <= tolerance)
                return;

            // The cycle's place in a run of n sets how far events rotate: with n 4 and cycle 6, m
            // is 2, so in span 0 to 1 the offset is 0.5 and an event at 0.75 moves to 0.25.
            const auto m = detail::floorDiv (cycle, n).remainder;
            const auto off = static_cast<double> (m) * len / static_cast<double> (n);
            // At m = 0 the events stay where they are.
            if (off <= tolerance)
                return;

            for (size_t i = from; i < out.count; ++i)
            {
                auto& ev = out.slots[i];
                auto s = off + ev.start;
                if (s >= e - tolerance)
                    s -= len;
                ev.start = s;
                // An event that would run past the span's end is cut at it.
                ev.length = std::min (e - s, ev.length);
            }
        }

        int32_t n;
    };

    class ChunkNode final : public Node
    {
    public:
        // Both children's periods and n are folded together, since which chunk is transformed
        // repeats every n cycles.
        ChunkNode (NodePtr p, NodePtr t, int32_t count)
            : plain (std::move (p)), transformed (std::move (t)), n (std::max<int32_t> (1, count))
        {
            const auto both = detail::combinePeriods (plain->period(), transformed->period());
            cachedPeriod = detail::combinePeriods (both, n);
        }

        void query (const Span& span, int64_t cycle, uint32_t seed, EventBuffer& out) const override
        {
            if (! out.charge())
                return;

            const auto b = span.begin;
            const auto len = span.end - b;
            if (len <= tolerance)
                return;

            // The chunk for this cycle: with n 4 and cycle 5 in span 0 to 1, m is 1 and the chunk
            // runs from 0.25 to 0.5.
            const auto m = static_cast<double> (detail::floorDiv (cycle, n).remainder);
            const auto cs = m * len / static_cast<double> (n) + b;
            const auto ce = (m + 1.0) * len / static_cast<double> (n) + b;

            const auto from = out.count;
            out.openRework (from, 1);
            plain->query (span, cycle, seed, out);
            // Both children fill the buffer one after the other: plain events end at mid and
            // transformed ones at end.
            const auto mid = out.count;
            transformed->query (span, cycle, seed, out);
            const auto end = out.count;
            out.settleRework (from, 1);

            // Only starts are tested: a kept event may reach past the chunk's edge.
            const auto inChunk = [&] (const Event& ev)
            { return ev.start >= cs - tolerance && ev.start < ce - tolerance; };

            auto kept = from;
            for (auto i = from; i < end; ++i)
                if (inChunk (out.slots[i]) == (i >= mid))
                    out.slots[kept++] = out.slots[i];

            out.count = kept;
        }

        int64_t period() const override { return cachedPeriod; }

        NodePtr plain;
        NodePtr transformed;
        int32_t n;
        int64_t cachedPeriod;
    };

    class PlyNode final : public EventRewriter<PlyNode>
    {
    public:
        // n is at least 1; the period is the child's, since splitting does not depend on the
        // cycle.
        PlyNode (NodePtr c, int32_t count) : EventRewriter (std::move (c)), n (std::max<int32_t> (1, count)) {}

        void rewrite (const Span&, int64_t, size_t from, EventBuffer& out) const noexcept
        {
            if (n <= 1)
                return;

            // Copies go after all of the child's events; only the child's are split.
            const auto childEnd = out.count;
            bool room = true;
            for (auto i = from; i < childEnd; ++i)
            {
                // Each event splits into n equal pieces: with n 3, an event at 0 of length 0.75
                // becomes pieces at 0, 0.25 and 0.5, each 0.25 long, and the first stays in its
                // own slot.
                const auto sub = out.slots[i].length / static_cast<double> (n);
                // Events too short to split are left whole.
                if (sub <= tolerance)
                    continue;

                // Once one copy finds no room, none will: the rest only shorten.
                for (int32_t j = 1; j < n && room; ++j)
                {
                    auto copy = out.slots[i];
                    copy.start = static_cast<double> (j) * sub + copy.start;
                    copy.length = sub;
                    // append reports whether the buffer took the copy; once it refuses, the
                    // remaining originals are still shortened but gain no copies.
                    room = out.append (copy);
                }

                out.slots[i].length = sub;
            }
        }

        int32_t n;
    };

    class SwingNode final : public EventRewriter<SwingNode>
    {
    public:
        SwingNode (NodePtr c, double a) : EventRewriter (std::move (c)), amount (a) {}

        void rewrite (const Span& span, int64_t, size_t from, EventBuffer& out) const noexcept
        {
            // Needs an amount and at least two events from the child, since the grid comes from
            // their lengths.
            if (amount <= tolerance || out.count - from < 2)
                return;

            const auto b = span.begin;
            const auto e = span.end;

            // The grid is the shortest event, never longer than the span.
            auto grid = e - b;
            for (auto i = from; i < out.count; ++i)
            {
                const auto length = out.slots[i].length;
                if (length > tolerance && length < grid)
                    grid = length;
            }

            // Lengths at or under the tolerance were ignored above, so only an empty or reversed
            // span leaves the grid this small.
            if (grid <= tolerance)
                return;

            for (auto i = from; i < out.count; ++i)
            {
                auto& ev = out.slots[i];
                // An event on an odd multiple of the grid is pushed later by half a grid times the
                // amount. With four events of 0.25 in span 0 to 1 and amount 0.5, those at 0.25
                // and 0.75 move to 0.3125 and 0.8125.
                const auto x = (ev.start - b) / grid;
                const auto k = std::round (x);
                // Half an odd whole number has a fraction (every double from 2^53 on is even).
                const auto half = std::fabs (k) * 0.5;
                const bool odd = half != std::floor (half);

                if (std::fabs (x - k) <= 1e-6 && odd)
                {
                    const auto s = (grid * 0.5) * amount + ev.start;
                    // A push that would reach the span's end is skipped, leaving the event in
                    // place.
                    if (s < e - tolerance)
                        ev.start = s;
                }
            }
        }

        double amount;
    };

    class AccelNode final : public EventRewriter<AccelNode>
    {
    public:
        AccelNode (NodePtr c, double f) : EventRewriter (std::move (c)), factor (f) {}

        // Two powers an event: as dear as several visits.
        static constexpr size_t reworkWeight = 6;

        void rewrite (const Span& span, int64_t, size_t from, EventBuffer& out) const noexcept
        {
            const auto b = span.begin;
            const auto len = span.end - b;
            // With factor 1 the warp's denominator g - 1 is zero, and nothing would bend anyway.
            if (len <= tolerance || std::fabs (factor - 1.0) < 1e-6)
                return;

            // Maps 0 to 0 and 1 to 1, bending time between them.
            const auto g = 1.0 / factor;
            // With factor 0.5, g is 2, and an event at the middle of the span moves to about 0.414
            // of it, since (2^0.5 - 1) / (2 - 1) is about 0.414.
            const auto warp = [g] (double u)
            { return (std::pow (g, u) - 1.0) / (g - 1.0); };
            const auto clamp01 = [] (double u)
            { return std::min (1.0, std::max (0.0, u)); };

            for (auto i = from; i < out.count; ++i)
            {
                auto& ev = out.slots[i];
                const auto u0 = (ev.start - b) / len;
                // The end is capped at the span's end before warping, so an event never stretches
                // past it.
                const auto u1 = std::min (1.0, ev.length / len + u0);
                const auto w0 = warp (clamp01 (u0));
                const auto w1 = warp (clamp01 (u1));
                ev.start = w0 * len + b;
                // The floor keeps a squeezed event from reaching zero length.
                ev.length = std::max ((w1 - w0) * len, tolerance);
            }
        }

        double factor;
    };

    class RampNode final : public EventRewriter<RampNode>
    {
    public:
        RampNode (NodePtr c, double f, double t) : EventRewriter (std::move (c)), from (f), to (t) {}

        void rewrite (const Span& span, int64_t, size_t first, EventBuffer& out) const noexcept
        {
            const auto b = span.begin;
            const auto len = span.end - b;

            for (auto i = first; i < out.count; ++i)
            {
                auto& ev = out.slots[i];
                // The negated test sends NaN and anything before the span's start to 0; on an
                // empty span every event takes the from level.
                auto t = len > tolerance ? (ev.start - b) / len : 0.0;
                if (! (t > 0.0))
                    t = 0.0;
                else if (t > 1.0)
                    t = 1.0;
                // The level runs linearly with start time: from 0.2 to 1.0, an event halfway
                // through gets 0.6. It is marked absolute, so an outer shape does not scale it.
                ev.level = t * (to - from) + from;
                ev.levelIsAbsolute = true;
            }
        }

        double from;
        double to;
    };

    class ShapeNode final : public EventRewriter<ShapeNode>
    {
    public:
        ShapeNode (NodePtr c, double lm, double la, double lenMul, bool f)
            : EventRewriter (std::move (c)), levelMul (lm), levelAbs (la), lengthMul (lenMul), flag (f)
        {
        }

        void rewrite (const Span&, int64_t, size_t from, EventBuffer& out) const noexcept
        {
            for (auto i = from; i < out.count; ++i)
            {
                auto& ev = out.slots[i];

                // An absolute level set further in (a shape or a ramp) is kept.
                if (levelAbs >= 0.0)
                {
                    // A non-negative levelAbs overwrites any level, absolute or not; a negative
                    // one means the level is only scaled.
                    ev.levelIsAbsolute = true;
                    ev.level = levelAbs;
                }
                else if (! ev.levelIsAbsolute)
                {
                    ev.level = ev.level * levelMul;
                }

                // Length factors multiply, so nested shapes compound: 0.5 inside 0.5 gives 0.25.
                ev.lengthFactor = ev.lengthFactor * lengthMul;

                // The flag is only ever set, never cleared.
                if (flag)
                    ev.flag = true;
            }
        }

        double levelMul;
        double levelAbs;
        double lengthMul;
        bool flag;
    };

    // Applied after the inner nodes, so the outermost tag decides.
    class CcNode final : public EventRewriter<CcNode>
    {
    public:
        CcNode (NodePtr c, int32_t cc) : EventRewriter (std::move (c)), controller (cc) {}

        void rewrite (const Span&, int64_t, size_t from, EventBuffer& out) const noexcept
        {
            for (auto i = from; i < out.count; ++i)
                out.slots[i].controller = controller;
        }

        int32_t controller;
    };

    class ChannelNode final : public EventRewriter<ChannelNode>
    {
    public:
        ChannelNode (NodePtr c, int32_t ch) : EventRewriter (std::move (c)), channel (ch) {}

        // As with CcNode, the outermost channel wins because the inner nodes have already run.
        void rewrite (const Span&, int64_t, size_t from, EventBuffer& out) const noexcept
        {
            for (auto i = from; i < out.count; ++i)
                out.slots[i].channel = channel;
        }

        int32_t channel;
    };

    class LaneNode final : public EventRewriter<LaneNode>
    {
    public:
        // The scale callbacks' answer for a lane that is not a note of the scale.
        static constexpr int32_t notInScale = -100000;

        // Keeps its own copies of both scale callbacks.
        LaneNode (NodePtr c, int32_t inv, int32_t off, const ParseOptions& options)
            : EventRewriter (std::move (c)), invert (inv), offset (off), toDegree (options.toDegree), fromDegree (options.fromDegree)
        {
        }

        void rewrite (const Span&, int64_t, size_t from, EventBuffer& out) const
        {
            // Without both callbacks lanes cannot be mapped, so events are left as they are.
            if (! toDegree || ! fromDegree)
                return;

            const auto degreeOf = [this] (const Event& ev)
            { return static_cast<int32_t> (toDegree (static_cast<int32_t> (ev.lane))); };
            const auto laneOf = [this] (int64_t degree)
            { return static_cast<uint32_t> (fromDegree (static_cast<int32_t> (degree))); };

            // Without inversion, each in-scale lane moves by offset scale degrees; the sum is
            // taken in 64 bits before being narrowed back.
            if (invert == 0)
            {
                for (auto i = from; i < out.count; ++i)
                {
                    auto& ev = out.slots[i];
                    const auto d = degreeOf (ev);
                    // Lanes outside the scale keep their value.
                    if (d != notInScale)
                        ev.lane = laneOf (int64_t{ d } + offset);
                }
                return;
            }

            // Inversion mirrors degrees between the lowest and highest in-scale degree of this
            // query's events, and offset is not used here. Degrees 2, 4 and 7 become 7, 5 and 2.
            bool any = false;
            int32_t lowest = 0;
            int32_t highest = 0;
            for (auto i = from; i < out.count; ++i)
            {
                const auto d = degreeOf (out.slots[i]);
                if (d == notInScale)
                    continue;
                lowest = any ? std::min (lowest, d) : d;
                highest = any ? std::max (highest, d) : d;
                any = true;
            }

            // No in-scale events means nothing to mirror.
            if (! any)
                return;

            for (auto i = from; i < out.count; ++i)
            {
                auto& ev = out.slots[i];
                const auto d = degreeOf (ev);
                if (d != notInScale)
                    ev.lane = laneOf (int64_t{ highest } - d + lowest);
            }
        }

        int32_t invert;
        int32_t offset;
        std::function<int (int)> toDegree;
        std::function<int (int)> fromDegree;
    };
} // namespace

namespace detail
{
    // Each factory wraps its node in a shared pointer returned as NodePtr.
    NodePtr makeProb (NodePtr child, double probability) { return std::make_shared<ProbNode> (std::move (child), probability); }
    NodePtr makeRev (NodePtr child) { return std::make_shared<RevNode> (std::move (child)); }
    NodePtr makeShift (NodePtr child, double amount) { return std::make_shared<ShiftNode> (std::move (child), amount); }
    NodePtr makeIter (NodePtr child, int32_t n) { return std::make_shared<IterNode> (std::move (child), n); }
    NodePtr makeChunk (NodePtr plain, NodePtr transformed, int32_t n) { return std::make_shared<ChunkNode> (std::move (plain), std::move (transformed), n); }
    NodePtr makePly (NodePtr child, int32_t n) { return std::make_shared<PlyNode> (std::move (child), n); }
    NodePtr makeSwing (NodePtr child, double amount) { return std::make_shared<SwingNode> (std::move (child), amount); }
    NodePtr makeAccel (NodePtr child, double factor) { return std::make_shared<AccelNode> (std::move (child), factor); }
    NodePtr makeRamp (NodePtr child, double from, double to) { return std::make_shared<RampNode> (std::move (child), from, to); }
    NodePtr makeShape (NodePtr child, double levelMul, double levelAbs, double lengthMul, bool flag)
    {
        return std::make_shared<ShapeNode> (std::move (child), levelMul, levelAbs, lengthMul, flag);
    }
    NodePtr makeCc (NodePtr child, int32_t controller) { return std::make_shared<CcNode> (std::move (child), controller); }
    NodePtr makeChannel (NodePtr child, int32_t channel) { return std::make_shared<ChannelNode> (std::move (child), channel); }
    NodePtr makeLane (NodePtr child, int32_t invert, int32_t offset, const ParseOptions& options)
    {
        return std::make_shared<LaneNode> (std::move (child), invert, offset, options);
    }
} // namespace detail

} // namespace vessaro
