#include "SafeXml.h"

#include <expat.h>

#if defined(__linux__)
    #include <sys/mman.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace safexml
{
const std::string* Element::findAttribute (std::string_view name) const
{
    for (const auto& attribute : attributes)
        if (attribute.name == name)
            return &attribute.value;
    return nullptr;
}

std::string* Element::findAttribute (std::string_view name)
{
    return const_cast<std::string*> (std::as_const (*this).findAttribute (name));
}

namespace
{
    // A long text is read into memory taken fresh from the system, and taking
    // it a small page at a time costs more than reading it: memory for a text
    // of megabytes asks for large pages where the system offers them.
    constexpr size_t largeBlock = size_t (4) << 20;

    void preferLargePages ([[maybe_unused]] void* block, [[maybe_unused]] size_t bytes)
    {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (block == nullptr || bytes < largeBlock)
            return;

        constexpr uintptr_t largePage = uintptr_t (2) << 20;
        const auto begin = ((uintptr_t)block + largePage - 1) & ~(largePage - 1);
        const auto end = ((uintptr_t)block + bytes) & ~(largePage - 1);

        if (end > begin)
            madvise (reinterpret_cast<void*> (begin), end - begin, MADV_HUGEPAGE);
#endif
    }

    // Expat's own memory, its buffer for the whole text among it.
    const XML_Memory_Handling_Suite expatMemory {
        [] (size_t bytes)
        {
            auto* block = std::malloc (bytes);
            preferLargePages (block, bytes);
            return block;
        },
        [] (void* old, size_t bytes)
        {
            auto* block = std::realloc (old, bytes);
            preferLargePages (block, bytes);
            return block;
        },
        [] (void* block)
        { std::free (block); }
    };

    // Characters XML 1.0 forbids cannot pass through expat, even as references,
    // yet JUCE's writer emits a reference for every character its strings hold
    // that is not plain ASCII: control characters, lone surrogates, U+FFFE and
    // U+FFFF, and code points beyond U+10FFFF up to U+3FFFFF, the most a JUCE
    // string's four-byte sequences hold. Each such reference is handed to expat
    // as a stand-in, the noncharacter U+FDD0 (three bytes, never more than the
    // reference it replaces, so the text cannot grow), and a list kept beside
    // the text says, for every U+FDD0 that reaches the tree in document order,
    // which character it stands for, or that it is a U+FDD0 of the text itself.
    constexpr std::string_view standIn = "\xEF\xB7\x90";
    constexpr uint64_t largestCarried = 0x3FFFFF;

    bool needsCarrying (uint64_t c)
    {
        return (c >= 1 && c < 0x20 && c != 0x9 && c != 0xA && c != 0xD)
               || (c >= 0xD800 && c <= 0xDFFF)
               || c == 0xFFFE || c == 0xFFFF
               || (c > 0x10FFFF && c <= largestCarried);
    }

    // UTF-8 as JUCE writes it, which takes surrogates and code points up to
    // U+3FFFFF alike.
    void appendUtf8 (std::string& out, char32_t c)
    {
        if (c < 0x80)
            out += (char)c;
        else if (c < 0x800)
        {
            out += (char)(0xC0 | (c >> 6));
            out += (char)(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += (char)(0xE0 | (c >> 12));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
        else
        {
            out += (char)(0xF0 | (c >> 18));
            out += (char)(0x80 | ((c >> 12) & 0x3F));
            out += (char)(0x80 | ((c >> 6) & 0x3F));
            out += (char)(0x80 | (c & 0x3F));
        }
    }

    // A character reference at `p` as expat reads one ("&#65;", "&#x41;", any
    // number of leading zeros): its value and length, or false when there is
    // none. A value too large to carry reads as one past the largest carried,
    // which expat then refuses, never as a value cut to fewer digits.
    bool readReference (std::string_view text, size_t p, uint64_t& value, size_t& length)
    {
        if (p + 3 > text.size() || text[p] != '&' || text[p + 1] != '#')
            return false;

        auto i = p + 2;
        const auto hex = text[i] == 'x';
        if (hex)
            ++i;

        const auto first = i;
        value = 0;

        for (; i < text.size(); ++i)
        {
            const auto c = text[i];
            uint64_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = (uint64_t)(c - '0');
            else if (hex && c >= 'a' && c <= 'f')
                digit = (uint64_t)(c - 'a' + 10);
            else if (hex && c >= 'A' && c <= 'F')
                digit = (uint64_t)(c - 'A' + 10);
            else
                break;
            value = std::min<uint64_t> (value * (hex ? 16 : 10) + digit, largestCarried + 1);
        }

        if (i == first || i >= text.size() || text[i] != ';')
            return false;

        length = i + 1 - p;
        return true;
    }

    bool startsWith (std::string_view text, size_t p, std::string_view prefix)
    {
        return text.compare (p, prefix.size(), prefix) == 0;
    }

    // Compared byte by byte in place: the text can hold millions of them.
    bool standInAt (const char* s, size_t p, size_t size)
    {
        return p + standIn.size() <= size && s[p] == standIn[0] && s[p + 1] == standIn[1] && s[p + 2] == standIn[2];
    }

    // What each stand-in that reaches the tree means, in document order: one
    // byte 0 for a U+FDD0 of the text itself, one byte for a control character,
    // or a byte 0x20 and the code point in three bytes.
    class StandIns
    {
    public:
        bool empty() const { return codes.empty(); }

        void addItself (size_t count = 1)
        {
            if (codes.empty())
                itselfBefore += count;
            else
                codes.append (count, '\0');
        }

        // `textBytes`: the length of the whole text, which no list can outgrow
        // (a reference of four bytes or more takes four at most, a U+FDD0 of
        // three bytes one), so that room taken once is never copied.
        void addCarried (char32_t c, size_t textBytes)
        {
            if (codes.empty())
            {
                codes.reserve (textBytes);
                codes.assign (itselfBefore, '\0');
            }

            if (c < 0x20)
                codes += (char)c;
            else
            {
                codes += (char)0x20;
                codes += (char)(c >> 16);
                codes += (char)((c >> 8) & 0xFF);
                codes += (char)(c & 0xFF);
            }
        }

        // Appends decoded text from expat with every stand-in put back; false
        // when the text holds more of them than were counted.
        bool restoreInto (std::string& out, const char* s, size_t length)
        {
            if (codes.empty())
            {
                if (out.empty())
                {
                    out.reserve (length);
                    preferLargePages (out.data(), out.capacity());
                }
                out.append (s, length);
                return true;
            }

            const std::string_view text (s, length);
            size_t p = 0;

            // Grown once: a stand-in of three bytes puts back at most four.
            if (out.empty())
            {
                out.reserve (length + length / 3);
                preferLargePages (out.data(), out.capacity());
            }

            // The next stand-in at or after `from`, or the end.
            auto nextStandIn = [&] (size_t from)
            {
                // Often right there, one after another.
                if (standInAt (s, from, length))
                    return from;

                while (from < length)
                {
                    const auto* lead = static_cast<const char*> (std::memchr (s + from, standIn[0], length - from));
                    if (lead == nullptr)
                        return length;
                    from = (size_t)(lead - s);
                    if (standInAt (s, from, length))
                        return from;
                    ++from;
                }
                return length;
            };

            for (auto found = nextStandIn (0); found < length; found = nextStandIn (p))
            {
                if (found > p)
                    out.append (text.substr (p, found - p));
                p = found + standIn.size();

                if (next >= codes.size())
                    return false;

                const auto code = (unsigned char)codes[next++];
                if (code == 0)
                    out.append (standIn);
                else if (code < 0x20)
                    out += (char)code;
                else
                {
                    if (next + 3 > codes.size())
                        return false;
                    const auto c = ((char32_t)(unsigned char)codes[next] << 16) | ((char32_t)(unsigned char)codes[next + 1] << 8)
                                   | (char32_t)(unsigned char)codes[next + 2];
                    next += 3;
                    appendUtf8 (out, c);
                }
            }

            out.append (text.substr (p));
            return true;
        }

        // Whether every stand-in counted reached the tree.
        bool allRestored() const { return next == codes.size(); }

    private:
        std::string codes;
        size_t itselfBefore = 0;
        size_t next = 0;
    };

    // The bytes at which the pass below has something to decide, for each place
    // it can be in; everything between is copied as it is.
    using Stops = std::array<bool, 256>;

    constexpr Stops stopsAt (std::string_view bytes)
    {
        Stops stops{};
        for (const auto c : bytes)
            stops[(unsigned char)c] = true;
        return stops;
    }

    constexpr Stops contentStops = stopsAt ("<&\xEF");
    constexpr Stops tagStops = stopsAt ("\"'>");
    constexpr Stops doubleQuotedStops = stopsAt ("\"&\xEF");
    constexpr Stops singleQuotedStops = stopsAt ("'&\xEF");

    size_t nextStop (std::string_view text, size_t p, const Stops& stops)
    {
        while (p < text.size() && ! stops[(unsigned char)text[p]])
            ++p;
        return p;
    }

    // One pass over the text that copies it into `out` (room for the whole
    // text, or the text itself: nothing is written ahead of what was read), with a stand-in for every reference that needs carrying, and counts
    // the elements and attributes expat will report, so that a text holding too
    // many is refused before expat spends memory on them. Outside tags it skips
    // comments and processing instructions, where expat reads no references, and
    // takes CDATA sections as plain text. The counts are exact for well-formed
    // text; expat refuses any other. Returns the length written, or nothing when
    // the text is refused.
    std::optional<size_t> prepare (std::string_view text, char* out, const Limits& limits, StandIns& standIns)
    {
        enum class In
        {
            content,
            tag,
            value
        };

        auto in = In::content;
        char quote = 0;
        size_t elements = 0, attributes = 0;
        size_t p = 0, written = 0;

        auto copy = [&] (size_t end)
        {
            // Carried where it lies, the text before the first stand-in stays put.
            if (out + written != text.data() + p)
                std::memmove (out + written, text.data() + p, end - p);
            written += end - p;
            p = end;
        };

        // Markup runs from its opening to the first end after that opening, as
        // XML has it: an end sought from the markup's own start would find the
        // one that "<!-->" or "<!--->" seems to hold, and the references after
        // it would be carried while expat takes them as part of the comment.
        auto endOf = [&] (std::string_view opening, std::string_view end)
        {
            const auto found = text.find (end, p + opening.size());
            return found == std::string_view::npos ? text.size() : found + end.size();
        };

        // Stand-ins and references in text and attribute values, where expat
        // reads them into the tree.
        auto characterData = [&]
        {
            uint64_t value = 0;
            size_t length = 0;

            if (standInAt (text.data(), p, text.size()))
            {
                // A run of them is counted and copied at once.
                auto end = p + standIn.size();
                size_t count = 1;
                for (; standInAt (text.data(), end, text.size()); end += standIn.size())
                    ++count;
                standIns.addItself (count);
                copy (end);
            }
            else if (! readReference (text, p, value, length))
                copy (p + 1);
            else if (needsCarrying (value))
            {
                standIns.addCarried ((char32_t)value, text.size());
                out[written] = standIn[0];
                out[written + 1] = standIn[1];
                out[written + 2] = standIn[2];
                written += standIn.size();
                p += length;
            }
            else
            {
                if (value == 0xFDD0)
                    standIns.addItself();
                copy (p + length);
            }
        };

        while (p < text.size())
        {
            if (in == In::content)
            {
                copy (nextStop (text, p, contentStops));
                if (p == text.size())
                    break;

                if (text[p] != '<')
                    characterData();
                else if (startsWith (text, p, "<!--"))
                    copy (endOf ("<!--", "-->"));
                else if (startsWith (text, p, "<?"))
                    copy (endOf ("<?", "?>"));
                else if (startsWith (text, p, "<![CDATA["))
                {
                    const auto end = endOf ("<![CDATA[", "]]>");
                    // Searched within the section only: a search that ran on to the
                    // text's end would cost the square of the number of sections.
                    const auto section = text.substr (0, end);
                    for (auto at = section.find (standIn, p); at != std::string_view::npos; at = section.find (standIn, at + standIn.size()))
                        standIns.addItself();
                    copy (end);
                }
                else
                {
                    if (p + 1 < text.size() && text[p + 1] != '/' && text[p + 1] != '!' && ++elements > limits.maxElements)
                        return std::nullopt;
                    in = In::tag;
                    copy (p + 1);
                }
            }
            else if (in == In::tag)
            {
                copy (nextStop (text, p, tagStops));
                if (p == text.size())
                    break;

                if (text[p] == '>')
                    in = In::content;
                else
                {
                    if (++attributes > limits.maxAttributes)
                        return std::nullopt;
                    quote = text[p];
                    in = In::value;
                }
                copy (p + 1);
            }
            else
            {
                copy (nextStop (text, p, quote == '"' ? doubleQuotedStops : singleQuotedStops));
                if (p == text.size())
                    break;

                if (text[p] == quote)
                {
                    in = In::tag;
                    copy (p + 1);
                }
                else
                    characterData();
            }
        }

        return written;
    }

    struct Reader
    {
        Reader (const Limits& l, StandIns& s) : limits (l), standIns (s) {}

        const Limits& limits;
        StandIns& standIns;
        XML_Parser parser = nullptr;
        std::optional<Element> root;
        std::vector<Element*> open;
        std::size_t elements = 0;
        std::size_t attributes = 0;
        bool refused = false;

        void refuse()
        {
            refused = true;
            XML_StopParser (parser, XML_FALSE);
        }

        void start (const XML_Char* name, const XML_Char** atts)
        {
            if ((int)open.size() >= limits.maxDepth || ++elements > limits.maxElements)
                return refuse();

            Element* element = nullptr;

            if (open.empty())
            {
                root.emplace();
                element = &*root;
            }
            else
            {
                // A parent's children only grow while none of them is open, so
                // the pointers kept in `open` stay valid.
                element = &open.back()->children.emplace_back();
            }

            element->tag = name;

            for (auto a = atts; *a != nullptr; a += 2)
            {
                if (++attributes > limits.maxAttributes)
                    return refuse();

                auto& attribute = element->attributes.emplace_back();
                attribute.name = a[0];
                if (! standIns.restoreInto (attribute.value, a[1], std::strlen (a[1])))
                    return refuse();
            }

            open.push_back (element);
        }

        void end()
        {
            if (! open.empty())
                open.pop_back();
        }

        void text (const XML_Char* s, int length)
        {
            if (! open.empty() && ! standIns.restoreInto (open.back()->text, s, (size_t)length))
                refuse();
        }

        // Expat is C: nothing may be thrown through it.
        template <typename Fn>
        static void guarded (void* userData, Fn&& fn)
        {
            auto* reader = static_cast<Reader*> (userData);
            if (reader->refused)
                return;
            try
            {
                fn (*reader);
            }
            catch (...)
            {
                reader->refuse();
            }
        }
    };

    // `load` puts the text of at most `size` bytes into expat's buffer, carried,
    // and returns its length, or nothing when it is refused.
    using Load = std::function<std::optional<size_t> (char* buffer, StandIns& standIns)>;

    std::optional<Element> parseGuarded (size_t size, const Load& load, const Limits& limits)
    {
        // Carrying never lengthens the text, so the limit on the caller's text
        // is the limit on what expat reads.
        if (size == 0 || size > limits.maxBytes || size > (size_t)std::numeric_limits<int>::max() || limits.maxDepth < 1)
            return std::nullopt;

        // The caller's text is UTF-8 whatever its declaration says.
        const auto parser = XML_ParserCreate_MM ("UTF-8", &expatMemory, nullptr);
        if (parser == nullptr)
            return std::nullopt;

        StandIns standIns;
        Reader reader (limits, standIns);
        reader.parser = parser;
        XML_SetUserData (parser, &reader);

        XML_SetElementHandler (
            parser,
            [] (void* user, const XML_Char* name, const XML_Char** atts)
            { Reader::guarded (user, [&] (Reader& r)
                               { r.start (name, atts); }); },
            [] (void* user, const XML_Char*)
            { Reader::guarded (user, [] (Reader& r)
                               { r.end(); }); });
        XML_SetCharacterDataHandler (
            parser,
            [] (void* user, const XML_Char* s, int length)
            { Reader::guarded (user, [&] (Reader& r)
                               { r.text (s, length); }); });
        // A document type declaration brings entities, and entities bring
        // expansion and recursion: none is read.
        XML_SetStartDoctypeDeclHandler (
            parser,
            [] (void* user, const XML_Char*, const XML_Char*, const XML_Char*, int)
            { static_cast<Reader*> (user)->refuse(); });
        XML_SetEntityDeclHandler (
            parser,
            [] (void* user, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*)
            { static_cast<Reader*> (user)->refuse(); });
        XML_SetParamEntityParsing (parser, XML_PARAM_ENTITY_PARSING_NEVER);

        // The text goes into expat's own buffer, carried on the way, and is read
        // in one piece: fed in pieces, expat scans an unfinished token again with
        // each, which makes a long attribute value cost the square of its length.
        auto ok = false;

        if (auto* buffer = static_cast<char*> (XML_GetBuffer (parser, (int)size)))
            if (const auto length = load (buffer, standIns); length.has_value() && *length > 0)
                ok = XML_ParseBuffer (parser, (int)*length, XML_TRUE) == XML_STATUS_OK;

        XML_ParserFree (parser);

        if (! ok || reader.refused || ! reader.root.has_value() || ! standIns.allRestored())
            return std::nullopt;

        return std::move (reader.root);
    }
} // namespace

std::optional<Element> parse (std::string_view utf8, const Limits& limits)
{
    return parse (utf8, limits, {});
}

std::optional<Element> parse (std::string_view utf8, const Limits& limits, const std::function<void()>& textRead)
{
    try
    {
        return parseGuarded (
            utf8.size(), [&] (char* buffer, StandIns& standIns)
            {
                const auto length = prepare (utf8, buffer, limits, standIns);
                if (textRead)
                    textRead();
                return length;
            },
            limits);
    }
    catch (...)
    {
        return std::nullopt;
    }
}

std::optional<Element> parse (size_t size, const std::function<size_t (char* buffer)>& read, const Limits& limits)
{
    try
    {
        return parseGuarded (
            size, [&] (char* buffer, StandIns& standIns) -> std::optional<size_t>
            {
                const auto length = read (buffer);
                if (length > size)
                    return std::nullopt;
                // Carried where it lies.
                return prepare ({ buffer, length }, buffer, limits, standIns);
            },
            limits);
    }
    catch (...)
    {
        return std::nullopt;
    }
}
} // namespace safexml
