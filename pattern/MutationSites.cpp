// Where in a source tree an edit may happen, which edit a kind of mutation
// chooses, and the small tools the edits share.
#include "MutatorInternal.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace vessaro
{
namespace
{
    using detail::MutationOp;
    using detail::SourceNode;
    using NodeList = std::vector<SourceNode>;

    // Rows 8 to 15 have empty initializers and so hold only zeros: for those kinds every op weighs
    // 0, the total drawn against is 0, and chooseMutationOp falls through to its last return.
    constexpr int kindRows = 16;
    constexpr auto opCount = detail::mutationOpCount;

    // One row per kind, one column per op in MutationOp's order. The melodic
    // kinds never choose a rhythmic edit.
    constexpr int opWeights[kindRows][opCount] = {
        { 3, 2, 2, 4, 2, 2, 2, 2, 1, 3, 2, 3, 3, 3, 2, 2, 1 }, // surpriseMe
        { 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 4, 0, 0, 0, 0, 0, 0 }, // push
        { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 2, 0, 0, 0 }, // fill
        { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0 }, // ghost
        { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 8, 0, 0, 0 }, // roll
        { 0, 0, 0, 0, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 8, 0, 0 }, // space
        { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 8, 0 }, // answer
        { 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4 }, // shuffle
        {},
        {},
        {},
        {},
        {},
        {},
        {},
        {}
    };

    // The edits that add material, and those that take it away.
    constexpr bool simplicityScaled[opCount] = { false, true, true, false, false, false, true, false, true, true, true, true, true, true, false, true, false };
    // Ops flagged in simplicityScaled are multiplied by scaledOpWeights' adding factor, and ops
    // flagged here by its thinning factor. With these tables only dropModifier, unwrap and thin
    // are scaled by thinning, and no op carries both flags.
    constexpr bool densityScaled[opCount] = { false, false, false, false, true, false, false, true, false, false, false, false, false, false, true, false, false };

    // Visits in pre-order: a node, then each of its layers in order, recursing once per level of
    // nesting.
    template <typename Visit>
    void forEachNode (const NodeList& list, Visit&& visit)
    {
        for (const auto& node : list)
        {
            visit (node);
            for (const auto& layer : node.layers)
                forEachNode (layer, visit);
        }
    }
} // namespace

namespace detail
{
    // A kind outside 0 to 15, or an op cast from an out-of-range int, gives 0 rather than reading
    // past the table.
    int mutationOpWeight (int kind, MutationOp op) noexcept
    {
        const auto column = static_cast<int> (op);
        if (kind < 0 || kind >= kindRows || column < 0 || column >= opCount)
            return 0;
        return opWeights[kind][column];
    }

    // Only surpriseMe depends on complexity: busy is complexity/16 clamped to 0..1, adding falls
    // from 2 to 0 and thinning rises from 0.5 to 3. For complexity 8, busy is 0.5, adding 1.0 and
    // thinning 1.75, so thin's weight of 2 becomes 3.5. Every other kind keeps adding-flagged
    // weights as they are and halves thinning-flagged ones: in the space row, thin's 8 becomes 4,
    // and dropModifier and unwrap become 1 each.
    std::array<double, mutationOpCount> scaledOpWeights (int complexity, int kind) noexcept
    {
        const double busy = kind == surpriseMe ? std::clamp (complexity * 0.0625, 0.0, 1.0) : 0.0;
        const double adding = kind == surpriseMe ? 2.0 * (1.0 - busy) : 1.0;
        const double thinning = 2.5 * busy + 0.5;

        std::array<double, mutationOpCount> weights{};
        for (int op = 0; op < opCount; ++op)
        {
            double w = mutationOpWeight (kind, static_cast<MutationOp> (op));
            if (simplicityScaled[op])
                w *= adding;
            if (densityScaled[op])
                w *= thinning;
            weights[static_cast<size_t> (op)] = w;
        }
        return weights;
    }

    // next() yields 32 bits, so r lies in [0, total). Subtracting weights in op order returns the
    // first op whose running sum passes r; a zero weight never makes r negative, so it cannot be
    // chosen. For push the total is 10: r below 6 gives delay, 6 up to 10 gives anticipate. The
    // final return is reached when total is 0 or when rounding leaves r at or above the sum.
    MutationOp chooseMutationOp (XorShift64& random, int complexity, int kind) noexcept
    {
        const auto weights = scaledOpWeights (complexity, kind);
        double total = 0.0;
        for (const auto w : weights)
            total += w;

        // The draw is made even when one op holds all the weight, or none does.
        auto r = static_cast<double> (random.next()) * (1.0 / 4294967296.0) * total;
        for (int op = 0; op < opCount; ++op)
        {
            r -= weights[static_cast<size_t> (op)];
            if (r < 0.0)
                return static_cast<MutationOp> (op);
        }
        return MutationOp::changeModifier;
    }

    // Every non-call node becomes a site, in pre-order, with the list that holds it and its index.
    // Call nodes are skipped as sites, but their layers are still walked. depth grows by one per
    // layer entered, starting from the caller's value. Sites hold raw pointers into the vectors,
    // so any insertion, erase or reallocation in the tree leaves them dangling.
    void collectSites (std::vector<SourceNode>& list, std::vector<MutationSite>& out, int32_t depth)
    {
        for (size_t i = 0; i < list.size(); ++i)
        {
            if (list[i].kind != SourceNode::call)
                out.push_back ({ &list, i, depth });
            for (auto& layer : list[i].layers)
                collectSites (layer, out, depth + 1);
        }
    }

    // Duplicates are kept, so a word written often is drawn more often by pickHitWord's uniform
    // fallback.
    void collectHitWords (const std::vector<SourceNode>& list, std::vector<std::string>& out)
    {
        forEachNode (list, [&] (const SourceNode& node)
                     {
                         if (isHitWord (node))
                             out.push_back (node.text); });
    }

    // Without a degreeOf function nothing is collected. A hit word counts as a note unless
    // degreeOf returns -100000 for it. The pointers go into the tree and stay valid only while its
    // vectors are unchanged.
    void collectNoteWords (std::vector<SourceNode>& list, const MutationContext& context, std::vector<SourceNode*>& out)
    {
        if (! context.degreeOf)
            return;
        for (auto& node : list)
        {
            if (isHitWord (node) && context.degreeOf (node.text) != -100000)
                out.push_back (&node);
            for (auto& layer : node.layers)
                collectNoteWords (layer, context, out);
        }
    }

    // Each call text is kept once, in order of first appearance; the linear find makes this
    // quadratic in the number of distinct calls.
    void collectCallTexts (const std::vector<SourceNode>& list, std::vector<std::string>& out)
    {
        forEachNode (list, [&] (const SourceNode& node)
                     {
                         if (node.kind == SourceNode::call && std::find (out.begin(), out.end(), node.text) == out.end())
                             out.push_back (node.text); });
    }

    // Searches backward from index (clamped to the last element) down to 0, then forward from
    // index, so together the passes cover the whole list. For the list ~ x ~ sn and index 2, the
    // backward pass finds x at 1. The generator is drawn from only when the list holds no hit
    // word, so whether a draw happens depends on the list.
    std::string pickHitWord (const std::vector<SourceNode>& list, size_t index, const std::vector<std::string>& hitWords, XorShift64& random)
    {
        if (! list.empty())
        {
            // i starts one past the clamped index and the test decrements it, so the body sees
            // that index down to 0 without an unsigned wrap.
            for (auto i = std::min (index, list.size() - 1) + 1; i-- > 0;)
                if (isHitWord (list[i]))
                    return list[i].text;
            for (auto i = index; i < list.size(); ++i)
                if (isHitWord (list[i]))
                    return list[i].text;
        }
        if (! hitWords.empty())
            return hitWords[random.below (hitWords.size())];
        return "x";
    }

    // Only the first marker counts. Its digit run is read, with a missing run counting as 1. One
    // random bit then moves the value by +1 or -1, and the result is clamped to low..high before
    // it replaces the run. For '*3' with low 1 and high 16 the suffix becomes '*2' or '*4'; a bare
    // '!' with low 1 becomes '!1' or '!2'. Returns false without a draw when the marker is absent.
    bool nudgeNumber (std::string& suffix, char marker, int low, int high, XorShift64& random)
    {
        const auto at = suffix.find (marker);
        if (at == std::string::npos)
            return false;

        const auto runBegin = at + 1;
        auto runEnd = runBegin;
        // Read saturating: a run too long for an int only has to clamp to the high bound.
        constexpr int64_t ceiling = int64_t (1) << 40;
        int64_t value = 0;
        while (runEnd < suffix.size() && suffix[runEnd] >= '0' && suffix[runEnd] <= '9')
        {
            // 2^40 keeps value * 10 far from int64 overflow and still lies above any int bound, so
            // the clamp below lands on high.
            value = std::min (ceiling, value * 10 + (suffix[runEnd] - '0'));
            ++runEnd;
        }
        if (runEnd == runBegin)
            value = 1;

        value += (random.next() & 1) != 0 ? 1 : -1;
        value = std::clamp<int64_t> (value, low, high);

        suffix.replace (runBegin, runEnd - runBegin, std::to_string (value));
        return true;
    }
} // namespace detail
} // namespace vessaro
