// Euclidean rhythms: k hits spread as evenly as possible over n steps.
#include "Nodes.h"

#include <algorithm>

namespace vessaro
{
namespace detail
{
    std::vector<bool> bjorklund (int32_t hits, int32_t steps)
    {
        if (steps <= 0)
            return {};
        const auto n = static_cast<size_t> (steps);
        if (hits >= steps)
            return std::vector<bool> (n, true);
        if (hits <= 0)
            return std::vector<bool> (n, false);

        // Pairing the strings off keeps every string of A alike, and every string of B:
        // one of each and their counts tell it all. A new A-string is the old one with the
        // old B-string behind it, so both live as ranges of one buffer, the B-string always
        // last; a step appends only the new B-string. The test comes first, so n - k = 1
        // simply joins the two lists.
        struct Pairing
        {
            size_t countA, countB, lengthA = 1, lengthB = 1, end = 2;

            // One pass of the pairing, or false when it is done; `fromA` tells whether
            // the B-strings left over are A-strings.
            bool step (bool& fromA) noexcept
            {
                if (countB <= 1)
                    return false;
                const auto m = std::min (countA, countB);
                fromA = countA > m;
                const auto nextB = fromA ? lengthA : lengthB;
                countB = fromA ? countA - m : countB - m;
                countA = m;
                lengthA += lengthB;
                if (countB > 0)
                {
                    lengthB = nextB;
                    end += nextB;
                }
                return true;
            }
        };

        const Pairing start{ static_cast<size_t> (hits), n - static_cast<size_t> (hits) };
        auto sizing = start;
        for (bool fromA = false; sizing.step (fromA);)
        {
        }

        // The result's own flags first, the strings' buffer behind them: one allocation.
        std::vector<bool> flags (n + sizing.end);
        auto pairing = start;
        size_t beginA = n;
        flags[beginA] = true;
        const auto copy = [&flags] (size_t from, size_t length, size_t to)
        {
            for (size_t i = 0; i < length; ++i)
                flags[to + i] = flags[from + i];
        };

        for (bool fromA = false;;)
        {
            const auto oldLengthA = pairing.lengthA;
            const auto oldEnd = pairing.end;
            if (! pairing.step (fromA))
                break;
            if (pairing.end != oldEnd)
                copy (fromA ? beginA : beginA + oldLengthA, pairing.lengthB, n + oldEnd);
        }

        const auto beginB = n + pairing.end - pairing.lengthB;
        size_t at = 0;
        for (size_t i = 0; i < pairing.countA; ++i, at += pairing.lengthA)
            copy (beginA, pairing.lengthA, at);
        for (size_t i = 0; i < pairing.countB; ++i, at += pairing.lengthB)
            copy (beginB, pairing.lengthB, at);

        flags.resize (n);
        return flags;
    }
} // namespace detail

namespace
{
    using detail::NodePtr;

    class EuclidNode final : public Node
    {
    public:
        EuclidNode (NodePtr c, int32_t hits, int32_t stepCount, int32_t rotation)
            : child (std::move (c)), cachedPeriod (child->period())
        {
            const auto pattern = detail::bjorklund (hits, stepCount);
            const auto n = static_cast<int64_t> (pattern.size());
            steps.resize (pattern.size());

            // A rotation moves the pattern earlier; the sum wraps as a 32-bit
            // integer and the floor modulo brings it back into range.
            for (int64_t i = 0; i < n; ++i)
            {
                const auto sum = static_cast<int32_t> (static_cast<uint32_t> (i) + static_cast<uint32_t> (rotation));
                steps[static_cast<size_t> (i)] = pattern[static_cast<size_t> (detail::floorDiv (sum, n).remainder)];
            }
        }

        void query (const Span& span, int64_t cycle, uint32_t seed, EventBuffer& out) const override
        {
            if (! out.charge())
                return;

            const auto n = steps.size();
            if (n == 0)
                return;

            const auto b = span.begin;
            const auto w = (span.end - b) / static_cast<double> (n);

            // One query per hit step, all with this cycle: a random child decides
            // anew on each, its span begin being different.
            for (size_t i = 0; i < n && ! out.exhausted(); ++i)
            {
                if (! steps[i])
                    continue;
                const auto stepBegin = static_cast<double> (i) * w + b;
                child->query ({ stepBegin, stepBegin + w }, cycle, seed, out);
            }
        }

        int64_t period() const override { return cachedPeriod; }

        NodePtr child;
        std::vector<bool> steps;
        int64_t cachedPeriod;
    };
} // namespace

namespace detail
{
    NodePtr makeEuclid (NodePtr child, int32_t hits, int32_t steps, int32_t rotation)
    {
        return std::make_shared<EuclidNode> (std::move (child), hits, steps, rotation);
    }
} // namespace detail

} // namespace vessaro
