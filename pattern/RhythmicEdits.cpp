// The rhythmic edits: small rewrites of the written pattern at one site. New
// material comes from short fragments of notation, given the word of the pattern
// they land in, so a pattern of "bd" and "sn" gets figures of "bd" and "sn".
#include "MutatorInternal.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace vessaro
{
namespace
{
    using detail::MutationOp;
    using detail::SourceNode;
    using detail::XorShift64;
    using NodeList = std::vector<SourceNode>;
    using Words = std::vector<std::string>;

    // In every fragment "x" marks a hit and "~" a rest; fragmentList hands each parsed node to
    // setHitWords with the site's word.
    constexpr std::array<std::string_view, 5> hitFragments = { "x x", "x ~", "x x x", "x ~ x", "x [x x]" };
    constexpr std::array<std::string_view, 2> restFragments = { "~ x", "~ ~ x" };
    // Suffixes added to a bare hit: a repeat, a chance or a Euclidean pattern.
    constexpr std::array<std::string_view, 6> modifierFragments = { "*2", "?", "?0.7", "(3,8)", "(5,8)", "(3,7)" };
    constexpr std::array<std::string_view, 9> euclidFragments = { "(3,8)", "(5,8)", "(2,5)", "(3,7)", "(4,7)", "(5,12)", "(7,16)", "(3,8,2)", "(5,8,3)" };
    constexpr std::array<std::string_view, 4> chanceFragments = { "?", "?0.3", "?0.7", "?0.85" };
    constexpr std::array<std::string_view, 6> fillFragments = { "[x x x x]", "[x x x]", "[~ x x]", "[x [x x]]", "[x ~ x x]", "[~ [x x x]]" };
    constexpr std::array<std::string_view, 4> ghostFragments = { "x?0.3", "x?0.5", "[~ x?0.4]", "[x?0.3 ~]" };
    // Each entry parses to a single node, so fragmentNode can take it whole.
    constexpr std::array<std::string_view, 5> rollFragments = { "x*2", "x*3", "x*4", "[x x x]", "[x x x x]" };
    constexpr std::string_view pairFragment = "[x x]";

    template <size_t N>
    std::string_view pick (const std::array<std::string_view, N>& table, XorShift64& random)
    {
        // The index comes from random.below(N), with N the table's size.
        return table[random.below (N)];
    }

    // Every fragment of the tables reads as at least one node.
    NodeList fragmentList (std::string_view fragment, const std::string& word)
    {
        auto list = detail::buildSourceTree (fragment);
        for (auto& node : list)
            detail::setHitWords (node, word);
        return list;
    }

    SourceNode fragmentNode (std::string_view fragment, const std::string& word)
    {
        // Keeps only the first node. Each fragment passed here is a single word or a single
        // bracketed group, so nothing is lost.
        return std::move (fragmentList (fragment, word).front());
    }

    SourceNode rest() { return detail::makeWordNode ("~"); }

    // A "_" word holds the previous step; ops that split or rebuild a word leave holds alone.
    bool isHold (const SourceNode& node) noexcept { return node.kind == SourceNode::word && node.text == "_"; }

    // A group of one section that keeps the given suffix.
    SourceNode makeGroup (NodeList layer, std::string suffix)
    {
        SourceNode group;
        group.kind = SourceNode::group;
        group.suffix = std::move (suffix);
        group.layers.push_back (std::move (layer));
        return group;
    }

    // What one op sees of its site.
    struct At
    {
        NodeList& list;
        size_t index;
        int depth;
        XorShift64& random;
        const Words& hitWords;

        SourceNode& node() const { return list[index]; }
        size_t n() const { return list.size(); }
        std::string hitWord (size_t i) const { return detail::pickHitWord (list, i, hitWords, random); }
    };

    // Named after the ops, so kept apart from the kinds of the same names.
    namespace ops
    {
        // A hit becomes "~" and a rest becomes a hit word; the suffix stays in both cases. Groups
        // and other nodes fail.
        bool toggleHit (const At& at)
        {
            auto& node = at.node();
            if (detail::isHitWord (node))
                node.text = "~";
            else if (detail::isRestWord (node))
                node.text = at.hitWord (at.index);
            else
                return false;
            return true;
        }

        bool subdivide (const At& at)
        {
            auto& node = at.node();
            // Only plain words at depth 0 or 1, and never holds. This keeps nesting from growing
            // without bound.
            if (node.kind != SourceNode::word || isHold (node) || at.depth > 1)
                return false;

            const bool hit = detail::isHitWord (node);
            // A hit keeps its own word in the new figure. A rest takes a hit word chosen for its
            // position and uses a rest-led fragment. Example: "~" may become "[~ sn]".
            const auto word = hit ? node.text : at.hitWord (at.index);
            const auto fragment = hit ? pick (hitFragments, at.random) : pick (restFragments, at.random);
            node = makeGroup (fragmentList (fragment, word), node.suffix);
            return true;
        }

        bool addModifier (const At& at)
        {
            auto& node = at.node();
            // A bare hit only, so modifiers never stack through this op.
            if (! detail::isHitWord (node) || ! node.suffix.empty())
                return false;
            node.suffix = pick (modifierFragments, at.random);
            return true;
        }

        bool changeModifier (const At& at)
        {
            auto& suffix = at.node().suffix;
            if (suffix.empty())
                return false;

            // Only the first kind found is changed, checked in the order '*', '@', '!', '(' and
            // '?'.
            if (suffix.find ('*') != std::string::npos)
                return detail::nudgeNumber (suffix, '*', 2, 4, at.random);
            if (suffix.find ('@') != std::string::npos)
                return detail::nudgeNumber (suffix, '@', 2, 4, at.random);
            if (suffix.find ('!') != std::string::npos)
                return detail::nudgeNumber (suffix, '!', 2, 3, at.random);

            if (const auto open = suffix.find ('('); open != std::string::npos)
            {
                const auto close = suffix.find (')', open);
                // An unclosed '(' is replaced through the end of the suffix. Example: "(3,8)?" may
                // become "(5,8)?", and the trailing '?' stays.
                const auto end = close == std::string::npos ? suffix.size() : close + 1;
                suffix.replace (open, end - open, pick (euclidFragments, at.random));
                return true;
            }

            if (const auto mark = suffix.find ('?'); mark != std::string::npos)
            {
                // The '?' and any digits and dots after it are replaced as one. Example: "?0.7"
                // may become "?0.3".
                auto end = mark + 1;
                while (end < suffix.size() && ((suffix[end] >= '0' && suffix[end] <= '9') || suffix[end] == '.'))
                    ++end;
                suffix.replace (mark, end - mark, pick (chanceFragments, at.random));
                return true;
            }
            return false;
        }

        // Cuts the last modifier that changes timing or chance; one of only '^', ':',
        // '%' or '.' stays, and the edit still counts.
        bool dropModifier (const At& at)
        {
            auto& suffix = at.node().suffix;
            if (suffix.empty())
                return false;
            // Everything from the last such mark to the end goes. Example: "*2?0.5" becomes "*2".
            if (const auto cut = suffix.find_last_of ("!(*/?@"); cut != std::string::npos)
                suffix.erase (cut);
            return true;
        }

        bool swapNext (const At& at)
        {
            if (at.n() < 2)
                return false;
            // The last step swaps with the first. Two equal plain words would swap to no change,
            // so they fail; equal groups are not compared.
            const auto j = (at.index + 1) % at.n();
            const auto& a = at.list[at.index];
            const auto& b = at.list[j];
            if (a.kind == SourceNode::word && b.kind == SourceNode::word && a.text == b.text && a.suffix == b.suffix)
                return false;
            std::swap (at.list[at.index], at.list[j]);
            return true;
        }

        bool alternate (const At& at)
        {
            auto& node = at.node();
            // Top level only. The site becomes an alternation of one layer, the original step and
            // a second choice.
            if (node.kind != SourceNode::word || isHold (node) || at.depth != 0)
                return false;

            SourceNode other;
            if (detail::isHitWord (node))
                other = fragmentNode (at.random.coin() ? pairFragment : std::string_view ("~"), node.text);
            else
                other = detail::makeWordNode (at.hitWord (at.index));

            SourceNode alternation;
            alternation.kind = SourceNode::alternation;
            alternation.layers.push_back ({ std::move (node), std::move (other) });
            node = std::move (alternation);
            return true;
        }

        // Removes one level of brackets around a single-section group or alternation. It keeps the
        // first non-word or hit-word entry, or else the first entry, and appends the outer suffix.
        // Example: "[~ bd]*2" becomes "bd*2", and "[bd? ~]!" becomes "bd?!".
        bool unwrap (const At& at)
        {
            auto& node = at.node();
            if ((node.kind != SourceNode::group && node.kind != SourceNode::alternation)
                || node.layers.size() != 1 || node.layers[0].empty())
                return false;

            const auto& layer = node.layers[0];
            const auto chosen = std::find_if (layer.begin(), layer.end(), [] (const SourceNode& n)
                                              { return n.kind != SourceNode::word || detail::isHitWord (n); });
            SourceNode replacement = chosen != layer.end() ? *chosen : layer.front();
            replacement.suffix += node.suffix;
            node = std::move (replacement);
            return true;
        }

        bool insertStep (const At& at)
        {
            // Top level only, and only while the list has fewer than eight steps. The new step
            // goes right after the site.
            if (at.depth != 0 || at.n() >= 8)
                return false;
            auto word = at.random.coin() ? at.hitWord (at.index) : std::string ("~");
            at.list.insert (at.list.begin() + static_cast<std::ptrdiff_t> (at.index + 1), detail::makeWordNode (std::move (word)));
            return true;
        }

        bool delay (const At& at)
        {
            auto& node = at.node();
            if (! detail::isHitWord (node) || at.depth > 1)
                return false;
            // The hit moves to the second half of its step. The inner word is rebuilt from its
            // text, so the old suffix ends up outside: "bd?" becomes "[~ bd]?".
            node = makeGroup ({ rest(), detail::makeWordNode (node.text) }, node.suffix);
            return true;
        }

        bool anticipate (const At& at)
        {
            // Needs a rest followed by a hit. The hit, with its suffix, moves into the second half
            // of the rest's step. Example: "~ sn" becomes "[~ sn] ~".
            if (! detail::isRestWord (at.node()) || at.index + 1 >= at.n() || ! detail::isHitWord (at.list[at.index + 1]) || at.depth > 1)
                return false;
            auto& next = at.list[at.index + 1];
            at.node() = makeGroup ({ rest(), next }, {});
            next = rest();
            return true;
        }

        bool fillEnd (const At& at)
        {
            // Ignores the site index and always rewrites the last top-level step, which must be a
            // word. A non-hit last step takes a hit word for that position.
            if (at.depth != 0 || at.list.back().kind != SourceNode::word)
                return false;
            auto& last = at.list.back();
            const auto word = detail::isHitWord (last) ? last.text : at.hitWord (at.n() - 1);
            last = fragmentNode (pick (fillFragments, at.random), word);
            return true;
        }

        bool ghost (const At& at)
        {
            if (! detail::isRestWord (at.node()))
                return false;
            const auto word = at.hitWord (at.index);
            // The mask picks one of exactly four entries, as ghostFragments holds four.
            at.node() = fragmentNode (ghostFragments[at.random.next() & 3], word);
            return true;
        }

        bool roll (const At& at)
        {
            auto& node = at.node();
            // Suffix-free hits only, so an existing modifier is never buried inside a roll.
            if (! detail::isHitWord (node) || ! node.suffix.empty())
                return false;
            node = fragmentNode (pick (rollFragments, at.random), node.text);
            return true;
        }

        // A lone hit, or one between rests, goes only one time in three.
        bool thin (const At& at)
        {
            if (! detail::isHitWord (at.node()))
                return false;
            // The list edges count as rests; there is no wrap, unlike swapNext. A hit next to any
            // non-rest step always becomes a rest.
            const bool leftBusy = at.index > 0 && ! detail::isRestWord (at.list[at.index - 1]);
            const bool rightBusy = at.index + 1 < at.n() && ! detail::isRestWord (at.list[at.index + 1]);
            if (! leftBusy && ! rightBusy && at.random.next() % 3 != 0)
                return false;
            at.node() = rest();
            return true;
        }

        // The second half repeats the first, then one step of it changes.
        bool answer (const At& at)
        {
            const auto n = at.n();
            if (at.depth != 0 || n < 2 || n % 2 != 0)
                return false;

            const auto half = n / 2;
            for (size_t i = 0; i < half; ++i)
                at.list[half + i] = at.list[i];

            const auto k = half + static_cast<size_t> (at.random.below (half));
            auto& t = at.list[k];
            if (detail::isHitWord (t))
            {
                t = at.random.coin() ? rest() : fragmentNode (pairFragment, t.text);
                return true;
            }
            if (detail::isRestWord (t))
            {
                t = detail::makeWordNode (at.hitWord (k));
                return true;
            }
            return false;
        }

        bool rotate (const At& at)
        {
            if (at.depth != 0 || at.n() < 3)
                return false;
            // Shifts every step by one place, left or right by coin; the list length stays the
            // same.
            if (at.random.coin())
                std::rotate (at.list.begin(), at.list.begin() + 1, at.list.end());
            else
                std::rotate (at.list.begin(), at.list.end() - 1, at.list.end());
            return true;
        }
    } // namespace ops
} // namespace

namespace detail
{
    // Returns true only when an op changed the list. A missing list, an index out of range or an
    // unknown op gives false without touching anything.
    bool applyRhythmicOp (int op, const MutationSite& site, XorShift64& random, const std::vector<std::string>& hitWords)
    {
        if (site.list == nullptr || site.index >= site.list->size())
            return false;

        const At at{ *site.list, site.index, site.depth, random, hitWords };
        switch (op)
        {
        case static_cast<int> (MutationOp::toggleHit): return ops::toggleHit (at);
        case static_cast<int> (MutationOp::subdivide): return ops::subdivide (at);
        case static_cast<int> (MutationOp::addModifier): return ops::addModifier (at);
        case static_cast<int> (MutationOp::changeModifier): return ops::changeModifier (at);
        case static_cast<int> (MutationOp::dropModifier): return ops::dropModifier (at);
        case static_cast<int> (MutationOp::swapNext): return ops::swapNext (at);
        case static_cast<int> (MutationOp::alternate): return ops::alternate (at);
        case static_cast<int> (MutationOp::unwrap): return ops::unwrap (at);
        case static_cast<int> (MutationOp::insertStep): return ops::insertStep (at);
        case static_cast<int> (MutationOp::delay): return ops::delay (at);
        case static_cast<int> (MutationOp::anticipate): return ops::anticipate (at);
        case static_cast<int> (MutationOp::fillEnd): return ops::fillEnd (at);
        case static_cast<int> (MutationOp::ghost): return ops::ghost (at);
        case static_cast<int> (MutationOp::roll): return ops::roll (at);
        case static_cast<int> (MutationOp::thin): return ops::thin (at);
        case static_cast<int> (MutationOp::answer): return ops::answer (at);
        case static_cast<int> (MutationOp::rotate): return ops::rotate (at);
        default: return false;
        }
    }
} // namespace detail
} // namespace vessaro
