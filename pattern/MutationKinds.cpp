// The mutation kinds, the mutator's parse options and the division of a text
// into the slices a mutation may rewrite one at a time.
#include "LineScan.h"
#include "MutatorInternal.h"

#include <algorithm>
#include <iterator>

namespace vessaro
{
namespace
{
    // These names are indexed by kind value and follow the order of MutationKind, from Surprise me
    // at 0 to Harmonise at 15.
    constexpr const char* kindNames[] = {
        "Surprise me", "Push", "Fill", "Ghost", "Roll", "Space", "Answer", "Shuffle",
        "Transpose", "Invert", "Retrograde", "Turn", "Sequence", "Smooth", "Ornament", "Harmonise"
    };

    constexpr int kindCount = static_cast<int> (std::size (kindNames));

    // This is 32-bit FNV-1a, using its standard offset basis and prime, over the bytes of the
    // word.
    uint32_t fnv1a (std::string_view word) noexcept
    {
        uint32_t hash = 0x811c9dc5u;
        for (const char c : word)
        {
            hash ^= static_cast<unsigned char> (c);
            hash *= 16777619u;
        }
        return hash;
    }

    bool isBodyBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
} // namespace

const char* mutationName (int kind) noexcept
{
    return kind >= 0 && kind < kindCount ? kindNames[kind] : "";
}

// Any value of 8 or above counts as melodic, including values beyond 15, for which mutationName
// returns "".
bool isMelodicMutation (int kind) noexcept
{
    return kind >= 8;
}

namespace detail
{
    const ParseOptions& wordLanes()
    {
        // The options are built once, on first use. Every word is given a single lane taken from
        // the low 16 bits of its hash, so equal words always land in the same lane.
        static const ParseOptions options = []
        {
            ParseOptions o;
            o.lanes = [] (std::string_view word)
            { return std::vector<int>{ static_cast<int> (fnv1a (word) & 0xFFFFu) }; };
            return o;
        }();
        return options;
    }

    SplitText splitDefinitions (std::string_view text)
    {
        SplitText split;
        const auto scan = scanLines (text);

        // With no comments or definitions the header stays empty, and mutate takes that empty
        // header as the sign to mutate the whole text at once.
        if (scan.comments.empty() && scan.definitions.empty())
        {
            split.main = std::string (text);
            return split;
        }

        // Both lists are in line order, so one cursor into each is enough.
        size_t nextComment = 0;
        size_t nextDefinition = 0;
        size_t lineBegin = 0;

        for (;;)
        {
            const auto newline = text.find ('\n', lineBegin);
            const auto lineEnd = newline == std::string_view::npos ? text.size() : newline;
            const auto line = text.substr (lineBegin, lineEnd - lineBegin);

            bool isHeader = false;
            // Every range that starts before this line ends is consumed here, but only a range
            // that starts on this line makes it a header line.
            while (nextComment < scan.comments.size() && scan.comments[nextComment].begin < lineEnd)
            {
                isHeader = isHeader || scan.comments[nextComment].begin >= lineBegin;
                ++nextComment;
            }
            while (nextDefinition < scan.definitions.size() && scan.definitions[nextDefinition].nameOffset < lineEnd)
            {
                isHeader = isHeader || scan.definitions[nextDefinition].nameOffset >= lineBegin;
                ++nextDefinition;
            }

            // Header lines are kept whole, each followed by a newline. Every other non-empty line
            // is joined into main with single spaces; lines L1 (a definition), L2 and L3 give a
            // header of "L1\n" and a main of "L2 L3".
            if (isHeader)
            {
                split.header.append (line);
                split.header.push_back ('\n');
            }
            else if (! line.empty())
            {
                if (! split.main.empty())
                    split.main.push_back (' ');
                split.main.append (line);
            }

            if (newline == std::string_view::npos)
                break;
            lineBegin = newline + 1;
        }

        return split;
    }

    std::vector<DefinitionSlice> collectDefinitions (std::string_view text, const std::vector<std::string>& frozenNames)
    {
        std::vector<DefinitionSlice> slices;

        for (const auto& d : scanLines (text).definitions)
        {
            if (std::find (frozenNames.begin(), frozenNames.end(), d.name) != frozenNames.end())
                continue;

            // Leading blanks are skipped so that the slice's begin is its first non-blank
            // character; a body that is entirely blank gives no slice at all.
            auto begin = d.bodyBegin;
            while (begin < d.bodyEnd && isBodyBlank (text[begin]))
                ++begin;
            if (begin >= d.bodyEnd)
                continue;

            // begin and bodyEnd are offsets into the given text, and mutate uses them to replace
            // exactly this body within the whole.
            slices.push_back ({ std::string (text.substr (begin, d.bodyEnd - begin)), d.name, begin, d.bodyEnd, false });
        }

        auto split = splitDefinitions (text);
        // The main part is added last with zero offsets, because mutate rebuilds the whole text as
        // the header followed by the mutated main.
        if (! split.main.empty())
            slices.push_back ({ std::move (split.main), {}, 0, 0, true });

        return slices;
    }
} // namespace detail
} // namespace vessaro
