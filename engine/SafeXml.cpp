#include "SafeXml.h"

#include <expat.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace safexml
{
const std::string* Element::findAttribute (std::string_view name) const
{
    for (const auto& attribute : attributes)
        if (attribute.name == name)
            return &attribute.value;
    return nullptr;
}

namespace
{
    // Characters XML 1.0 forbids cannot pass through expat, even as references.
    // They are carried across as a marker (a noncharacter no writer of ours emits)
    // followed by a private-use character holding the code point, and put back
    // afterwards. The marker itself travels the same way, so nothing is mistaken.
    constexpr char32_t marker = 0xFDD0;
    constexpr char32_t payloadBase = 0xF0000;

    bool needsCarrying (uint64_t c)
    {
        return (c >= 1 && c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) || c == 0xFFFE || c == 0xFFFF || c == marker;
    }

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

    std::string carried (char32_t c)
    {
        std::string out = "&#xFDD0;&#x";
        static const char digits[] = "0123456789ABCDEF";
        const auto value = payloadBase + c;
        for (int shift = 16; shift >= 0; shift -= 4)
            out += digits[(value >> shift) & 0xF];
        out += ';';
        return out;
    }

    // A character reference at `p` ("&#65;", "&#x41;"): its value and length, or
    // nothing when it is not one this pass needs to read.
    bool readReference (std::string_view text, size_t p, uint64_t& value, size_t& length)
    {
        if (p + 3 > text.size() || text[p] != '&' || text[p + 1] != '#')
            return false;

        auto i = p + 2;
        const auto hex = i < text.size() && text[i] == 'x';
        if (hex)
            ++i;

        const auto first = i;
        value = 0;

        for (; i < text.size() && i - first < 12; ++i)
        {
            const auto c = text[i];
            int digit = -1;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else
                break;
            value = value * (hex ? 16 : 10) + (uint64_t)digit;
        }

        if (i == first || i >= text.size() || text[i] != ';')
            return false;

        length = i + 1 - p;
        return true;
    }

    bool startsWith (std::string_view text, size_t p, std::string_view prefix)
    {
        return text.substr (p, prefix.size()) == prefix;
    }

    constexpr std::string_view rawMarker = "\xEF\xB7\x90";

    // Rewrites references to forbidden characters, and the marker, into the
    // carried form, outside comments and processing instructions (which are
    // dropped) and outside CDATA sections (where references are plain text; a
    // raw marker there is carried by closing and reopening the section). Returns
    // whether anything was carried.
    bool carryForbidden (std::string_view text, std::string& out)
    {
        out.clear();
        out.reserve (text.size());
        auto any = false;
        size_t p = 0;

        auto copyUntil = [&] (std::string_view end)
        {
            const auto found = text.find (end, p);
            const auto stop = found == std::string_view::npos ? text.size() : found + end.size();
            out.append (text.substr (p, stop - p));
            p = stop;
        };

        while (p < text.size())
        {
            uint64_t value = 0;
            size_t length = 0;

            if (startsWith (text, p, "<!--"))
                copyUntil ("-->");
            else if (startsWith (text, p, "<?"))
                copyUntil ("?>");
            else if (startsWith (text, p, "<![CDATA["))
            {
                const auto found = text.find ("]]>", p);
                const auto stop = found == std::string_view::npos ? text.size() : found + 3;

                for (; p < stop; ++p)
                {
                    if (startsWith (text, p, rawMarker) && p + 3 <= stop)
                    {
                        out += "]]>" + carried (marker) + "<![CDATA[";
                        p += 2;
                        any = true;
                    }
                    else
                        out += text[p];
                }
            }
            else if (startsWith (text, p, rawMarker))
            {
                out += carried (marker);
                p += rawMarker.size();
                any = true;
            }
            else if (readReference (text, p, value, length) && needsCarrying (value))
            {
                out += carried ((char32_t)value);
                p += length;
                any = true;
            }
            else
            {
                // Plain text up to the next place where anything could start.
                const auto next = std::min (text.find_first_of ("<&\xEF", p + 1), text.size());
                out.append (text.substr (p, next - p));
                p = next;
            }
        }

        return any;
    }

    // Puts carried characters back into a decoded string.
    void restoreCarried (std::string& s)
    {
        if (s.find (rawMarker) == std::string::npos)
            return;

        std::string out;
        out.reserve (s.size());

        for (size_t p = 0; p < s.size();)
        {
            // The payload: a four-byte sequence for a code point in plane 15.
            if (s.compare (p, rawMarker.size(), rawMarker) == 0 && p + 7 <= s.size()
                && (unsigned char)s[p + 3] == 0xF3 && ((unsigned char)s[p + 4] & 0xF0) == 0xB0)
            {
                const auto b1 = (char32_t)(unsigned char)s[p + 4];
                const auto b2 = (char32_t)(unsigned char)s[p + 5];
                const auto b3 = (char32_t)(unsigned char)s[p + 6];
                const auto code = ((char32_t)0x3 << 18) | ((b1 & 0x3F) << 12) | ((b2 & 0x3F) << 6) | (b3 & 0x3F);
                appendUtf8 (out, code - payloadBase);
                p += 7;
            }
            else
                out += s[p++];
        }

        s.swap (out);
    }

    struct Reader
    {
        explicit Reader (const Limits& l) : limits (l) {}

        const Limits& limits;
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
                element->attributes.push_back ({ a[0], a[1] });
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
            if (! open.empty())
                open.back()->text.append (s, (size_t)length);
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

    void restoreCarriedIn (Element& root)
    {
        std::vector<Element*> pending{ &root };

        while (! pending.empty())
        {
            auto* element = pending.back();
            pending.pop_back();
            restoreCarried (element->text);
            for (auto& attribute : element->attributes)
                restoreCarried (attribute.value);
            for (auto& child : element->children)
                pending.push_back (&child);
        }
    }

    std::optional<Element> parseGuarded (std::string_view utf8, const Limits& limits)
    {
        if (utf8.size() > limits.maxBytes || limits.maxDepth < 1)
            return std::nullopt;

        std::string prepared;
        const auto carriedAny = carryForbidden (utf8, prepared);

        // The caller's text is UTF-8 whatever its declaration says.
        const auto parser = XML_ParserCreate ("UTF-8");
        if (parser == nullptr)
            return std::nullopt;

        Reader reader (limits);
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

        constexpr size_t chunk = 1 << 20;
        auto ok = true;

        for (size_t offset = 0; ok;)
        {
            const auto size = std::min (chunk, prepared.size() - offset);
            const auto last = offset + size == prepared.size();
            ok = XML_Parse (parser, prepared.data() + offset, (int)size, last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK;
            offset += size;
            if (last)
                break;
        }

        XML_ParserFree (parser);

        if (! ok || reader.refused || ! reader.root.has_value())
            return std::nullopt;

        if (carriedAny)
            restoreCarriedIn (*reader.root);

        return std::move (reader.root);
    }
} // namespace

std::optional<Element> parse (std::string_view utf8, const Limits& limits)
{
    try
    {
        return parseGuarded (utf8, limits);
    }
    catch (...)
    {
        return std::nullopt;
    }
}
} // namespace safexml
