// The verb table and the helpers that make misspellings easier to mend.
#include "Verbs.h"

#include <algorithm>

namespace vessaro::detail
{

// Holds the same fourteen verbs in the same order as the arity table in verbArity; the two lists
// are separate and have to be kept in step.
const std::vector<std::string>& knownVerbs()
{
    static const std::vector<std::string> verbs{
        "rev", "off", "every", "transpose", "invert", "iter", "ply",
        "chunk", "palindrome", "channel", "cc", "ramp", "swing", "accel"
    };
    return verbs;
}

int32_t verbArity (std::string_view word) noexcept
{
    struct Entry
    {
        std::string_view verb;
        int32_t arity;
    };
    static constexpr Entry table[] = {
        { "rev", 1 }, { "off", 3 }, { "every", 3 }, { "transpose", 2 }, { "invert", 1 }, { "iter", 2 }, { "ply", 2 }, { "chunk", 3 }, { "palindrome", 1 }, { "channel", 2 }, { "cc", 2 }, { "ramp", 3 }, { "swing", 2 }, { "accel", 2 }
    };

    // A linear, case-sensitive scan; a word that is not in the table, including the empty one,
    // gets 0.
    for (const auto& e : table)
        if (e.verb == word)
            return e.arity;
    return 0;
}

namespace
{
    // Single-byte insertions, deletions and substitutions, each costing 1.
    size_t editDistance (std::string_view a, std::string_view b)
    {
        // One row of the edit-distance table: after the outer loop's pass i, row[j] is the
        // distance between the first i bytes of a and the first j bytes of b, and diagonal carries
        // the previous pass's row[j - 1]. For example, "evry" against "every" gives 1.
        std::vector<size_t> row (b.size() + 1);
        for (size_t j = 0; j <= b.size(); ++j)
            row[j] = j;

        for (size_t i = 1; i <= a.size(); ++i)
        {
            auto diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= b.size(); ++j)
            {
                const auto above = row[j];
                const auto substitution = diagonal + (a[i - 1] == b[j - 1] ? 0 : 1);
                row[j] = std::min ({ above + 1, row[j - 1] + 1, substitution });
                diagonal = above;
            }
        }
        return row[b.size()];
    }
} // namespace

std::string suggestVerb (std::string_view word, const std::vector<std::string>& verbs)
{
    if (word.empty())
        return {};

    // A verb with something glued to it ("every2", "offbeat").
    const std::string* prefix = nullptr;
    // The longest verb of at least two bytes that is a proper prefix of the word wins, and the
    // first one listed wins among equal lengths. For example, "every2" gives "every" and "offbeat"
    // gives "off".
    for (const auto& v : verbs)
        if (v.size() >= 2 && v.size() < word.size() && word.substr (0, v.size()) == v
            && (prefix == nullptr || v.size() > prefix->size()))
            prefix = &v;
    if (prefix != nullptr)
        return *prefix;

    // Only distances 0 to 2 are accepted. The strict comparison keeps the earliest verb in the
    // list on ties.
    size_t bestDistance = 3;
    const std::string* best = nullptr;

    for (const auto& v : verbs)
    {
        const auto longer = std::max (v.size(), word.size());
        const auto shorter = std::min (v.size(), word.size());
        // A length gap of more than 2 already forces a distance of at least 3, so the table is not
        // built.
        if (longer - shorter > 2)
            continue;

        const auto d = editDistance (word, v);
        // Requiring d below the shorter length rejects near-total rewrites: "xy" against "cc" has
        // distance 2, which is not below 2.
        if (d < shorter && d < bestDistance)
        {
            best = &v;
            bestDistance = d;
        }
    }

    return best != nullptr ? *best : std::string();
}

std::string suggestVerb (std::string_view word) { return suggestVerb (word, knownVerbs()); }

std::string verbListText()
{
    const auto& verbs = knownVerbs();
    std::string text;

    // One verb gives just that verb, two give "a and b", and an empty list gives the empty text.
    for (size_t i = 0; i < verbs.size(); ++i)
    {
        if (i > 0)
            text += i + 1 == verbs.size() ? " and " : ", ";
        text += verbs[i];
    }
    return text;
}

} // namespace vessaro::detail
