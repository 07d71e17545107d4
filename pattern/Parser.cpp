// The recursive-descent compiler from pattern text to a node tree.
#include "Compile.h"
#include "LineScan.h"
#include "Nodes.h"
#include "ParserInternal.h"
#include "Verbs.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>

namespace vessaro
{
namespace detail
{
    // Characters that end a word. Blanks end one too but are tested separately. '_' and '~' are
    // listed so they cannot sit inside a word; parseStep handles them as a hold and a rest before
    // it reaches this test. '-' is not listed, so it can be part of a word.
    bool isStepDelimiter (char c) noexcept
    {
        switch (c)
        {
        case '!':
        case '%':
        case '&':
        case '(':
        case ')':
        case '*':
        case ',':
        case '.':
        case '/':
        case ':':
        case '<':
        case '=':
        case '>':
        case '?':
        case '@':
        case '[':
        case ']':
        case '^':
        case '_':
        case '|':
        case '~':
            return true;
        default:
            return false;
        }
    }

    // Makes one pass per line; the last line counts even without a trailing newline. The first
    // '//' ends a line's content and is recorded as a comment range up to the line end. A
    // definition is a line whose content starts, after spaces or tabs, with a name of letters,
    // digits and '_' (not starting with a digit), followed by blanks and '='. Its body runs from
    // just after '=' to the content end. For 'riff = c3 e3 // x' the name is riff and the body is
    // ' c3 e3 ' with its blanks. A '\r' before the newline stays in the body, where the parser
    // reads it as a blank.
    LineScan scanLines (std::string_view text)
    {
        LineScan scan;
        size_t lineBegin = 0;

        for (;;)
        {
            const auto newline = text.find ('\n', lineBegin);
            const auto lineEnd = newline == std::string_view::npos ? text.size() : newline;
            auto contentEnd = lineEnd;

            // A line shorter than two characters cannot hold '//'.
            if (lineEnd - lineBegin >= 2)
            {
                const auto comment = text.substr (lineBegin, lineEnd - lineBegin).find ("//");
                if (comment != std::string_view::npos)
                {
                    contentEnd = lineBegin + comment;
                    scan.comments.push_back ({ contentEnd, lineEnd });
                }
            }

            auto p = lineBegin;
            const auto isBlank = [&] (size_t i)
            { return text[i] == ' ' || text[i] == '\t'; };
            const auto uc = [&] (size_t i)
            { return static_cast<unsigned char> (text[i]); };

            while (p < contentEnd && isBlank (p))
                ++p;

            // The character is passed as unsigned char, so bytes above 127 never reach
            // std::isalpha or std::isalnum as negative values.
            if (p < contentEnd && (std::isalpha (uc (p)) || text[p] == '_'))
            {
                const auto nameBegin = p;
                while (p < contentEnd && (std::isalnum (uc (p)) || text[p] == '_'))
                    ++p;
                const auto nameEnd = p;

                while (p < contentEnd && isBlank (p))
                    ++p;

                // The '=' must come before any comment: in 'x // a = b' the content ends at the
                // comment, so the line is not a definition.
                if (nameEnd < contentEnd && p < contentEnd && text[p] == '=')
                    scan.definitions.push_back ({ std::string (text.substr (nameBegin, nameEnd - nameBegin)),
                                                  nameBegin, p + 1, contentEnd });
            }

            // A text ending in '\n' makes one more pass over an empty last line, which records
            // nothing.
            if (newline == std::string_view::npos)
                break;

            lineBegin = newline + 1;
        }

        return scan;
    }
} // namespace detail

namespace
{
    using detail::NodePtr;
    using detail::SeqItem;

    using detail::Failure;

    // Tree height (nodes from a step's root down to a word) allowed in a compiled
    // pattern. Parsing and querying recurse once per level, and an unbounded height
    // would overflow the stack on hostile text; no musical pattern comes near it.
    constexpr int maxHeight = 512;
    // Shared by the depth count for brackets and calls and by the height checks on atoms and
    // modifiers.
    const char* const tooDeepMessage = "the pattern nests too deep here. Use fewer brackets, calls or modifiers inside one another";

    // Steps (repeats included) one compile may hold. '!' multiplies memory without
    // the text growing, so a few huge counts could otherwise exhaust it.
    constexpr size_t maxItems = size_t (1) << 18;
    // The cap is 262144 step copies across the definitions and the main part of one compile
    // together.
    const char* const tooManyStepsMessage = "the pattern holds too many steps here. Repeat with '*' rather than '!', as in x*8";

    // Builds the message for a character that cannot start a step. Modifier characters get a hint
    // that they belong behind a step, closers a hint that nothing is open, and any other character
    // the generic hint.
    std::string unexpectedMessage (char c)
    {
        std::string hint;

        switch (c)
        {
        case '!':
        case '%':
        case '&':
        case '*':
        case '/':
        case ':':
        case '?':
        case '@':
        case '^':
            hint = std::string ("A modifier goes straight after the thing it changes, as in x") + c;
            break;
        case ')': hint = "There is no '(' open here. Remove it, or open one after a verb like rev("; break;
        case ',': hint = "A ',' layers notes inside brackets, as in [c3, e3], or separates a verb's arguments"; break;
        case '=': hint = "A name is defined at the start of its own line, as in riff = c3 e3"; break;
        case '>': hint = "There is no '<' open here. Remove it, or open one before the alternatives"; break;
        case ']': hint = "There is no '[' open here. Remove it, or open one before the notes it holds"; break;
        case '|': hint = "A '|' chooses between layers inside brackets, as in [bd | sn]"; break;
        default: hint = "It cannot start a step"; break;
        }

        return std::string ("unexpected '") + c + "'. " + hint;
    }

    // A node and the height of its tree (a word is 1).
    struct Built
    {
        NodePtr node;
        int height = 1;
    };

    // What a name maps to. A reference reuses the stored height, so a step that uses the name is
    // checked against maxHeight with the body's full height.
    struct Definition
    {
        NodePtr node;
        int height = 1;
    };

    // The definitions parsed so far, found by name in constant time: a text of many
    // definitions compiles in time linear in its length. The names are views of the
    // compiled text, which outlives the compile.
    using Definitions = std::unordered_map<std::string_view, Definition>;

    bool isDigit (char c) noexcept { return c >= '0' && c <= '9'; }
    // Unlike the test in scanLines, newline and carriage return count as blanks here, since bodies
    // and the main part can reach a line end or span several lines.
    bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Both a group's sequence and every pattern argument become a SeqNode one level above its steps.
    Built makeSequence (std::vector<SeqItem> items, int stepHeight)
    {
        return { detail::makeSeq (std::move (items)), stepHeight + 1 };
    }

    // Each parser reads one piece of text: a definition body or the blanked main part, with pos
    // relative to that piece. depth counts the brackets and calls open at pos. The step count
    // belongs to the compile and is shared through items, so every Parser of one compile draws on
    // the same maxItems budget. Errors leave as thrown Failure values.
    class Parser
    {
    public:
        Parser (std::string_view t, const ParseOptions& o, const Definitions& d, size_t& itemCount)
            : text (t), options (o), definitions (d), items (itemCount)
        {
        }

        // Both return '\0' past the end, so the end of text never matches an opener, closer,
        // separator or modifier.
        char peek() const noexcept { return pos < text.size() ? text[pos] : '\0'; }
        char peekAt (size_t i) const noexcept { return i < text.size() ? text[i] : '\0'; }

        void skipSpace() noexcept
        {
            while (pos < text.size() && isBlank (text[pos]))
                ++pos;
        }

        // Failure carries an offset into this parser's text, and compile shifts body offsets to
        // whole-text offsets. fail reports the current position; failAt reports an earlier one,
        // such as the start of a step or a number.
        [[noreturn]] void fail (std::string message) const { throw Failure{ pos, std::move (message) }; }
        [[noreturn]] void failAt (std::string message, size_t offset) const { throw Failure{ offset, std::move (message) }; }

        // Skips blanks, then requires the closer and consumes it; the message names the opener, so
        // '[x' reports '[' as unclosed.
        void expectClose (char closing, const std::string& what)
        {
            skipSpace();
            if (peek() != closing)
                fail (std::string ("expected '") + closing + "' to close " + what + ". Add one at the end of it");
            ++pos;
        }

        // Parses one sequence over the whole text. Any character left over is a closer or
        // separator with nothing open, such as the ']' in 'x ]', and fails. A text with no step
        // gives null, which compile turns into a successful result without a pattern.
        NodePtr parseMain()
        {
            std::vector<SeqItem> steps;
            parseSequence (steps);
            skipSpace();
            if (pos < text.size())
                fail (unexpectedMessage (peek()));
            if (steps.empty())
                return nullptr;
            return detail::makeSeq (std::move (steps));
        }

        // Returns the height of the tallest step appended (0 when none).
        int parseSequence (std::vector<SeqItem>& steps)
        {
            int height = 0;
            for (;;)
            {
                skipSpace();
                if (pos >= text.size())
                    return height;
                const auto c = peek();
                if (c == ')' || c == ',' || c == '>' || c == ']' || c == '|')
                    return height;
                height = std::max (height, parseStep (steps));
            }
        }

        // Returns the height of the step's node (0 for a hold).
        int parseStep (std::vector<SeqItem>& steps)
        {
            const auto start = pos;
            const auto c = peek();
            Built atom;
            std::string_view word; // the atom's word, verb or definition name; empty for brackets and rests

            if (c == '_')
            {
                // A hold needs a step in the same sequence, so '[_ x]' fails even when a step
                // comes before the bracket.
                if (steps.empty())
                    fail ("'_' needs a step before it");
                ++pos;
                // A hold lengthens only the last of a repeated step's copies.
                auto& last = steps.back();
                if (last.count > 1)
                {
                    --last.count;
                    steps.push_back ({ last.node, last.weight, 1 });
                }
                steps.back().weight += 1.0;
                return 0;
            }

            if (c == '~')
            {
                ++pos;
                atom.node = detail::makeRest();
            }
            else if (c == '[')
            {
                // The depth is raised before the bracket is consumed, so a too-deep error points
                // at the bracket. It is lowered only after the closer, and any failure ends the
                // whole compile.
                enterLevel();
                ++pos;
                atom = parseGroup();
                expectClose (']', "'['");
                --depth;
            }
            else if (c == '<')
            {
                enterLevel();
                ++pos;
                atom = parseAlternation();
                expectClose ('>', "'<'");
                --depth;
            }
            else if (detail::isStepDelimiter (c))
            {
                fail (unexpectedMessage (c));
            }
            else
            {
                word = readWord();
                atom = wordAtom (word, start);
            }

            // A group, alternation or definition can be taller than anything checked inside it, so
            // this check can fail even when every inner step passed.
            if (atom.height > maxHeight)
                failAt (tooDeepMessage, start);

            return parseModifiers (steps, atom, word, start);
        }

        // The first layer is parsed before the separator is known. Without ',' or '|' the group is
        // just that layer's sequence, with no stack or choice node above it. Otherwise the first
        // separator fixes the kind for the whole group: '[bd, sn, hh]' stacks three layers, '[bd |
        // sn]' chooses between two, and '[bd, sn | hh]' fails.
        Built parseGroup()
        {
            std::vector<NodePtr> layers;
            int height = 0;
            {
                std::vector<SeqItem> steps;
                const auto layer = makeSequence (steps, parseSequence (steps));
                layers.push_back (layer.node);
                height = layer.height;
            }

            skipSpace();
            const auto separator = peek();
            if (separator != ',' && separator != '|')
                return { layers.front(), height };

            while (peek() == separator)
            {
                ++pos;
                std::vector<SeqItem> steps;
                const auto layer = makeSequence (steps, parseSequence (steps));
                layers.push_back (layer.node);
                height = std::max (height, layer.height);
                skipSpace();
            }

            if (peek() == (separator == ',' ? '|' : ','))
                fail ("a group uses ',' to layer or '|' to choose, not both. Use one or the other, as in [bd, sn] or [bd | sn]");

            auto node = separator == ',' ? detail::makeStack (std::move (layers)) : detail::makeChoice (std::move (layers));
            return { std::move (node), height + 1 };
        }

        // Each repeat copy becomes one alternative, and only the nodes are kept. '<a!3 b>'
        // alternates over a, a, a, b, and weights from '@' or '_' have no effect inside < >.
        Built parseAlternation()
        {
            std::vector<SeqItem> steps;
            const auto height = parseSequence (steps);
            skipSpace();

            if (peek() == ',' || peek() == '|')
                fail ("',' and '|' are not allowed inside < >. Alternatives are separated by spaces, as in <bd sn>");

            // Each copy of a repeated step is an alternative of its own.
            std::vector<NodePtr> children;
            size_t copies = 0;
            for (const auto& step : steps)
                copies += step.count;
            children.reserve (copies);
            for (const auto& step : steps)
                children.insert (children.end(), step.count, step.node);
            return { detail::makeAlt (std::move (children)), height + 1 };
        }

        // Reads digits and dots only, with no sign and no exponent. A trailing dot is given back
        // as a modifier, so 'x*2.' reads 2. A second dot inside, as in '1.2.3', leaves from_chars
        // short of the end and fails as a bad number. An empty run fails with the modifier or verb
        // name in the message.
        double parseNumber (std::string_view name)
        {
            const auto start = pos;
            while (pos < text.size() && (isDigit (text[pos]) || text[pos] == '.'))
                ++pos;

            // A trailing dot is the '.' modifier: 'x*2.' is twice as fast and half as loud.
            if (pos > start && text[pos - 1] == '.')
                --pos;

            if (pos == start)
                failAt ("expected a number after '" + std::string (name) + "'. A number goes straight after it, as in x*2", start);

            const auto digits = text.substr (start, pos - start);
            double value = 0.0;
            const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), value);

            // from_chars reports out of range for digits too large or too small for a double. When
            // it still read the whole run, the value is replaced by infinity or 0 instead of
            // failing.
            if (error == std::errc::result_out_of_range && end == digits.data() + digits.size())
                value = outOfRangeValue (digits);
            else if (error != std::errc() || end != digits.data() + digits.size())
                failAt ("bad number '" + std::string (digits) + "'", start);

            return value;
        }

        // Accepts only integral values. Anything at or above 2^31, including the infinity from a
        // huge run, becomes INT32_MIN, so '/99999999999' fails the '/' check for 1 or more instead
        // of overflowing the cast.
        int32_t parseWholeNumber (std::string_view name)
        {
            const auto start = pos;
            const auto v = parseNumber (name);
            if (v != std::floor (v))
                failAt ("'" + std::string (name) + "' needs a whole number", start);

            // Numbers carry no sign, so only the upper end can leave the 32-bit range;
            // the lowest value then fails every check that asks for 1 or more.
            if (v >= 2147483648.0)
                return std::numeric_limits<int32_t>::min();
            return static_cast<int32_t> (v);
        }

    private:
        // Digits that overflow a double mean infinity; a fraction too small for one means 0.
        static double outOfRangeValue (std::string_view digits) noexcept
        {
            for (const auto d : digits)
            {
                if (d == '.')
                    break;
                if (d != '0')
                    return std::numeric_limits<double>::infinity();
            }
            return 0.0;
        }

        // Runs to the next blank or delimiter; the result is empty when pos already sits on one.
        std::string_view readWord() noexcept
        {
            const auto start = pos;
            while (pos < text.size() && ! isBlank (text[pos]) && ! detail::isStepDelimiter (text[pos]))
                ++pos;
            return text.substr (start, pos - start);
        }

        // Brackets and calls recurse: refuse to open one more than a tree may hold.
        void enterLevel()
        {
            if (++depth > maxHeight)
                fail (tooDeepMessage);
        }

        void checkHeight (int height, size_t at) const
        {
            if (height > maxHeight)
                failAt (tooDeepMessage, at);
        }

        // Written as n > maxItems - items, the test cannot wrap: items never exceeds maxItems, so
        // the subtraction stays non-negative. For 'x!300000' the count alone is above 262144 and
        // fails at the step.
        void addItems (std::vector<SeqItem>& steps, const NodePtr& node, double weight, int32_t count, size_t at)
        {
            const auto n = static_cast<size_t> (count);
            if (n > maxItems - items)
                failAt (tooManyStepsMessage, at);
            items += n;
            steps.push_back ({ node, weight, static_cast<uint32_t> (count) });
        }

        // Modifiers are read in any order until a character that is not one. '*', '/', '?', '('
        // and '%' wrap the node at once, in text order, so 'x*2?' puts the chance on the faster
        // node. '^', '.', ':' and '&' only accumulate, and at the end they become one shape node
        // on the outside. '@' and '!' set the weight and count of the step item. Returns the
        // step's height after wrapping.
        int parseModifiers (std::vector<SeqItem>& steps, Built atom, std::string_view word, size_t start)
        {
            auto node = std::move (atom.node);
            auto height = atom.height;
            double weight = 1.0;
            int32_t count = 1;
            double levelMul = 1.0;
            double levelAbs = -1.0;
            double lengthMul = 1.0;
            bool flag = false;

            // Tests the height the wrapped node will have before replacing the node, and reports
            // at the modifier.
            const auto wrap = [&] (NodePtr wrapped, size_t at)
            {
                checkHeight (height + 1, at);
                node = std::move (wrapped);
                ++height;
            };

            for (;;)
            {
                if (pos >= text.size())
                    break;

                const auto modifierAt = pos;
                const auto c = text[pos];

                if (c == '*')
                {
                    ++pos;
                    const auto numberAt = pos;
                    const auto k = parseNumber ("*");
                    // Written as a negated comparison so that zero fails; parseNumber never yields
                    // a negative.
                    if (! (k > 0.0))
                        failAt ("'*' needs a number above zero", numberAt);
                    wrap (detail::makeFast (node, k), modifierAt);
                }
                else if (c == '/')
                {
                    ++pos;
                    const auto numberAt = pos;
                    const auto n = parseWholeNumber ("/");
                    if (n < 1)
                        failAt ("'/' needs a whole number of 1 or more", numberAt);
                    wrap (detail::makeSlow (node, static_cast<int64_t> (n)), modifierAt);
                }
                else if (c == '?')
                {
                    ++pos;
                    double p = 0.5;
                    // A bare '?' keeps the step half the time; a number of 0 is allowed.
                    if (isDigit (peek()) || peek() == '.')
                    {
                        p = parseNumber ("?");
                        if (p > 1.0)
                            fail ("'?' needs a probability between 0 and 1, as in x?0.8");
                    }
                    wrap (detail::makeProb (node, p), modifierAt);
                }
                else if (c == '(')
                {
                    ++pos;
                    auto euclid = parseEuclid (node, word, start);
                    wrap (std::move (euclid), modifierAt);
                }
                else if (c == '%')
                {
                    ++pos;
                    const auto mode = parseArpMode();
                    // A bare '%' passes 0 notes to makeArp.
                    int32_t n = 0;
                    if (isDigit (peek()))
                    {
                        const auto numberAt = pos;
                        n = parseWholeNumber ("%");
                        if (n < 1 || n > 64)
                            failAt ("'%' takes 1 to 64 notes, as in c3'maj%ud8", numberAt);
                    }
                    wrap (detail::makeArp (node, mode, n), modifierAt);
                }
                else if (c == '@')
                {
                    ++pos;
                    const auto numberAt = pos;
                    const auto w = parseNumber ("@");
                    if (! (w > 0.0))
                        failAt ("'@' needs a weight above zero", numberAt);
                    // Weights of a sequence are summed: keep that sum finite for any digits typed.
                    weight = std::min (w, maxWeight);
                }
                else if (c == '!')
                {
                    ++pos;
                    // A number sets the count and a bare '!' adds one: 'x!!' is 3 copies, 'x!3!'
                    // is 4 and 'x!!3' is 3. The bare form stops at the int32 maximum, and addItems
                    // rejects such counts long before that.
                    if (isDigit (peek()))
                    {
                        const auto numberAt = pos;
                        const auto n = parseWholeNumber ("!");
                        if (n < 1)
                            failAt ("'!' needs a whole number of 1 or more", numberAt);
                        count = n;
                    }
                    else if (count < std::numeric_limits<int32_t>::max())
                    {
                        ++count;
                    }
                }
                else if (c == '^')
                {
                    ++pos;
                    if (isDigit (peek()) || peek() == '.')
                    {
                        const auto numberAt = pos;
                        const auto v = parseNumber ("^");
                        if (! (v > 0.0) || v > 127.0)
                            failAt ("'^' takes a level up to 1, or a MIDI velocity up to 127", numberAt);
                        // A value up to 1 multiplies the level. Above 1 it is a velocity, stored
                        // as a level out of 127, and the last one wins. A bare '^' multiplies by
                        // 1.25: 'x^^' gives 1.5625 and 'x^0.5^' gives 0.625.
                        if (v <= 1.0)
                            levelMul *= v;
                        else
                            levelAbs = v / 127.0;
                    }
                    else
                    {
                        levelMul *= 1.25;
                    }
                }
                else if (c == '.')
                {
                    ++pos;
                    // Halves the level each time, so 'x..' plays at a quarter.
                    levelMul *= 0.5;
                }
                else if (c == ':')
                {
                    ++pos;
                    const auto numberAt = pos;
                    const auto v = parseNumber (":");
                    if (! (v > 0.0) || v > 64.0)
                        failAt ("':' needs a length above zero (a fraction of the step, or steps)", numberAt);
                    // Lengths multiply, so 'x:0.5:2' is back to 1.
                    lengthMul *= v;
                }
                else if (c == '&')
                {
                    ++pos;
                    flag = true;
                }
                else
                {
                    break;
                }
            }

            // Only a step whose level, velocity, length or flag differs from the defaults gets a
            // shape node, so plain steps add no height.
            if (levelMul != 1.0 || levelAbs >= 0.0 || lengthMul != 1.0 || flag)
                wrap (detail::makeShape (node, levelMul, levelAbs, lengthMul, flag), start);

            addItems (steps, node, weight, count, start);
            return height;
        }

        // Reads one or two letters after '%'. Any other character leaves the position alone and
        // gives mode 0, the same as 'u'. No letter here yields mode 5.
        uint32_t parseArpMode() noexcept
        {
            const auto c = peek();
            const auto next = peekAt (pos + 1);
            uint32_t mode = 0;
            size_t letters = 1;

            switch (c)
            {
            case 'u':
                mode = next == 'd' ? 2 : 0;
                letters = next == 'd' ? 2 : 1;
                break;
            case 'd':
                mode = next == 'u' ? 3 : 1;
                letters = next == 'u' ? 2 : 1;
                break;
            case 'r': mode = 4; break;
            case 'o': mode = 6; break;
            case 'i': mode = 7; break;
            case 'a': mode = 8; break;
            case 'p': mode = 9; break;
            case 'w': mode = 10; break;
            case 's': mode = 11; break;
            default: letters = 0; break;
            }

            pos += letters;
            return mode;
        }

        // After the '(' of a step: hits, steps and an optional rotation.
        NodePtr parseEuclid (const NodePtr& node, std::string_view word, size_t start)
        {
            const auto suggestion = detail::suggestVerb (word);
            skipSpace();

            if (! isDigit (peek()))
            {
                std::string message = "'(' after a word means Euclidean, as in x(3,8)";
                if (! suggestion.empty())
                    message += ". Did you mean " + suggestion + "( ?";
                else
                    message += ". To change a pattern the words are " + detail::verbListText();
                failAt (std::move (message), start);
            }

            try
            {
                const auto hits = parseWholeNumber ("(");
                skipSpace();
                if (peek() != ',')
                    fail ("expected ',' inside ( ). Euclidean notation is x(3,8): hits, then steps");
                ++pos;
                skipSpace();
                const auto stepsAt = pos;

                const auto steps = parseWholeNumber (",");
                int32_t rotation = 0;
                skipSpace();
                if (peek() == ',')
                {
                    ++pos;
                    skipSpace();
                    rotation = parseWholeNumber (",");
                }

                skipSpace();
                if (peek() != ')')
                    fail ("expected ')' to close ( ). Euclidean notation is x(3,8): hits, then steps");
                ++pos;

                if (steps < 1 || steps > 64)
                    failAt ("Euclidean steps must be between 1 and 64", stepsAt);
                if (hits < 0 || hits > steps)
                    failAt ("Euclidean hits must be between 0 and the step count", stepsAt);

                return detail::makeEuclid (node, hits, steps, rotation);
            }
            catch (const Failure&)
            {
                // Without a suggestion the original failure is rethrown unchanged; with one it is
                // replaced by a message at the word.
                if (suggestion.empty())
                    throw;
                failAt ("'" + std::string (word) + "' is not a word that takes a pattern. Did you mean " + suggestion + "( ?", start);
            }
        }

        // The order decides what a word means: a verb followed by '(' is a call; otherwise an
        // earlier definition; otherwise a plain word, which must pass the refusal test and gets
        // its value and lanes from the options. A verb name without '(' is therefore a definition
        // or a word. A definition is found only if its line comes earlier, since compile fills the
        // map in text order.
        Built wordAtom (std::string_view word, size_t start)
        {
            if (detail::verbArity (word) > 0 && peek() == '(')
                return parseCall (word, start);

            if (const auto d = definitions.find (word); d != definitions.end())
                return { d->second.node, d->second.height };

            checkRefused (word, start);

            // Without a value function the hit's value is -1; without a lanes function it has no
            // lanes.
            const int value = options.value ? options.value (word) : -1;
            std::vector<int32_t> lanes;
            if (options.lanes)
                for (auto lane : options.lanes (word))
                    lanes.push_back (static_cast<int32_t> (lane));

            return { detail::makeHit (std::move (lanes), value), 1 };
        }

        void checkRefused (std::string_view name, size_t offset) const { detail::checkRefused (name, offset, options); }

        // A pattern argument runs to the next ',' or ')' and must hold a step, so 'rev()' fails;
        // the result sits one level above its steps.
        Built parsePatternArgument()
        {
            skipSpace();
            std::vector<SeqItem> steps;
            const auto height = parseSequence (steps);
            if (steps.empty())
                fail ("expected a pattern here");
            return makeSequence (std::move (steps), height);
        }

        void expectArgumentComma (std::string_view verb)
        {
            skipSpace();
            if (peek() != ',')
            {
                // Built by appending: GCC's -Wrestrict misreads "'" + std::string at -O3.
                std::string message (1, '\'');
                message.append (verb).append ("' needs its arguments separated by ',', as in ").append (verb).append ("(4, rev, c3 e3)");
                fail (std::move (message));
            }
            ++pos;
            skipSpace();
        }

        // Adds one level for rev and invert, and two for palindrome, whose alternation sits above
        // its reversed child.
        Built applyFunctionVerb (std::string_view name, const Built& child, size_t offset) const
        {
            // A palindrome is an alternation over its child and the child reversed.
            const int levels = name == "palindrome" ? 2 : 1;
            return { detail::applyFunctionVerb (name, child.node, offset, options), child.height + levels };
        }

        // The function argument of every and chunk: one of the verbs that take only a pattern.
        std::string_view parseFunctionName (std::string_view verb)
        {
            const auto at = pos;
            const auto name = readWord();
            if (detail::verbArity (name) != 1)
                failAt (std::string (verb) + "() takes one of rev, invert or palindrome as its second argument", at);
            return name;
        }

        // Called with pos on '('. The verb is checked for refusal and counted as one more open
        // level, with any error reported at the verb. Each branch reads its own comma-separated
        // arguments and builds its node, whose height is the tallest argument plus the branch's
        // own levels. The closing ')' is then required and the depth lowered.
        Built parseCall (std::string_view verb, size_t start)
        {
            checkRefused (verb, start);

            if (++depth > maxHeight)
                failAt (tooDeepMessage, start);

            ++pos;
            skipSpace();

            Built result;

            // Reads a number for a limit tested at once.
            const auto number = [&] (double lo, double hi, const char* message)
            {
                const auto at = pos;
                const auto v = parseNumber (verb);
                if (v < lo || v > hi)
                    failAt (message, at);
                return v;
            };
            const auto whole = [&] (int32_t lo, int32_t hi, const char* message)
            {
                const auto at = pos;
                const auto n = parseWholeNumber (verb);
                if (n < lo || n > hi)
                    failAt (message, at);
                return n;
            };

            if (verb == "rev" || verb == "invert" || verb == "palindrome")
            {
                result = applyFunctionVerb (verb, parsePatternArgument(), start);
            }
            else if (verb == "every")
            {
                // every(4, rev, p) becomes an alternation of rev(p) followed by three copies of p,
                // so the changed pattern is one alternative in four; with n of 1 the changed
                // pattern stands alone.
                const auto n = whole (1, 32, "every() counts 1 to 32 cycles, as in every(4, rev, c3 e3)");
                expectArgumentComma (verb);
                const auto functionAt = pos;
                const auto function = parseFunctionName (verb);
                expectArgumentComma (verb);
                const auto p = parsePatternArgument();
                const auto changed = applyFunctionVerb (function, p, functionAt);

                std::vector<NodePtr> children{ changed.node };
                for (int32_t i = 1; i < n; ++i)
                    children.push_back (p.node);
                result = { detail::makeAlt (std::move (children)), std::max (changed.height, p.height) + 1 };
            }
            else if (verb == "chunk")
            {
                const auto n = whole (1, 16, "chunk() cuts the cycle into 1 to 16 parts, as in chunk(4, rev, c3 e3)");
                expectArgumentComma (verb);
                const auto functionAt = pos;
                const auto function = parseFunctionName (verb);
                expectArgumentComma (verb);
                const auto p = parsePatternArgument();
                const auto changed = applyFunctionVerb (function, p, functionAt);
                result = { detail::makeChunk (p.node, changed.node, n), std::max (changed.height, p.height) + 1 };
            }
            else if (verb == "off")
            {
                // The upper bound is the largest double below 1, so a shift of a whole cycle or
                // more fails.
                const auto amount = number (-std::numeric_limits<double>::infinity(), std::nextafter (1.0, 0.0),
                                            "off() shifts by less than a whole cycle, as in off(0.125, c3 e3)");
                expectArgumentComma (verb);

                // A function verb followed by a comma is off's optional function;
                // anything else begins the pattern ('off(0.25, rev x)').
                const auto before = pos;
                auto function = readWord();
                skipSpace();
                if (detail::verbArity (function) == 1 && peek() == ',')
                {
                    expectArgumentComma (verb);
                }
                else
                {
                    // Not a function: rewinds so the word is read again as the start of the
                    // pattern.
                    pos = before;
                    function = {};
                }

                const auto p = parsePatternArgument();
                const auto shifted = function.empty() ? p : applyFunctionVerb (function, p, start);
                // Layers the unshifted pattern with the shifted, possibly changed copy; the stack
                // and the shift add two levels.
                result = { detail::makeStack ({ p.node, detail::makeShift (shifted.node, amount) }), shifted.height + 2 };
            }
            else if (verb == "transpose")
            {
                const auto at = pos;
                // The sign is read here because parseNumber takes none. n is widened to 64 bits
                // first, so negating INT32_MIN (the value of an oversized count) cannot overflow:
                // '-99999999999' becomes 2147483648 and fails the range test.
                const bool negative = peek() == '-';
                if (negative)
                    ++pos;
                const auto n = static_cast<int64_t> (parseWholeNumber (verb));
                const auto steps = negative ? -n : n;
                expectArgumentComma (verb);
                const auto p = parsePatternArgument();
                // Tested only after the pattern is parsed, so an error inside the pattern is
                // reported first.
                if (steps < -64 || steps > 64)
                    failAt ("transpose() moves by up to 64 steps of the scale, as in transpose(2, c3 e3)", at);
                result = { detail::makeLane (p.node, 0, static_cast<int32_t> (steps), options), p.height + 1 };
            }
            else if (verb == "iter" || verb == "ply" || verb == "channel")
            {
                // These counts are tested after the pattern, so an error inside it is reported first.
                const auto at = pos;
                const auto n = parseWholeNumber (verb);
                expectArgumentComma (verb);
                const auto p = parsePatternArgument();

                if (verb == "iter")
                {
                    if (n < 1 || n > 32)
                        failAt ("iter() steps through a phrase over 1 to 32 cycles, as in iter(4, c3 e3)", at);
                    result = { detail::makeIter (p.node, n), p.height + 1 };
                }
                else if (verb == "ply")
                {
                    if (n < 1 || n > 16)
                        failAt ("ply() repeats each hit 1 to 16 times, as in ply(2, bd sn)", at);
                    result = { detail::makePly (p.node, n), p.height + 1 };
                }
                else
                {
                    if (n < 1 || n > 16)
                        failAt ("channel() takes a MIDI channel, 1 to 16, as in channel(10, bd sn)", at);
                    result = { detail::makeChannel (p.node, n), p.height + 1 };
                }
            }
            else if (verb == "cc")
            {
                const auto n = whole (0, 127, "cc() takes a controller number, 0 to 127, as in cc(1, ramp(1, 127, x*16))");
                expectArgumentComma (verb);
                const auto p = parsePatternArgument();
                result = { detail::makeCc (p.node, n), p.height + 1 };
            }
            else if (verb == "ramp")
            {
                const auto at = pos;
                const auto from = parseNumber (verb);
                expectArgumentComma (verb);
                const auto to = parseNumber (verb);
                // Both velocities are checked before the pattern and stored as levels out of 127:
                // ramp(30, 120, ...) runs from about 0.236 to 0.945.
                if (from < 1.0 || from > 127.0 || to < 1.0 || to > 127.0)
                    failAt ("ramp() takes two MIDI velocities, 1 to 127, as in ramp(30, 120, x*8)", at);
                expectArgumentComma (verb);
                const auto p = parsePatternArgument();
                result = { detail::makeRamp (p.node, from / 127.0, to / 127.0), p.height + 1 };
            }
            else if (verb == "swing")
            {
                const auto amount = number (0.0, 1.0, "swing() takes an amount from 0 to 1, as in swing(0.6, hh*8)");
                expectArgumentComma (verb);
                const auto p = parsePatternArgument();
                result = { detail::makeSwing (p.node, amount), p.height + 1 };
            }
            else // accel
            {
                const auto factor = number (0.125, 8.0, "accel() takes a factor from 0.125 to 8, as in accel(2, x*8). Below one slows down");
                expectArgumentComma (verb);
                const auto p = parsePatternArgument();
                result = { detail::makeAccel (p.node, factor), p.height + 1 };
            }

            // Every call ends with ')' after its last argument; the depth raised at entry is
            // lowered here.
            skipSpace();
            if (peek() != ')')
                fail ("expected ')' to close " + std::string (verb) + "(). Add one at the end of it");
            ++pos;
            --depth;
            return result;
        }

        // Weights above this behave as infinitely heavy next to a weight of 1 (the
        // lighter step gets less than the shortest span that renders), and a sum of
        // them stays finite.
        static constexpr double maxWeight = 1e15;

        // A view of the piece being parsed. A body's Parser sees only its body, so its positions
        // start at the body's first character.
        std::string_view text;
        const ParseOptions& options;
        const Definitions& definitions;
        size_t& items; // steps held by the whole compile so far
        // Brackets and calls open at pos, compared against maxHeight.
        int depth = 0;

    public:
        // Public so that compile can check that a body was read to its end.
        size_t pos = 0;
    };
} // namespace

namespace detail
{
    // An empty refusal means the name is allowed; a non-empty one becomes the error message at
    // offset. Without a refuse function every name passes.
    void checkRefused (std::string_view name, size_t offset, const ParseOptions& options)
    {
        if (! options.refuse)
            return;
        auto refusal = options.refuse (name);
        if (! refusal.empty())
            throw Failure{ offset, std::move (refusal) };
    }

    // Serves the function argument of off(), every() and chunk() after parsing. rev wraps the
    // child in a reversing node, palindrome alternates the child with its reverse, and invert goes
    // through makeLane with invert 1 and offset 0, where transpose passes invert 0 and its steps.
    NodePtr applyFunctionVerb (std::string_view name, const NodePtr& child, size_t offset, const ParseOptions& options)
    {
        checkRefused (name, offset, options);

        if (name == "rev")
            return makeRev (child);
        if (name == "palindrome")
            return makeAlt ({ child, makeRev (child) });
        if (name == "invert")
            return makeLane (child, 1, 0, options);

        throw Failure{ offset, "'" + std::string (name) + "' takes an argument of its own, so it cannot go inside every()" };
    }
} // namespace detail

// Definitions are compiled first, in text order, each seeing only those above it; the main part
// follows. All bodies and the main part share one step count. Any Failure ends the compile with a
// result that holds only its offset and message.
CompileResult compile (std::string_view text, const ParseOptions& options)
{
    CompileResult result;

    try
    {
        const auto scan = detail::scanLines (text);

        // The main sequence is the text with comments and definitions blanked
        // out; a text without either is read as it is, not copied: a restored
        // text can be megabytes long.
        std::string blanked;
        // Comments and each definition line from its name to its body end are blanked with spaces.
        // This keeps every offset of the main part equal to its offset in text, so errors in the
        // main part need no translation.
        auto main = text;
        if (! scan.comments.empty() || ! scan.definitions.empty())
        {
            blanked.assign (text);
            for (const auto& comment : scan.comments)
                for (auto i = comment.begin; i < comment.end; ++i)
                    blanked[i] = ' ';
            for (const auto& d : scan.definitions)
                for (auto i = d.nameOffset; i < d.bodyEnd; ++i)
                    blanked[i] = ' ';
            main = blanked;
        }

        Definitions definitions;
        definitions.reserve (scan.definitions.size());
        size_t itemCount = 0;

        for (const auto& d : scan.definitions)
        {
            // The map key views the original text rather than d.name, because scan is destroyed
            // when this try block ends, while text outlives the compile.
            const auto name = text.substr (d.nameOffset, d.name.size());
            if (definitions.count (name) != 0)
                throw Failure{ d.nameOffset, "'" + d.name + "' is defined twice" };

            std::vector<SeqItem> items;
            int height = 0;

            try
            {
                // Each body gets its own Parser over the body alone.
                Parser body (text.substr (d.bodyBegin, d.bodyEnd - d.bodyBegin), options, definitions, itemCount);
                height = body.parseSequence (items);
                body.skipSpace();
                // A leftover character is a closer or separator with nothing open, as in 'riff =
                // c3 ]'.
                if (body.pos < d.bodyEnd - d.bodyBegin)
                    body.fail (unexpectedMessage (body.peek()));
            }
            catch (const Failure& f)
            {
                // Report positions in the whole text, not in the body.
                throw Failure{ f.offset + d.bodyBegin, f.message };
            }

            if (items.empty())
                throw Failure{ d.bodyBegin, "'" + d.name + "' is empty" };

            // Inserted only after its body is parsed, so a name used in its own body is not found
            // and is read as a plain word.
            definitions.emplace (name, Definition{ detail::makeSeq (std::move (items)), height + 1 });
        }

        Parser parser (main, options, definitions, itemCount);
        auto root = parser.parseMain();

        result.ok = true;
        // An empty or comment-only text is a success with no pattern set.
        if (root != nullptr)
            result.pattern = Pattern (std::move (root), 0);
    }
    catch (const Failure& f)
    {
        // Discards anything set before the failure.
        result = CompileResult{};
        result.errorOffset = f.offset;
        result.error = f.message;
    }

    return result;
}

} // namespace vessaro
