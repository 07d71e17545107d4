// Euclidean rhythms: k hits spread as evenly as possible over n steps.
#include "Nodes.h"

namespace vessaro
{
namespace detail
{
    std::vector<bool> bjorklund (int32_t hits, int32_t steps)
    {
        if (steps <= 0)
            return {};
        if (hits >= steps)
            return std::vector<bool> (static_cast<size_t> (steps), true);
        if (hits <= 0)
            return std::vector<bool> (static_cast<size_t> (steps), false);

        using Strings = std::vector<std::vector<bool>>;
        Strings a (static_cast<size_t> (hits), std::vector<bool>{ true });
        Strings b (static_cast<size_t> (steps - hits), std::vector<bool>{ false });

        // Pair the strings off until at most one remainder is left; the test
        // comes first, so n - k = 1 simply joins the two lists.
        while (b.size() > 1)
        {
            const auto m = std::min (a.size(), b.size());
            Strings paired;
            paired.reserve (m);
            for (size_t i = 0; i < m; ++i)
            {
                auto s = a[i];
                s.insert (s.end(), b[i].begin(), b[i].end());
                paired.push_back (std::move (s));
            }

            Strings rest;
            if (a.size() > m)
                rest.assign (a.begin() + static_cast<std::ptrdiff_t> (m), a.end());
            else if (b.size() > m)
                rest.assign (b.begin() + static_cast<std::ptrdiff_t> (m), b.end());

            a = std::move (paired);
            b = std::move (rest);
        }

        std::vector<bool> result;
        result.reserve (static_cast<size_t> (steps));
        for (const auto* list : { &a, &b })
            for (const auto& s : *list)
                result.insert (result.end(), s.begin(), s.end());
        return result;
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
