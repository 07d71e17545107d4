// The style of a reference text, measured once, and the test that a mutated
// text still keeps it: same words and calls, comparable density, no lost
// downbeats or longer silences, and for notes the same register and contour.
#include "LineScan.h"
#include "MutatorInternal.h"

#include <algorithm>

namespace vessaro
{
namespace
{
    using detail::SourceNode;

    // Each profile measure looks at the first eight cycles only; the result of cycleActivity has
    // exactly this many entries.
    constexpr int64_t cyclesMeasured = 8;
    constexpr size_t bufferCapacity = 1024;
    constexpr int notANote = -100000;

    // Degrees may be any int: differences are taken in 64 bits, where they cannot overflow.
    int sign (int64_t v) noexcept { return (v > 0) - (v < 0); }

    // Runs perCycle once for each cycle from 0 to cycles-1. One buffer is built with
    // bufferCapacity and cleared before each query, so perCycle sees only that cycle's events.
    template <typename PerCycle>
    void forEachCycle (const CycleSource& pattern, int64_t cycles, PerCycle&& perCycle)
    {
        EventBuffer buffer (bufferCapacity);
        for (int64_t c = 0; c < cycles; ++c)
        {
            buffer.clear();
            pattern.query (c, buffer);
            perCycle (c, buffer);
        }
    }
} // namespace

namespace detail
{
    // Comment characters become spaces but newlines stay. Offsets and line breaks therefore match
    // the input, while the tree is built without comment text.
    std::string blankComments (std::string_view text)
    {
        std::string copy (text);
        for (const auto& range : scanLines (text).comments)
            for (auto i = range.begin; i < range.end; ++i)
                if (copy[i] != '\n')
                    copy[i] = ' ';
        return copy;
    }

    // Hit words in written order, with duplicates, from the comment-free text.
    std::vector<std::string> hitWordsOfText (std::string_view text)
    {
        std::vector<std::string> words;
        collectHitWords (buildSourceTree (blankComments (text)), words);
        return words;
    }

    // Empty when the context has no degreeOf. Otherwise there is one degree per note word, in tree
    // order, so contourSimilarity can compare the sequences step by step.
    std::vector<int> noteDegrees (std::string_view text, const MutationContext& context)
    {
        std::vector<int> degrees;
        if (! context.degreeOf)
            return degrees;

        auto tree = buildSourceTree (blankComments (text));
        std::vector<SourceNode*> notes;
        collectNoteWords (tree, context, notes);
        for (const auto* note : notes)
            degrees.push_back (context.degreeOf (note->text));
        return degrees;
    }

    // True if any group at any depth separates several layers with '|'; it recurses into every
    // layer of every node.
    bool usesChoiceLayers (const std::vector<SourceNode>& list) noexcept
    {
        return std::any_of (list.begin(), list.end(), [] (const SourceNode& node)
                            {
                                if (node.kind == SourceNode::group && node.separator == '|' && node.layers.size() > 1)
                                    return true;
                                return std::any_of (node.layers.begin(), node.layers.end(), [] (const auto& layer)
                                                    { return usesChoiceLayers (layer); }); });
    }

    std::array<bool, 8> cycleActivity (const CycleSource& pattern)
    {
        std::array<bool, 8> active{};
        forEachCycle (pattern, cyclesMeasured, [&] (int64_t c, const EventBuffer& events)
                      { active[static_cast<size_t> (c)] = events.count > 0; });
        return active;
    }

    // Counts cycles, not events: the break stops at the first onset within 1e-9 of the cycle
    // start, so the result is at most eight.
    int downbeatCount (const CycleSource& pattern)
    {
        int count = 0;
        forEachCycle (pattern, cyclesMeasured, [&] (int64_t, const EventBuffer& events)
                      {
                          for (size_t i = 0; i < events.count; ++i)
                              if (events.slots[i].start < 1e-9)
                              {
                                  ++count;
                                  break;
                              } });
        return count;
    }

    // Longest time between successive onsets, including the wrap from the last onset of a cycle to
    // the first of the next. Example: onsets 0, 0.25 and 0.5 give a wrap gap of 0 + 1 - 0.5 = 0.5,
    // which is the largest. Empty cycles are skipped.
    double largestGap (const CycleSource& pattern)
    {
        double largest = 0.0;
        std::vector<double> starts;
        forEachCycle (pattern, cyclesMeasured, [&] (int64_t, const EventBuffer& events)
                      {
                          if (events.count == 0)
                              return;
                          starts.clear();
                          for (size_t i = 0; i < events.count; ++i)
                              starts.push_back (events.slots[i].start);
                          std::sort (starts.begin(), starts.end());

                          // Across the cycle boundary, from the last onset to the next cycle's first.
                          double gap = starts.front() + 1.0 - starts.back();
                          for (size_t i = 1; i < starts.size(); ++i)
                              gap = std::max (gap, starts[i] - starts[i - 1]);
                          largest = std::max (largest, gap); });
        return largest;
    }

    // Measures at most the pattern's period, up to eight cycles. The division is whole-number, so
    // 7 events over 2 cycles give 3.
    int averageEventsPerCycle (const Pattern& pattern)
    {
        const auto cycles = std::min<int64_t> (pattern.period(), cyclesMeasured);
        if (cycles < 1)
            return 0;
        int64_t total = 0;
        forEachCycle (pattern, cycles, [&] (int64_t, const EventBuffer& events)
                      { total += static_cast<int64_t> (events.count); });
        return static_cast<int> (total / cycles);
    }

    // Both melodies are resampled to m evenly spread points. Each resampled step is compared by
    // direction, and the share of matches maps to -1..1. Example: 5 degrees against 3 gives steps
    // = 2, a uses indices 0,2,4 and b uses 0,1,2. Two matches give 1, one gives 0, none gives -1.
    // Fewer than three notes on either side counts as full agreement.
    double contourSimilarity (const std::vector<int>& a, const std::vector<int>& b)
    {
        if (a.size() < 3 || b.size() < 3)
            return 1.0;

        const auto m = std::min (a.size(), b.size());
        const auto steps = m - 1;
        size_t matches = 0;
        const auto stepOf = [steps] (const std::vector<int>& v, size_t i)
        {
            const auto last = v.size() - 1;
            return int64_t{ v[last * (i + 1) / steps] } - v[last * i / steps];
        };
        for (size_t i = 0; i < steps; ++i)
            if (sign (stepOf (a, i)) == sign (stepOf (b, i)))
                ++matches;

        return 2.0 * static_cast<double> (matches) / static_cast<double> (steps) - 1.0;
    }

    ReferenceProfile makeReferenceProfile (const MutationContext& context)
    {
        ReferenceProfile profile;
        if (context.reference.empty())
            return profile;

        // From here on fitsReference applies its checks. An empty reference leaves the profile
        // disabled, and every candidate fits.
        profile.enabled = true;
        const auto refMain = splitDefinitions (context.reference).main;
        const auto tree = buildSourceTree (refMain);

        // Downbeat and gap checks are applied later only when the reference has no '|' choice.
        profile.noChoices = ! usesChoiceLayers (tree);

        for (auto& word : hitWordsOfText (refMain))
        {
            // Words for which degreeOf returns anything but notANote are notes, so they are kept
            // out of the required words; the rest are stored once each.
            if (context.degreeOf && context.degreeOf (word) != notANote)
                continue;
            if (std::find (profile.words.begin(), profile.words.end(), word) == profile.words.end())
                profile.words.push_back (std::move (word));
        }

        const auto compiled = compile (refMain, wordLanes());
        // If the reference does not compile, density, gap, downbeat and activity keep their
        // default values.
        if (compiled.ok)
        {
            profile.averageEvents = averageEventsPerCycle (compiled.pattern);
            // At least half a cycle of silence is always tolerated, even for a dense reference.
            profile.maxGap = std::max (0.5, largestGap (compiled.pattern));
            profile.downbeats = downbeatCount (compiled.pattern);
            profile.activeCycles = cycleActivity (compiled.pattern);
        }

        collectCallTexts (tree, profile.callTexts);

        profile.degrees = noteDegrees (refMain, context);
        if (! profile.degrees.empty())
        {
            const auto [lo, hi] = std::minmax_element (profile.degrees.begin(), profile.degrees.end());
            profile.minDegree = *lo;
            profile.maxDegree = *hi;
            // The margin is the reference's own range clamped to 3..7. Example: degrees from 60 to
            // 62 give range 2, so the margin is 3 and candidates may span 57..65. Subtraction is
            // done in 64 bits.
            profile.degreeMargin = static_cast<int32_t> (std::clamp<int64_t> (int64_t{ profile.maxDegree } - profile.minDegree, 3, 7));
        }
        return profile;
    }

    // Checks run in this order, and the first failure rejects: every required word, every call
    // text, density, activity, downbeats and gap, register, then contour.
    bool fitsReference (const ReferenceProfile& profile, const std::string& text, const Pattern& pattern, const MutationContext& context)
    {
        if (! profile.enabled)
            return true;

        const auto words = hitWordsOfText (text);
        for (const auto& w : profile.words)
            if (std::find (words.begin(), words.end(), w) == words.end())
                return false;

        if (! profile.callTexts.empty())
        {
            std::vector<std::string> calls;
            collectCallTexts (buildSourceTree (text), calls);
            for (const auto& call : profile.callTexts)
                if (std::find (calls.begin(), calls.end(), call) == calls.end())
                    return false;
        }

        // A candidate must stay within a factor of two of the reference density. Example: a
        // reference of 6 accepts 3 to 12 events per cycle. A zero profile value skips the test.
        if (profile.averageEvents > 0)
        {
            const auto e = averageEventsPerCycle (pattern);
            if (2 * e < profile.averageEvents || e > 2 * profile.averageEvents)
                return false;
        }

        const auto active = cycleActivity (pattern);
        // A cycle that was busy in the reference must stay busy; a cycle that was silent may gain
        // events.
        for (size_t c = 0; c < active.size(); ++c)
            if (profile.activeCycles[c] && ! active[c])
                return false;

        if (profile.noChoices)
            if (downbeatCount (pattern) < profile.downbeats || largestGap (pattern) > profile.maxGap + 1e-9)
                return false;

        if (profile.degrees.empty())
            return true;

        const auto candidate = noteDegrees (text, context);
        for (const auto d : candidate)
            if (d < int64_t{ profile.minDegree } - profile.degreeMargin || d > int64_t{ profile.maxDegree } + profile.degreeMargin)
                return false;

        // With 5 steps, at least 3 matching directions are needed: 2*3/5 - 1 = 0.2.
        return contourSimilarity (profile.degrees, candidate) >= 0.2;
    }
} // namespace detail
} // namespace vessaro
