// The mutation of a text: attempts of one or two random edits, each printed and
// kept only when it is short, shallow, not much busier, audible and plays
// something else; and the entry that mutates a text with definitions or
// comments one part at a time, so the rest survives untouched.
#include "MutatorInternal.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <unordered_set>

namespace vessaro
{
namespace
{
    using detail::SourceNode;
    using detail::XorShift64;
    using NodeList = std::vector<SourceNode>;

    constexpr int attempts = 48;
    constexpr size_t longestText = 96;
    constexpr int deepestNesting = 2;
    constexpr int complexityBound = 16;
    constexpr int busiestAverage = 24;
    constexpr int64_t cyclesExamined = 8;
    constexpr size_t bufferCapacity = 1024;
    constexpr const char* fallbackText = "x ~ x x";
    // Every attempt reads, tidies and prints the whole text, so the time of a call grows
    // with its length; no pattern anyone writes comes near this.
    constexpr size_t longestInput = 16384;

    // The cycles of one pattern, each rendered at most once however many tests look at
    // it. The buffers (64 KB a cycle) are the caller's scratch, kept across patterns and
    // calls: made afresh for every call, the allocator handed them back to the system at
    // its end and every call paid for mapping them in again.
    class RenderedCycles
    {
    public:
        explicit RenderedCycles (std::vector<EventBuffer>& keptBuffers) noexcept : buffers (keptBuffers) {}

        void reset (const Pattern& p) noexcept
        {
            pattern = &p;
            rendered = 0;
        }

        int64_t period() const { return pattern->period(); }

        // c below cyclesExamined.
        const EventBuffer& cycle (int64_t c)
        {
            while (rendered <= c)
            {
                if (buffers.size() <= static_cast<size_t> (rendered))
                    buffers.emplace_back (bufferCapacity);
                auto& buffer = buffers[static_cast<size_t> (rendered)];
                buffer.clear();
                pattern->query (rendered, buffer);
                ++rendered;
            }
            return buffers[static_cast<size_t> (c)];
        }

        // Events per cycle over min(period, 8) cycles, the fraction dropped.
        int averageEvents()
        {
            const auto n = std::min (period(), cyclesExamined);
            if (n < 1)
                return 0;
            int64_t total = 0;
            for (int64_t c = 0; c < n; ++c)
                total += static_cast<int64_t> (cycle (c).count);
            return static_cast<int> (total / n);
        }

        bool soundsInPeriod()
        {
            const auto n = std::min (period(), cyclesExamined);
            for (int64_t c = 0; c < n; ++c)
                if (cycle (c).count > 0)
                    return true;
            return false;
        }

    private:
        const Pattern* pattern = nullptr;
        std::vector<EventBuffer>& buffers;
        int64_t rendered = 0;
    };

    bool sameOutput (RenderedCycles& a, RenderedCycles& b, int64_t cycles)
    {
        for (int64_t c = 0; c < cycles; ++c)
            if (! eventsEqual (a.cycle (c), b.cycle (c)))
                return false;
        return true;
    }

    bool hasSite (const NodeList& list) noexcept
    {
        return std::any_of (list.begin(), list.end(), [] (const SourceNode& node)
                            { return node.kind != SourceNode::call
                                     || std::any_of (node.layers.begin(), node.layers.end(), [] (const NodeList& layer)
                                                     { return hasSite (layer); }); });
    }

    int64_t complexityOf (const NodeList& list, int64_t depth) noexcept
    {
        int64_t sum = 0;
        for (const auto& node : list)
        {
            if (node.kind == SourceNode::word && (node.text == "~" || node.text == "_"))
                continue;
            sum += depth + (node.suffix.empty() ? 1 : 2);
            for (const auto& layer : node.layers)
                sum += complexityOf (layer, depth + 1);
            // Far beyond any bound that matters; saturate rather than overflow.
            sum = std::min<int64_t> (sum, std::numeric_limits<int>::max());
        }
        return sum;
    }

    bool isKind (int kind) noexcept { return kind >= surpriseMe && kind <= harmonise; }
} // namespace

namespace detail
{
    // What a scratch keeps between calls: memory only, as every call clears or assigns
    // what it reads before reading it.
    struct MutationBuffers
    {
        std::vector<EventBuffer> inputCycles, candidateCycles;
        // Assigned afresh for each attempt, so a long text's tree is not allocated and
        // mapped again every time.
        std::vector<SourceNode> tree;

        static MutationBuffers& of (MutationScratch& scratch) noexcept { return *scratch.buffers; }
    };

    int sourceComplexity (const std::vector<SourceNode>& list, int depth)
    {
        return static_cast<int> (complexityOf (list, depth));
    }

    int maxDepth (const std::vector<SourceNode>& list, int depth)
    {
        int deepest = depth;
        for (const auto& node : list)
            for (const auto& layer : node.layers)
                deepest = std::max (deepest, maxDepth (layer, depth + 1));
        return deepest;
    }

    std::string mutateText (std::string_view text, uint32_t seed, int kind, const MutationContext& context, MutationScratch& scratch)
    {
        const std::string unchanged (text);
        if (! isKind (kind))
            return unchanged;

        auto random = XorShift64::seededForText (seed);

        const auto input = compile (text, wordLanes());
        if (! input.ok)
            return unchanged;
        if (input.pattern.isEmpty())
            return fallbackText;

        // Every attempt starts from this tree; reading the text again would give the same.
        const auto inputTree = buildSourceTree (text);
        const auto inputComplexity = sourceComplexity (inputTree, 0);
        const auto profile = makeReferenceProfile (context);

        bool hasNotes = false;
        if (context.degreeOf)
        {
            auto tree = inputTree;
            std::vector<SourceNode*> notes;
            collectNoteWords (tree, context, notes);
            hasNotes = ! notes.empty();
        }
        if (kind >= transpose && ! hasNotes)
            return unchanged;

        std::vector<std::string> hitWords;
        collectHitWords (inputTree, hitWords);
        if (! hasSite (inputTree))
            return fallbackText;

        // No attempt can print a text short enough when the top level holds more steps
        // than that: edits replace, insert and move steps but remove none, tidying works
        // inside steps, and the printed steps stand a space apart.
        if (inputTree.size() > longestText + 1)
            return unchanged;

        auto& kept = MutationBuffers::of (scratch);
        RenderedCycles inputCycles (kept.inputCycles);
        inputCycles.reset (input.pattern);
        std::optional<int> inputAverage;
        RenderedCycles candidateCycles (kept.candidateCycles);
        std::vector<MutationSite> sites;
        // Attempts often print the same text again; its verdict cannot change, so a text
        // that failed is not compiled and rendered twice.
        std::unordered_set<std::string> rejected;

        // The tests that compile and render the printed text, in their order.
        const auto passesRenderedTests = [&] (const std::string& printed)
        {
            const auto candidate = compile (printed, wordLanes());
            if (! candidate.ok)
                return false;
            candidateCycles.reset (candidate.pattern);
            if (! candidateCycles.soundsInPeriod())
                return false;

            const auto average = candidateCycles.averageEvents();
            if (average > busiestAverage)
            {
                if (! inputAverage)
                    inputAverage = inputCycles.averageEvents();
                if (average >= *inputAverage)
                    return false;
            }

            if (! fitsReference (profile, printed, candidate.pattern, context))
                return false;

            const auto compared = std::min (cyclesExamined, std::max ({ int64_t (1), input.pattern.period(), candidate.pattern.period() }));
            if (sameOutput (inputCycles, candidateCycles, compared))
                return false;
            return true;
        };

        auto& tree = kept.tree;
        for (int attempt = 0; attempt < attempts; ++attempt)
        {
            tree = inputTree;

            const int edits = kind == surpriseMe && random.next() % 3 == 0 ? 2 : 1;
            bool changed = false;
            for (int e = 0; e < edits; ++e)
            {
                int k = kind;
                if (kind == surpriseMe && hasNotes && random.coin())
                    k = static_cast<int> (random.next() & 7) | 8;

                if (k >= transpose)
                {
                    changed = applyMelodicOp (tree, k, random, context) || changed;
                    continue;
                }

                // The second edit sees what the first one made.
                sites.clear();
                collectSites (tree, sites, 0);
                if (sites.empty())
                    break;
                const auto complexity = sourceComplexity (tree, 0);
                const auto site = sites[static_cast<size_t> (random.below (sites.size()))];
                const auto op = chooseMutationOp (random, complexity, k);
                changed = applyRhythmicOp (static_cast<int> (op), site, random, hitWords) || changed;
            }
            if (! changed)
                continue;

            tidySourceTree (tree);
            auto printed = printSourceTree (tree);

            // The cheap tests of the text first, then the ones that compile and render.
            if (printed == text || printed.size() > longestText)
                continue;
            if (maxDepth (tree, 0) > deepestNesting)
                continue;
            const auto complexity = sourceComplexity (tree, 0);
            if (complexity > complexityBound && complexity >= inputComplexity)
                continue;

            if (rejected.count (printed) != 0)
                continue;
            if (! passesRenderedTests (printed))
            {
                rejected.insert (std::move (printed));
                continue;
            }
            return printed;
        }
        return unchanged;
    }
} // namespace detail

MutationScratch::MutationScratch() : buffers (std::make_unique<detail::MutationBuffers>()) {}

MutationScratch::~MutationScratch() = default;

std::string mutate (std::string_view text, uint32_t seed, int kind, const MutationContext& context)
{
    MutationScratch scratch;
    return mutate (text, seed, kind, context, scratch);
}

std::string mutate (std::string_view text, uint32_t seed, int kind, const MutationContext& context, MutationScratch& scratch)
{
    using namespace detail;

    const std::string unchanged (text);
    if (! isKind (kind) || text.size() > longestInput)
        return unchanged;

    const auto split = splitDefinitions (text);
    if (split.header.empty())
        return mutateText (text, seed, kind, context, scratch);

    // The slices are mutated alone; a whole that never compiled must not come back changed.
    const auto& options = wordLanes();
    if (! compile (text, options).ok)
        return unchanged;

    const auto slices = collectDefinitions (text, context.frozenNames);
    if (slices.empty())
        return unchanged;

    std::vector<DefinitionSlice> refSlices;
    if (! context.reference.empty())
        refSlices = collectDefinitions (context.reference, context.frozenNames);

    const auto n = slices.size();
    auto chooser = XorShift64::seededForSliceChoice (seed);
    const auto start = static_cast<size_t> (chooser.next() % n);

    // Equal bodies with equal references come back equal: each is tried once.
    std::set<std::pair<std::string, std::string>> triedUnchanged;

    for (size_t i = 0; i < n; ++i)
    {
        const auto& slice = slices[(start + i) % n];

        MutationContext sliceContext;
        sliceContext.degreeOf = context.degreeOf;
        sliceContext.moveByDegrees = context.moveByDegrees;
        sliceContext.frozenNames = context.frozenNames;
        const auto ref = std::find_if (refSlices.begin(), refSlices.end(), [&] (const DefinitionSlice& r)
                                       { return r.isMain == slice.isMain && (slice.isMain || r.name == slice.name); });
        if (ref != refSlices.end())
            sliceContext.reference = ref->body;

        auto tried = std::make_pair (slice.body, sliceContext.reference);
        if (triedUnchanged.count (tried) != 0)
            continue;
        const auto result = mutateText (slice.body, seed, kind, sliceContext, scratch);
        if (result == slice.body)
        {
            triedUnchanged.insert (std::move (tried));
            continue;
        }

        std::string whole;
        if (slice.isMain)
        {
            whole = split.header + result;
        }
        else
        {
            whole = unchanged;
            whole.replace (slice.begin, slice.end - slice.begin, result);
        }

        // A body that compiles alone can still break the whole, say by naming its own
        // definition; such a change counts as none.
        if (compile (whole, options).ok)
            return whole;
    }
    return unchanged;
}
} // namespace vessaro
