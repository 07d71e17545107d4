// The source tree: a light reader, printer and tidier of pattern text that keeps
// every step as written, so that edits can move and wrap steps and print them back.
#include "LineScan.h"
#include "MutatorInternal.h"
#include "Verbs.h"

#include <algorithm>
#include <unordered_set>

namespace vessaro
{
namespace
{
    using detail::SourceCursor;
    using detail::SourceNode;
    using NodeList = std::vector<SourceNode>;

    bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
    bool isAsciiAlnum (char c) noexcept { return isDigit (c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    // Characters that end a list; readListInto stops before them so the enclosing group, call or
    // top-level loop decides what they mean.
    bool isListTerminator (char c) noexcept { return c == ',' || c == ')' || c == '>' || c == ']' || c == '|'; }

    bool atEnd (const SourceCursor& c) noexcept { return c.pos >= c.text.size(); }
    // Returns 0 past the end, which matches none of the characters the readers test for, so
    // callers can peek without a bounds check.
    char peek (const SourceCursor& c) noexcept { return atEnd (c) ? 0 : c.text[c.pos]; }

    void skipBlanks (SourceCursor& c) noexcept
    {
        while (! atEnd (c) && isBlank (c.text[c.pos]))
            ++c.pos;
    }

    // Declared ahead because readCall and readListInto call each other for nested steps.
    void readListInto (SourceCursor& c, int depth, NodeList& out);

    // The cursor stands on the '(' after a verb. False, with the cursor where it
    // was, when the call never closes: the verb is then read as a plain word.
    bool readCall (SourceCursor& c, std::string_view verb, int depth, SourceNode& node)
    {
        // Scans ahead for the ')' that closes the call, counting '(', '<' and '[' as opening and
        // ']' and '>' as closing, and remembers the last comma at the call's own level. For
        // "fast(2, a b)" the comma sits at level 1 and the ')' brings the level back to 0.
        const auto open = c.pos;
        auto lastComma = std::string_view::npos;
        auto close = std::string_view::npos;
        int level = 0;

        for (auto i = open; i < c.text.size() && close == std::string_view::npos; ++i)
        {
            switch (c.text[i])
            {
            case '(':
            case '<':
            case '[':
                ++level;
                break;
            case ']':
            case '>':
                --level;
                break;
            case ')':
                if (--level == 0)
                    close = i;
                break;
            case ',':
                if (level == 1)
                    lastComma = i;
                break;
            default:
                break;
            }
        }

        // No matching ')': the cursor has not moved yet, so the caller can reread the verb as a
        // plain word.
        if (close == std::string_view::npos)
            return false;

        node.kind = SourceNode::call;
        node.text = std::string (verb);
        // Everything up to the last top-level comma is kept as raw text and only the last argument
        // is parsed into steps. For "fast(2, a b)" the text becomes "fast(2, " and the steps a and
        // b fill the one layer, so printing gives back "fast(2, a b)".
        if (lastComma == std::string_view::npos)
        {
            node.text.push_back ('(');
            c.pos = open + 1;
        }
        else
        {
            node.text.append (c.text.substr (open, lastComma + 1 - open));
            node.text.push_back (' ');
            c.pos = lastComma + 1;
        }

        node.layers.emplace_back();
        readListInto (c, depth + 1, node.layers.back());

        skipBlanks (c);
        // The ')' is consumed only if the inner list stopped right on it.
        if (peek (c) == ')')
            ++c.pos;
        return true;
    }

    // Reads steps until the end of the text or a list terminator, which it leaves
    // for the caller. Every turn consumes at least one byte or returns.
    void readListInto (SourceCursor& c, int depth, NodeList& out)
    {
        // At the depth limit brackets are not opened and verbs are not read as calls, which bounds
        // the recursion on deeply nested text.
        const bool mayNest = depth < detail::maxSourceNesting;

        for (;;)
        {
            skipBlanks (c);
            if (atEnd (c) || isListTerminator (peek (c)))
                return;

            const char ch = peek (c);
            SourceNode node;

            if (ch == '[' && mayNest)
            {
                ++c.pos;
                node.kind = SourceNode::group;
                node.layers.emplace_back();
                readListInto (c, depth + 1, node.layers.back());
                skipBlanks (c);
                // The separator becomes '|' only when the first separator after the first layer is
                // a '|'; later ones of either kind still start new layers.
                if (peek (c) == '|')
                    node.separator = '|';
                // A separator with nothing after it gives an empty layer, as in "[a,,b]";
                // tidyBrackets removes these.
                while (peek (c) == ',' || peek (c) == '|')
                {
                    ++c.pos;
                    node.layers.emplace_back();
                    readListInto (c, depth + 1, node.layers.back());
                    skipBlanks (c);
                }
                // A group left open at the end of the text ends there without complaint.
                if (peek (c) == ']')
                    ++c.pos;
            }
            else if (ch == '<' && mayNest)
            {
                ++c.pos;
                node.kind = SourceNode::alternation;
                node.layers.emplace_back();
                readListInto (c, depth + 1, node.layers.back());
                skipBlanks (c);
                if (peek (c) == '>')
                    ++c.pos;
            }
            else if (ch == '~' || ch == '_')
            {
                ++c.pos;
                node.text.assign (1, ch);
            }
            else if (detail::isStepDelimiter (ch))
            {
                ++c.pos; // a stray modifier or bracket: dropped
                continue;
            }
            else
            {
                // The first byte is neither blank nor a delimiter, so the word holds at least one
                // byte and the loop always advances.
                const auto begin = c.pos;
                while (! atEnd (c) && ! isBlank (c.text[c.pos]) && ! detail::isStepDelimiter (c.text[c.pos]))
                    ++c.pos;
                const auto word = c.text.substr (begin, c.pos - begin);

                // A call needs a verb with arity above zero and a '(' right after it, as in
                // "fast(2, a)". When readCall finds no closing ')', the word stays plain and
                // readSuffix then takes the rest of the text from the '(' as its suffix.
                const bool isCall = mayNest && peek (c) == '(' && detail::verbArity (word) > 0
                                    && readCall (c, word, depth, node);
                if (! isCall)
                    node.text = std::string (word);
            }

            // Every kind of node may carry modifiers, as in "[a b]*2" or "<a b>!3".
            node.suffix = detail::readSuffix (c);
            out.push_back (std::move (node));
        }
    }

    // Steps are joined by single blanks, so the original spacing is not kept.
    void printList (const NodeList& list, std::string& out)
    {
        for (size_t i = 0; i < list.size(); ++i)
        {
            if (i > 0)
                out.push_back (' ');
            detail::printSourceNode (list[i], out);
        }
    }

    bool isSilentWord (const SourceNode& node) noexcept
    {
        return node.kind == SourceNode::word && (node.text == "~" || node.text == "_");
    }

    // Replaces the whole node, dropping its layers and suffix.
    void makeRest (SourceNode& node)
    {
        node = detail::makeWordNode ("~");
    }

    void tidyBrackets (SourceNode& node)
    {
        auto& layers = node.layers;
        // Empty layers go first, so "[a,,b]" keeps two layers and "[]" keeps none.
        std::erase_if (layers, [] (const NodeList& layer)
                       { return layer.empty(); });

        // Only comma groups lose silent and repeated layers; '|' groups and alternations keep
        // them. For "[a, ~, a, b]" the rest goes, then the second a, leaving "[a, b]".
        if (node.kind == SourceNode::group && node.separator == ',' && layers.size() >= 2)
        {
            const bool anySounds = std::any_of (layers.begin(), layers.end(), [] (const NodeList& layer)
                                                { return ! detail::isSilentList (layer); });
            // When every layer is silent all of them stay; "[~, ~]" then shrinks to one layer,
            // which the single-layer rule below turns into a rest.
            if (anySounds)
                std::erase_if (layers, [] (const NodeList& layer)
                               { return detail::isSilentList (layer); });

            // The first of equal layers stays. Each layer is printed once, so that a
            // group of thousands of layers costs no more than reading it.
            std::unordered_set<std::string> seen;
            std::vector<NodeList> kept;
            for (auto& layer : layers)
                if (seen.insert (detail::printSourceTree (layer)).second)
                    kept.push_back (std::move (layer));
            layers = std::move (kept);
        }

        // Nothing left, as in "[]": the node becomes a rest and its suffix is lost.
        if (layers.empty())
        {
            makeRest (node);
            return;
        }

        // A single silent layer becomes a rest; a single unsuffixed step is unwrapped and takes
        // the outer suffix, so "[a]*2" becomes "a*2", while "[a*2]" and "[a b]" keep their
        // brackets.
        if (layers.size() == 1)
        {
            if (detail::isSilentList (layers[0]))
            {
                makeRest (node);
            }
            else if (layers[0].size() == 1 && layers[0][0].suffix.empty())
            {
                // The inner node lives inside this one: copy it out before assigning.
                SourceNode inner = layers[0][0];
                inner.suffix = node.suffix;
                node = std::move (inner);
            }
        }
    }
} // namespace

namespace detail
{
    std::vector<SourceNode> buildSourceTree (std::string_view text)
    {
        SourceCursor cursor{ text, 0 };
        NodeList tree;
        // A closing character with nothing open is skipped like any stray byte.
        for (;;)
        {
            // readListInto returned on a terminator; at the top level nothing is open, so one byte
            // is skipped and reading goes on, turning ")a" into a.
            readListInto (cursor, 0, tree);
            if (atEnd (cursor))
                return tree;
            ++cursor.pos;
        }
    }

    // Reads modifiers back to back until a byte that starts none of them, returning an empty
    // string when the node has none.
    std::string readSuffix (SourceCursor& c)
    {
        std::string suffix;
        const auto take = [&]
        { suffix.push_back (c.text[c.pos++]); };

        for (;;)
        {
            switch (peek (c))
            {
            // '%' is followed by a run of ASCII letters and digits.
            case '%':
                take();
                while (isAsciiAlnum (peek (c)))
                    take();
                break;
            // These take a number made of digits and dots, as in "*1.5" or "@0.25".
            case '*':
            case '/':
            case ':':
            case '?':
            case '@':
            case '^':
                take();
                while (isDigit (peek (c)) || peek (c) == '.')
                    take();
                // A trailing '.' is a modifier of its own: read it again as one.
                if (suffix.back() == '.')
                {
                    // The suffix holds at least the modifier character that take() just added, so
                    // back() always has something to read.
                    suffix.pop_back();
                    --c.pos;
                }
                break;
            case '.':
                take();
                break;
            case '!':
                take();
                while (isDigit (peek (c)))
                    take();
                break;
            // A bracketed modifier runs to the first ')' with no nesting, or to the end of the
            // text if none follows.
            case '(':
                while (! atEnd (c) && peek (c) != ')')
                    take();
                if (! atEnd (c))
                    take();
                break;
            default:
                return suffix;
            }
        }
    }

    // Rebuilds the text of one node with its brackets or call text, then appends its suffix for
    // every kind.
    void printSourceNode (const SourceNode& node, std::string& out)
    {
        switch (node.kind)
        {
        case SourceNode::word:
            out += node.text;
            break;
        case SourceNode::call:
            // The call text already holds the verb, the '(' and any leading arguments, so only the
            // last argument's steps and the ')' are added.
            out += node.text;
            if (! node.layers.empty())
                printList (node.layers[0], out);
            out.push_back (')');
            break;
        case SourceNode::group:
            out.push_back ('[');
            for (size_t i = 0; i < node.layers.size(); ++i)
            {
                if (i > 0)
                    out += node.separator == '|' ? " | " : ", ";
                printList (node.layers[i], out);
            }
            out.push_back (']');
            break;
        case SourceNode::alternation:
            out.push_back ('<');
            if (! node.layers.empty())
                printList (node.layers[0], out);
            out.push_back ('>');
            break;
        }
        out += node.suffix;
    }

    std::string printSourceTree (const std::vector<SourceNode>& list)
    {
        std::string out;
        printList (list, out);
        return out;
    }

    // Tidies children before their parent, so "[[a]]" first becomes "[a]" inside and then
    // collapses to a.
    void tidySourceTree (std::vector<SourceNode>& list)
    {
        for (auto& node : list)
        {
            for (auto& layer : node.layers)
                tidySourceTree (layer);

            switch (node.kind)
            {
            case SourceNode::word:
                // A rest drops its modifiers; '_' keeps them.
                if (node.text == "~")
                    node.suffix.clear();
                break;
            case SourceNode::call:
                // A call keeps its shape; only its argument steps were tidied above.
                break;
            case SourceNode::group:
            case SourceNode::alternation:
                tidyBrackets (node);
                break;
            }
        }
    }

    // Any plain word other than the rest "~" and "_"; call verbs are not words and never count.
    bool isHitWord (const SourceNode& node) noexcept
    {
        return node.kind == SourceNode::word && node.text != "~" && node.text != "_";
    }

    bool isRestWord (const SourceNode& node) noexcept
    {
        return node.kind == SourceNode::word && node.text == "~";
    }

    // True for an empty list, and for brackets or calls whose layers are all silent, including
    // ones with no layers at all.
    bool isSilentList (const std::vector<SourceNode>& list) noexcept
    {
        return std::all_of (list.begin(), list.end(), [] (const SourceNode& node)
                            {
                                if (node.kind == SourceNode::word)
                                    return isSilentWord (node);
                                return std::all_of (node.layers.begin(), node.layers.end(), [] (const NodeList& layer)
                                                    { return isSilentList (layer); }); });
    }

    // Replaces the text of every hit word in the subtree, descending through groups, alternations
    // and call arguments; call verbs and silent words are left as they are.
    void setHitWords (SourceNode& node, const std::string& word)
    {
        if (node.kind == SourceNode::word)
        {
            if (isHitWord (node))
                node.text = word;
            return;
        }
        for (auto& layer : node.layers)
            for (auto& child : layer)
                setHitWords (child, word);
    }

    // Sets only the text; kind, layers and suffix keep SourceNode's defaults.
    SourceNode makeWordNode (std::string text)
    {
        SourceNode node;
        node.text = std::move (text);
        return node;
    }
} // namespace detail
} // namespace vessaro
