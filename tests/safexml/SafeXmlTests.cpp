// The guarded XML reader: what it refuses, and what it reads back exactly.
#include "SafeXml.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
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
        { "surrogate reference", "<S a=\"&#xD800;\"/>" },
        { "too deep", nested (17) },
        { "far too deep", nested (100000) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_FALSE (safexml::parse (c.text).has_value());
    }
}

TEST (SafeXml, HonoursItsLimits)
{
    EXPECT_TRUE (safexml::parse (nested (16)).has_value());
    EXPECT_TRUE (safexml::parse (nested (3), { .maxDepth = 3 }).has_value());
    EXPECT_FALSE (safexml::parse (nested (4), { .maxDepth = 3 }).has_value());

    const std::string text = "<S a=\"1\"><b/><b/></S>";
    EXPECT_TRUE (safexml::parse (text, { .maxBytes = text.size() }).has_value());
    EXPECT_FALSE (safexml::parse (text, { .maxBytes = text.size() - 1 }).has_value());
    EXPECT_FALSE (safexml::parse (text, { .maxElements = 2 }).has_value());
    EXPECT_FALSE (safexml::parse (text, { .maxAttributes = 0 }).has_value());
}

TEST (SafeXml, ReadsTheTreeInDocumentOrder)
{
    const auto root = safexml::parse ("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                                      "<!-- saved --><STATE pattern=\"x &amp; &lt;y&gt; &quot;\xC3\xA9&quot;\" b='2'>"
                                      "<PARAM id=\"mix\" value=\"0.5\"/>text<![CDATA[<raw> &#1;]]><PARAM id=\"attack\"><deep/></PARAM></STATE>");
    ASSERT_TRUE (root.has_value());
    EXPECT_EQ (root->tag, "STATE");
    ASSERT_EQ (root->attributes.size(), 2u);
    EXPECT_EQ (root->attributes[0].name, "pattern");
    EXPECT_EQ (*root->findAttribute ("pattern"), "x & <y> \"\xC3\xA9\"");
    EXPECT_EQ (*root->findAttribute ("b"), "2");
    EXPECT_EQ (root->findAttribute ("B"), nullptr);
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

    const auto text = safexml::parse ("<S>&#2;<![CDATA[\xEF\xB7\x90&#2;]]></S>");
    ASSERT_TRUE (text.has_value());
    EXPECT_EQ (text->text, "\x02\xEF\xB7\x90&#2;");
}
