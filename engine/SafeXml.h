// A guarded XML reader for text that arrives from outside: plug-in states from
// hosts and presets, settings files. It reads with expat (non-recursive, strict
// about UTF-8 and well-formedness) into a small element tree, and refuses what
// JUCE's own reader would stumble over: document type declarations (and with
// them every entity), nesting deeper than a limit, oversized text, malformed
// UTF-8 and duplicated attributes. No JUCE: usable from any layer and thread.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace safexml
{
struct Attribute
{
    std::string name;
    std::string value; // UTF-8, references resolved
};

struct Element
{
    std::string tag;
    std::vector<Attribute> attributes; // document order; names are unique
    std::vector<Element> children;     // child elements, document order
    std::string text;                  // character data directly inside, joined

    // The value of the named attribute (exact, case-sensitive name), or null.
    const std::string* findAttribute (std::string_view name) const;
    std::string* findAttribute (std::string_view name);
};

struct Limits
{
    // Longest text accepted, in bytes.
    std::size_t maxBytes = 32 * 1024 * 1024;
    // Deepest nesting accepted; the root element is at depth 1.
    int maxDepth = 16;
    // Most elements and most attributes in the whole document.
    std::size_t maxElements = 100000;
    std::size_t maxAttributes = 1000000;
};

// Any thread. The root element of a whole, well-formed UTF-8 document (an XML
// declaration naming another encoding is read as UTF-8 all the same), or
// nothing when the text is refused or cannot be read. Never throws.
//
// Numeric character references to characters that XML 1.0 forbids, which
// JUCE's writer emits for such characters in text and attribute values (control
// characters, lone surrogates, U+FFFE, U+FFFF, and code points above U+10FFFF up
// to U+3FFFFF, the most a JUCE string holds), are read back as those characters,
// in UTF-8 as JUCE encodes them, so that whatever JUCE wrote reads back
// unchanged. A reference to anything larger, or to zero, is refused.
//
// Time and memory follow the text's length: it is read in one pass, carried
// without growing, and counted against the limits before expat builds anything.
std::optional<Element> parse (std::string_view utf8, const Limits& limits = {});

// As above, calling `textRead` as soon as the reader holds the text in its own
// buffer, before it builds anything: the caller can then let go of its copy,
// so that a long text is not held twice beside the tree.
std::optional<Element> parse (std::string_view utf8, const Limits& limits, const std::function<void()>& textRead);

// As above, for a text of at most `size` bytes that `read` writes straight into
// the reader's own buffer, returning how many bytes it wrote: the text is then
// never held anywhere else.
std::optional<Element> parse (std::size_t size, const std::function<std::size_t (char* buffer)>& read, const Limits& limits = {});
} // namespace safexml
