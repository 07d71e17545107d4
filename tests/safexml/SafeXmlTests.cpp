// The guarded XML reader: what it refuses, and what it reads back exactly.
#include "SafeXml.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>

namespace
{
// Opens depth nested elements and then closes them all. For example, nested(2) is
// "<a><a></a></a>". The root counts as one level, so nested(17) is seventeen deep.
std::string nested (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    return text;
}
} // namespace

TEST (SafeXml, RefusesWhatCouldHurtOrMislead)
{
    using namespace std::string_literals;
    const struct
    {
        const char* name;
        // text is a std::string so that the "zero byte" case, built with the s suffix, keeps its
        // embedded NUL; a const char* would end at it.
        std::string text;
    } cases[] = {
        { "empty", "" },
        { "not XML", "not xml" },
        { "unclosed", "<S>" },
        { "two roots", "<a/><b/>" },
        { "stray processing instruction", "<S><?\"?>\"" },
        { "lead byte at the end", "<S>\xED" },
        { "overlong encoding", "<S a=\"\xC0\xAF\"/>" },
        { "encoded surrogate", "<S a=\"\xED\xA0\x80\"/>" },
        { "stray continuation byte", "<S value=\"0\xB6.0\"/>" },
        { "document type", "<!DOCTYPE S><S/>" },
        { "recursive entity", "<?xml version=\"1.0\"?><!DOCTYPE STATE [<!ENTITY a \"&&a;\">]><STATE pattern=\"&a;\"/>" },
        { "entity expansion", "<!DOCTYPE S [<!ENTITY a \"aaaa\"><!ENTITY b \"&a;&a;&a;\">]><S x=\"&b;\"/>" },
        { "external entity", "<!DOCTYPE S [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><S>&e;</S>" },
        { "undeclared entity", "<S x=\"&a;\"/>" },
        { "duplicated attribute", "<PARAM id=\"length\" id=\"sync\" value=\"1.0\"/>" },
        { "zero byte", "<S>\0</S>"s },
        { "null reference", "<S a=\"&#0;\"/>" },
        { "reference beyond any character", "<S a=\"&#x400000;\"/>" },
        { "too deep", nested (17) },
        { "far too deep", nested (100000) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Every case must be refused outright; no partial tree is accepted.
        EXPECT_FALSE (safexml::parse (c.text).has_value());
    }
}

TEST (SafeXml, HonoursItsLimits)
{
    // The default depth limit accepts 16 levels, and the case list expects 17 to be refused. A
    // maxDepth of 3 likewise accepts exactly three levels.
    EXPECT_TRUE (safexml::parse (nested (16)).has_value());
    EXPECT_TRUE (safexml::parse (nested (3), { .maxDepth = 3 }).has_value());
    EXPECT_FALSE (safexml::parse (nested (4), { .maxDepth = 3 }).has_value());

    // This text is 21 bytes long and holds three elements and one attribute. maxBytes equal to its
    // size passes, one byte less fails, and lower element or attribute limits refuse it. Options
    // that are not named keep their defaults.
    const std::string text = "<S a=\"1\"><b/><b/></S>";
    EXPECT_TRUE (safexml::parse (text, { .maxBytes = text.size() }).has_value());
    EXPECT_FALSE (safexml::parse (text, { .maxBytes = text.size() - 1 }).has_value());
    EXPECT_FALSE (safexml::parse (text, { .maxElements = 2 }).has_value());
    EXPECT_FALSE (safexml::parse (text, { .maxAttributes = 0 }).has_value());
}

TEST (SafeXml, ReadsTheTreeInDocumentOrder)
{
    // Despite the declared ISO-8859-1 encoding, the test expects the bytes C3 A9 to come back
    // unchanged in the attribute.
    const auto root = safexml::parse ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                                      "<!-- saved --><STATE pattern=\"x &amp; &lt;y&gt; &quot;\xC3\xA9&quot;\" b='2'>"
                                      "<PARAM id=\"mix\" value=\"0.5\"/>text<![CDATA[<raw> &#1;]]><PARAM id=\"attack\"><deep/></PARAM></STATE>");
    ASSERT_TRUE (root.has_value());
    EXPECT_EQ (root->tag, "STATE");
    // Attributes keep their document order, and the lookup is case-sensitive, so "B" finds
    // nothing.
    ASSERT_EQ (root->attributes.size(), 2u);
    EXPECT_EQ (root->attributes[0].name, "pattern");
    EXPECT_EQ (*root->findAttribute ("pattern"), "x & <y> \"\xC3\xA9\"");
    EXPECT_EQ (*root->findAttribute ("b"), "2");
    EXPECT_EQ (root->findAttribute ("B"), nullptr);
    // The root's text joins its own character data with its CDATA, which stays literal, so "&#1;"
    // is kept as written. Comments and the children's content are left out.
    EXPECT_EQ (root->text, "text<raw> &#1;");
    ASSERT_EQ (root->children.size(), 2u);
    EXPECT_EQ (*root->children[0].findAttribute ("id"), "mix");
    EXPECT_EQ (root->children[1].children.at (0).tag, "deep");
}

TEST (SafeXml, ReadsBackCharactersThatJuceWritesAsReferences)
{
    // JUCE writes every character beyond plain ASCII as a numeric reference,
    // including those XML 1.0 forbids; the marker used to carry them must
    // itself come back unchanged, raw or referenced, in CDATA too.
    const struct
    {
        const char* name;
        std::string text;
        std::string expected;
    } cases[] = {
        { "control characters", "<S a=\"&#1;x&#31;&#x8;&#9;&#10;&#13;\"/>", "\x01x\x1F\x08\t\n\r" },
        { "noncharacters", "<S a=\"&#65534;&#xFFFF;\"/>", "\xEF\xBF\xBE\xEF\xBF\xBF" },
        { "emoji and accents", "<S a=\"&#128512;&#233;\"/>", "\xF0\x9F\x98\x80\xC3\xA9" },
        { "the marker", "<S a=\"&#64976;\xEF\xB7\x90&#xF0041;\"/>", "\xEF\xB7\x90\xEF\xB7\x90\xF3\xB0\x81\x81" },
        { "a reference too long to read", "<S a=\"&#00000000000065;\"/>", "A" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto root = safexml::parse (c.text);
        ASSERT_TRUE (root.has_value());
        EXPECT_EQ (*root->findAttribute ("a"), c.expected);
    }

    // Outside CDATA, "&#2;" becomes byte 02; inside CDATA, both the raw U+FDD0 and "&#2;" stay as
    // written.
    const auto text = safexml::parse ("<S>&#2;<![CDATA[\xEF\xB7\x90&#2;]]></S>");
    ASSERT_TRUE (text.has_value());
    EXPECT_EQ (text->text, "\x02\xEF\xB7\x90&#2;");
}

namespace
{
// A code point in UTF-8 as JUCE's strings hold it: surrogates encoded like any
// other character, and four bytes up to U+3FFFFF.
std::string juceUtf8 (char32_t c)
{
    // Each branch uses the UTF-8 byte layout with no check for surrogates. For example, U+00E9
    // gives 0xC0|3 and 0x80|0x29, which is C3 A9.
    if (c < 0x80)
        return std::string (1, (char)c);
    if (c < 0x800)
        return { (char)(0xC0 | (c >> 6)), (char)(0x80 | (c & 0x3F)) };
    if (c < 0x10000)
        return { (char)(0xE0 | (c >> 12)), (char)(0x80 | ((c >> 6) & 0x3F)), (char)(0x80 | (c & 0x3F)) };
    // U+1F600 gives F0, 0x80|0x1F, 0x80|0x18, 0x80, which is F0 9F 98 80, the emoji case above. Up
    // to U+3FFFFF, the lead byte takes whatever bits lie above bit 18.
    return { (char)(0xF0 | (c >> 18)), (char)(0x80 | ((c >> 12) & 0x3F)), (char)(0x80 | ((c >> 6) & 0x3F)), (char)(0x80 | (c & 0x3F)) };
}

// Writes digits in upper-case hex or in decimal, after zeros leading zeros. For example,
// reference('A', true, 2) is "&#x0041;". The 16-byte buffer holds any unsigned value's digits.
std::string reference (char32_t c, bool hex, int zeros = 0)
{
    char digits[16];
    std::snprintf (digits, sizeof (digits), hex ? "%X" : "%u", (unsigned)c);
    return std::string (hex ? "&#x" : "&#") + std::string ((size_t)zeros, '0') + digits + ";";
}
} // namespace

TEST (SafeXml, ReadsBackAReferenceToEveryCharacterAJuceStringHolds)
{
    // Code points from 1 up to U+3FFFFF, each as JUCE writes it (decimal) and in
    // hex, in an attribute and in text: every one of the first three planes and
    // around the ends of Unicode and of what JUCE holds, every 61st elsewhere.
    constexpr char32_t last = 0x3FFFFF;
    // Steps by 1 below 0x30000 and within 0x800 either side of 0x10FFFF and of 0x3FFFFF; elsewhere
    // it steps by 61. The window around 0x10FFFF covers c from 0x10F800 up to 0x1107FE.
    auto following = [] (char32_t c) -> char32_t
    {
        const auto near = [c] (char32_t edge)
        { return c + 0x800 > edge && c < edge + 0x800; };
        return c < 0x30000 || near (0x10FFFF) || near (last) ? c + 1 : c + 61;
    };

    for (char32_t c = 1; c <= last;)
    {
        std::string attribute = "<S a=\"";
        std::string text;
        std::string expected;
        const auto first = c;

        // Each batch stops once the attribute reaches 200000 bytes, so the whole range is split
        // into many bounded documents. Decimal references go in the attribute and hex references
        // in the text, and both must decode to the same bytes.
        for (; c <= last && attribute.size() < 200000; c = following (c))
        {
            attribute += reference (c, false);
            text += reference (c, true);
            expected += juceUtf8 (c);
        }

        SCOPED_TRACE ((unsigned)first);
        const auto root = safexml::parse (attribute + "\">" + text + "</S>");
        // ASSERT ends the test at the first failing batch instead of reporting every later one.
        ASSERT_TRUE (root.has_value());
        ASSERT_EQ (*root->findAttribute ("a"), expected);
        ASSERT_EQ (root->text, expected);
    }
}

TEST (SafeXml, ReadsLongReferencesAsWhatTheyDenoteOrRefusesThem)
{
    const struct
    {
        const char* name;
        std::string reference;
        // The strings test the reading of long references. Leading zeros must not make a reference
        // unreadable. A value that would wrap around, such as 2^64+65, which is
        // "&#18446744073709551681;", must be refused rather than read as 'A'.
        std::optional<std::string> expected; // nothing: the text is refused
    } cases[] = {
        { "a letter after forty zeros", reference ('A', false, 40), "A" },
        { "a letter after forty zeros, hex", reference ('A', true, 40), "A" },
        { "a control character after many zeros", reference (1, false, 1000), "\x01" },
        { "a control character after many zeros, hex", reference (0x1F, true, 1000), "\x1F" },
        { "a high surrogate after many zeros", reference (0xD800, false, 300), juceUtf8 (0xD800) },
        { "a low surrogate after many zeros, hex", reference (0xDFFF, true, 300), juceUtf8 (0xDFFF) },
        { "a noncharacter after zeros", reference (0xFFFF, true, 20), juceUtf8 (0xFFFF) },
        { "the last Unicode character after zeros", reference (0x10FFFF, false, 20), juceUtf8 (0x10FFFF) },
        { "beyond Unicode after zeros", reference (0x110000, true, 20), juceUtf8 (0x110000) },
        { "the largest a JUCE string holds", reference (0x3FFFFF, false, 20), juceUtf8 (0x3FFFFF) },
        { "one more than a JUCE string holds", reference (0x400000, false), std::nullopt },
        { "one more than a JUCE string holds, hex with zeros", reference (0x400000, true, 50), std::nullopt },
        { "a letter plus 2^64", "&#18446744073709551681;", std::nullopt },
        { "a control character plus 2^64, hex", "&#x10000000000000001;", std::nullopt },
        { "a letter plus 16^12, hex", "&#x1000000000041;", std::nullopt },
        { "a digit string longer than any number", "&#" + std::string (5000, '9') + ";", std::nullopt },
        { "zero after zeros", "&#0000000000000000;", std::nullopt },
        { "no digits", "&#x;", std::nullopt },
        { "an upper-case X", "&#X41;", std::nullopt },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Each reference is tried both in an attribute and in text, and both must agree on
        // refusing it or on what they produce.
        for (const auto& text : { "<S a=\"" + c.reference + "\"/>", "<S>" + c.reference + "</S>" })
        {
            const auto root = safexml::parse (text);
            ASSERT_EQ (root.has_value(), c.expected.has_value());
            if (root.has_value())
            {
                // A root with no attributes means the reference was placed in its text.
                EXPECT_EQ (root->attributes.empty() ? root->text : *root->findAttribute ("a"), *c.expected);
            }
        }
    }
}

TEST (SafeXml, KeepsTheTextsOwnU_FDD0ApartFromCarriedCharacters)
{
    // U+FDD0 raw, referenced, in CDATA, beside carried characters; and in
    // comments, processing instructions and attribute values quoted either way,
    // where the reader must keep count of what expat reads as text.
    const std::string u = "\xEF\xB7\x90";
    // Each case gives the expected attribute value and text after the document's own U+FDD0 bytes
    // are mixed with referenced characters. Text inside comments and processing instructions must
    // add nothing to either.
    const struct
    {
        const char* name;
        std::string text;
        std::string attribute;
        std::string content;
    } cases[] = {
        { "raw and referenced around carried ones", "<S a=\"" + u + "&#1;&#64976;&#xD800;" + u + "\">&#2;" + u + "&#xFDD0;</S>",
          u + "\x01" + u + juceUtf8 (0xD800) + u, "\x02" + u + u },
        { "in CDATA between carried ones", "<S a=\"&#3;\"><![CDATA[" + u + "&#1;" + u + "]]>&#4;<![CDATA[]]>" + u + "</S>",
          "\x03", u + "&#1;" + u + "\x04" + u },
        { "comments and instructions hold none", "<?xml version=\"1.0\"?><!--" + u + "&#1;--><S a=\"&#5;\"><!-- " + u + " &#1; --><?p " + u + "&#1;?>" + u + "&#6;</S><!--" + u + "-->",
          "\x05", u + "\x06" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto root = safexml::parse (c.text);
        ASSERT_TRUE (root.has_value());
        EXPECT_EQ (*root->findAttribute ("a"), c.attribute);
        EXPECT_EQ (root->text, c.content);
    }

    // In 'a' a '>' and a '"' sit inside single quotes; in 'b' apostrophes sit inside double
    // quotes. Neither value may end early.
    const auto quoted = safexml::parse ("<S a='x>\"" + u + "&#7;' b=\"'&#8;'&gt;\"/>");
    ASSERT_TRUE (quoted.has_value());
    EXPECT_EQ (*quoted->findAttribute ("a"), "x>\"" + u + "\x07");
    EXPECT_EQ (*quoted->findAttribute ("b"), "'\x08'>");

    // A raw '<' in a value is not XML, carried characters or not.
    EXPECT_FALSE (safexml::parse ("<S a='&#1;<' b=\"" + u + "\"/>").has_value());
}

TEST (SafeXml, EndsCommentsInstructionsAndSectionsWhereXmlDoes)
{
    // A reference is carried only where expat reads it into the tree: a markup
    // ended too early or too late turns a carried character into another, or
    // refuses a document that is well formed.
    const std::string u = "\xEF\xB7\x90";
    // Each case gives the root's expected text; a refused document compares as "(refused)".
    const struct
    {
        const char* name;
        std::string text;
        std::string content;
    } cases[] = {
        { "an empty comment", "<r>&#2;<!---->&#4;</r>", "\x02\x04" },
        { "a comment that starts with '>'", "<r>&#2;<!-->&#3;-->&#4;</r>", "\x02\x04" },
        { "'<!-->' runs on to the next '-->'", "<r><!-->&#2;<a b=\"-->\"&#3;<x/></r>", "\"\x03" },
        { "the same with the text's own U+FDD0 after it", "<r><!-->&#2;<a b=\"-->\"" + u + "<x/></r>", "\"" + u },
        { "a comment that starts with '->' before the root", "<!--->&#1;--><r>&#2;</r>", "\x02" },
        { "an instruction holding '>'", "<r>&#2;<?p -> &#3; ?>&#4;</r>", "\x02\x04" },
        { "an instruction holding a comment's start", "<r>&#2;<?p <!-- &#3;?>&#4;<!-- ?> --></r>", "\x02\x04" },
        { "a section ended by ']]]>'", "<r>&#2;<![CDATA[&#3;]]]>&#4;</r>", "\x02&#3;]\x04" },
        { "a section holding a comment's end", "<r>&#2;<![CDATA[-->&#3;" + u + "]]>&#4;</r>", "\x02-->&#3;" + u + "\x04" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto root = safexml::parse (c.text);
        // In "'<!-->' runs on", the comment starts at "<!--" and swallows ">&#2;<a b=\"" up to
        // "-->". What remains is "\"&#3;<x/>", which gives text "\"" followed by byte 03.
        EXPECT_EQ (root.has_value() ? root->text : "(refused)", c.content);
    }
}
