// The recursive-descent compiler from pattern text to a node tree.
#include "Compile.h"
#include "LineScan.h"
#include "Nodes.h"

#include <cctype>
#include <string>

namespace vessaro
{
namespace detail
{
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

    LineScan scanLines (std::string_view text)
    {
        LineScan scan;
        size_t lineBegin = 0;

        for (;;)
        {
            const auto newline = text.find ('\n', lineBegin);
            const auto lineEnd = newline == std::string_view::npos ? text.size() : newline;
            auto contentEnd = lineEnd;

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

            if (p < contentEnd && (std::isalpha (uc (p)) || text[p] == '_'))
            {
                const auto nameBegin = p;
                while (p < contentEnd && (std::isalnum (uc (p)) || text[p] == '_'))
                    ++p;
                const auto nameEnd = p;

                while (p < contentEnd && isBlank (p))
                    ++p;

                if (nameEnd < contentEnd && p < contentEnd && text[p] == '=')
                    scan.definitions.push_back ({ std::string (text.substr (nameBegin, nameEnd - nameBegin)),
                                                  nameBegin, p + 1, contentEnd });
            }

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

    // The parse error; thrown inside the parser only, caught by compile().
    struct Failure
    {
        size_t offset;
        std::string message;
    };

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

    struct Definition
    {
        std::string name;
        NodePtr node;
    };

    class Parser
    {
    public:
        Parser (std::string_view t, const ParseOptions& o, const std::vector<Definition>& d)
            : text (t), options (o), definitions (d)
        {
        }

        char peek() const noexcept { return pos < text.size() ? text[pos] : '\0'; }

        void skipSpace() noexcept
        {
            while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\n' || text[pos] == '\r'))
                ++pos;
        }

        [[noreturn]] void fail (std::string message) const { throw Failure{ pos, std::move (message) }; }
        [[noreturn]] void failAt (std::string message, size_t offset) const { throw Failure{ offset, std::move (message) }; }

        void expectClose (char closing, const std::string& what)
        {
            skipSpace();
            if (peek() != closing)
                fail (std::string ("expected '") + closing + "' to close " + what + ". Add one at the end of it");
            ++pos;
        }

        NodePtr parseMain()
        {
            std::vector<SeqItem> items;
            parseSequence (items);
            skipSpace();
            if (pos < text.size())
                fail (unexpectedMessage (peek()));
            if (items.empty())
                return nullptr;
            return detail::makeSeq (std::move (items));
        }

        void parseSequence (std::vector<SeqItem>& items)
        {
            for (;;)
            {
                skipSpace();
                if (pos >= text.size())
                    return;
                const auto c = peek();
                if (c == ')' || c == ',' || c == '>' || c == ']' || c == '|')
                    return;
                parseStep (items);
            }
        }

        void parseStep (std::vector<SeqItem>& items)
        {
            const auto start = pos;
            const auto c = peek();
            NodePtr atom;

            if (c == '_')
            {
                if (items.empty())
                    fail ("'_' needs a step before it");
                ++pos;
                items.back().weight += 1.0;
                return;
            }

            if (c == '~')
            {
                ++pos;
                atom = detail::makeRest();
            }
            else if (c == '[')
            {
                ++pos;
                atom = parseGroup();
                expectClose (']', "'['");
            }
            else if (c == '<')
            {
                ++pos;
                atom = parseAlternation();
                expectClose ('>', "'<'");
            }
            else if (detail::isStepDelimiter (c))
            {
                fail (unexpectedMessage (c));
            }
            else
            {
                while (pos < text.size() && ! isBlank (text[pos]) && ! detail::isStepDelimiter (text[pos]))
                    ++pos;
                atom = wordAtom (text.substr (start, pos - start), start);
            }

            items.push_back ({ std::move (atom), 1.0 });
        }

        NodePtr parseGroup()
        {
            std::vector<NodePtr> layers;
            {
                std::vector<SeqItem> items;
                parseSequence (items);
                layers.push_back (detail::makeSeq (std::move (items)));
            }

            skipSpace();
            const auto separator = peek();
            if (separator != ',' && separator != '|')
                return layers.front();

            while (peek() == separator)
            {
                ++pos;
                std::vector<SeqItem> items;
                parseSequence (items);
                layers.push_back (detail::makeSeq (std::move (items)));
                skipSpace();
            }

            if (peek() == (separator == ',' ? '|' : ','))
                fail ("a group uses ',' to layer or '|' to choose, not both. Use one or the other, as in [bd, sn] or [bd | sn]");

            return separator == ',' ? detail::makeStack (std::move (layers)) : detail::makeChoice (std::move (layers));
        }

        NodePtr parseAlternation()
        {
            std::vector<SeqItem> items;
            parseSequence (items);
            skipSpace();

            if (peek() == ',' || peek() == '|')
                fail ("',' and '|' are not allowed inside < >. Alternatives are separated by spaces, as in <bd sn>");

            std::vector<NodePtr> children;
            children.reserve (items.size());
            for (auto& item : items)
                children.push_back (std::move (item.node));
            return detail::makeAlt (std::move (children));
        }

    private:
        static bool isBlank (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

        NodePtr wordAtom (std::string_view word, size_t start)
        {
            for (const auto& d : definitions)
                if (d.name == word)
                    return d.node;

            if (options.refuse)
            {
                auto refusal = options.refuse (word);
                if (! refusal.empty())
                    failAt (std::move (refusal), start);
            }

            const int value = options.value ? options.value (word) : -1;
            std::vector<int32_t> lanes;
            if (options.lanes)
                for (auto lane : options.lanes (word))
                    lanes.push_back (static_cast<int32_t> (lane));

            return detail::makeHit (std::move (lanes), value);
        }

        std::string_view text;
        const ParseOptions& options;
        const std::vector<Definition>& definitions;

    public:
        size_t pos = 0;
    };
} // namespace

CompileResult compile (std::string_view text, const ParseOptions& options)
{
    CompileResult result;

    try
    {
        const auto scan = detail::scanLines (text);

        std::string main (text);
        for (const auto& comment : scan.comments)
            for (auto i = comment.begin; i < comment.end; ++i)
                main[i] = ' ';
        for (const auto& d : scan.definitions)
            for (auto i = d.nameOffset; i < d.bodyEnd; ++i)
                main[i] = ' ';

        std::vector<Definition> definitions;

        for (const auto& d : scan.definitions)
        {
            for (const auto& existing : definitions)
                if (existing.name == d.name)
                    throw Failure{ d.nameOffset, "'" + d.name + "' is defined twice" };

            std::vector<SeqItem> items;

            try
            {
                Parser body (text.substr (d.bodyBegin, d.bodyEnd - d.bodyBegin), options, definitions);
                body.parseSequence (items);
                body.skipSpace();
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

            definitions.push_back ({ d.name, detail::makeSeq (std::move (items)) });
        }

        Parser parser (main, options, definitions);
        auto root = parser.parseMain();

        result.ok = true;
        if (root != nullptr)
            result.pattern = Pattern (std::move (root), 0);
    }
    catch (const Failure& f)
    {
        result = CompileResult{};
        result.errorOffset = f.offset;
        result.error = f.message;
    }

    return result;
}

} // namespace vessaro
