#include "SettingsCheck.h"

#include <Presets.h>
#include <SafeXml.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace pelmor::standalone
{
namespace
{
    // JUCE's names in a properties file.
    constexpr const char* fileTag = "PROPERTIES";
    constexpr const char* valueTag = "VALUE";
    constexpr std::string_view nameAttribute = "name";
    constexpr std::string_view valueAttribute = "val";

    // Settings hold a device setup and one processor state, in Base64 (four
    // characters for three bytes): room for the largest state a restore accepts.
    constexpr int64_t maxFileBytes = 64 * 1024 * 1024;

    // The program keeps five values, one of them a device setup of one element
    // with a child per MIDI input. JUCE's reader files every tag and attribute
    // name in a sorted pool and every value in a list searched from its start,
    // so thousands of them would cost seconds at each start.
    safexml::Limits fileLimits()
    {
        safexml::Limits limits;
        limits.maxBytes = (std::size_t)maxFileBytes;
        limits.maxDepth = 16;
        limits.maxElements = 1024;
        limits.maxAttributes = 4096;
        return limits;
    }

    // JUCE's reader builds an attribute's value by appending each piece between
    // two references to a copy of all that came before: the work grows with the
    // number of references times the value's length.
    constexpr int64_t maxAttributeWork = int64_t (1) << 27;

    // Stored blocks of the holder, decoded with MemoryBlock::fromBase64Encoding.
    constexpr std::string_view base64Keys[] = { "filterState" };

    juce::String fromUtf8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), (int)text.size());
    }

    // The characters JUCE's writer writes as they are; every other one it
    // spells as a reference.
    bool isWrittenAsItIs (unsigned char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || std::string_view (" .,;:-()_+=?!$#@[]/|*%~{}'\\").find ((char)c) != std::string_view::npos;
    }

    bool isCheapForJuceReader (const std::string& attributeValue)
    {
        int64_t references = 0;

        // One reference a character: an ASCII one JUCE escapes, or the lead byte of any other.
        for (const auto c : attributeValue)
            if (const auto byte = (unsigned char)c; byte < 0x80 ? ! isWrittenAsItIs (byte) : byte >= 0xc0)
                ++references;

        return references * (int64_t)attributeValue.size() <= maxAttributeWork;
    }

    // JUCE's reader takes names of its own identifier characters; beyond ASCII
    // it asks the C library, whose answer depends on the locale.
    bool isJuceName (const std::string& name)
    {
        return ! name.empty()
               && std::all_of (name.begin(), name.end(), [] (char c)
                               { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                                        || c == '_' || c == '-' || c == ':' || c == '.'; });
    }

    // Whether JUCE's writer, handed this text, gives its reader XML to parse:
    // its reader skips the same white space first. Only the first characters
    // decide, so a long value is not converted whole to find out; which
    // characters beyond ASCII count as white space depends on the locale, so
    // from the first of those on JUCE's own test decides.
    bool looksLikeXml (std::string_view text)
    {
        for (std::size_t p = 0; p < text.size(); ++p)
        {
            const auto c = (unsigned char)text[p];

            if (c == ' ' || (c >= 9 && c <= 13))
                continue;

            if (c >= 0x20 && c < 0x80)
                return c == '<';

            // Some characters on, ended where a character begins.
            auto end = std::min (text.size(), p + 64);
            while (end < text.size() && ((unsigned char)text[end] & 0xC0) == 0x80)
                ++end;

            const auto prefix = juce::String::fromUTF8 (text.data() + p, (int)(end - p));
            auto rest = prefix.getCharPointer();
            rest.incrementToEndOfWhitespace();

            if (! rest.isEmpty() || end == text.size())
                return *rest == '<';

            const auto whole = juce::String::fromUTF8 (text.data(), (int)text.size());
            auto first = whole.getCharPointer();
            first.incrementToEndOfWhitespace();
            return *first == '<';
        }

        return false;
    }

    struct Counts
    {
        std::size_t elements = 0;
        std::size_t attributes = 0;
    };

    // The guarded reader's element as a JUCE element, or why it cannot be one
    // that JUCE's writer and reader carry back unchanged. The tree's strings are
    // released as they are copied.
    std::unique_ptr<juce::XmlElement> toJuceElement (safexml::Element& element, Counts& counts, juce::String& problem)
    {
        if (! isJuceName (element.tag))
        {
            problem = "a name JUCE does not read";
            return {};
        }

        auto result = std::make_unique<juce::XmlElement> (fromUtf8 (element.tag));
        ++counts.elements;

        for (auto& attribute : element.attributes)
        {
            if (! isJuceName (attribute.name) || ! isCheapForJuceReader (attribute.value))
            {
                problem = "an attribute JUCE reads too slowly";
                return {};
            }

            result->setAttribute (juce::Identifier (fromUtf8 (attribute.name)), fromUtf8 (attribute.value));
            std::string().swap (attribute.value);
            ++counts.attributes;
        }

        // JUCE's reader drops text of white space only, as between elements,
        // and reads a line break written as CR as LF.
        const auto text = fromUtf8 (element.text).replace ("\r\n", "\n").replaceCharacter ('\r', '\n');
        std::string().swap (element.text);

        if (text.containsNonWhitespaceChars())
        {
            // The guarded reader joins the text: where it stood among the
            // elements is lost.
            if (! element.children.empty())
            {
                problem = "text beside elements";
                return {};
            }

            result->addTextElement (text);
        }

        for (auto child = element.children.rbegin(); child != element.children.rend(); ++child)
        {
            auto converted = toJuceElement (*child, counts, problem);

            if (converted == nullptr)
                return {};

            result->prependChildElement (converted.release());
        }

        return result;
    }

    // What JUCE's writer writes, counted in full but kept only within the size
    // limit: it spells characters as references of several bytes each. The
    // writer hands over most text a byte at a time, so a byte is stored
    // straight into room that starts as large as the file read (a file as JUCE
    // writes it comes out the same size) and grows only past it.
    class CappedText final : public juce::OutputStream
    {
    public:
        explicit CappedText (std::size_t expectedBytes) : expected (expectedBytes) {}

        void flush() override {}
        bool setPosition (juce::int64) override { return false; }
        juce::int64 getPosition() override { return written; }

        bool write (const void* data, size_t bytes) override
        {
            if (written + (juce::int64)bytes <= maxFileBytes)
            {
                makeRoom ((std::size_t)written + bytes);
                std::memcpy (room.get() + written, data, bytes);
            }

            written += (juce::int64)bytes;
            return true;
        }

        bool writeByte (char byte) override
        {
            if (written < maxFileBytes)
            {
                makeRoom ((std::size_t)written + 1);
                room[(std::size_t)written] = byte;
            }

            ++written;
            return true;
        }

        // What was written, while within the limit.
        std::string_view text() const { return { room.get(), (std::size_t)std::min<juce::int64> (written, maxFileBytes) }; }

        juce::int64 written = 0;

    private:
        // Room for `bytes`, which never exceed the limit: what was written
        // until now is all kept.
        void makeRoom (std::size_t bytes)
        {
            if (bytes <= capacity)
                return;

            const auto size = std::min (std::max ({ bytes, capacity * 2, expected, std::size_t (4096) }), (std::size_t)maxFileBytes);
            std::unique_ptr<char[]> larger (new char[size]);

            if (written > 0)
                std::memcpy (larger.get(), room.get(), (std::size_t)written);

            room = std::move (larger);
            capacity = size;
        }

        std::size_t expected = 0;
        std::size_t capacity = 0;
        std::unique_ptr<char[]> room;
    };

    struct Value
    {
        juce::String name;
        std::string text; // UTF-8, converted only once the file is known to be kept
        std::unique_ptr<juce::XmlElement> element;
    };

    // Whether JUCE's Base64 reader can decode the block without asking for more
    // memory than its text holds, read on the UTF-8 text itself: the size before
    // the dot is ASCII digits or refused, and the characters after it are the
    // bytes that do not continue a character.
    bool isSafeBase64Text (std::string_view stored)
    {
        const auto dot = stored.find ('.');

        // Without a dot JUCE decodes nothing.
        if (dot == std::string_view::npos)
            return true;

        const auto size = stored.substr (0, dot);

        if (size.empty() || size.size() > 10 || ! std::all_of (size.begin(), size.end(), [] (char c)
                                                               { return c >= '0' && c <= '9'; }))
            return false;

        const auto bytes = std::stoll (std::string (size));
        const auto characters = (int64_t)std::count_if (stored.begin() + (std::ptrdiff_t)dot + 1, stored.end(), [] (char c)
                                                        { return ((unsigned char)c & 0xC0) != 0x80; });
        // Six bits a character: the size may not exceed what the text encodes.
        return bytes <= std::numeric_limits<int>::max() && bytes * 8 <= characters * 6;
    }

    // No more bytes than JUCE's writer spells this attribute value in: a
    // character it writes as it is takes one, others a reference, whose
    // decimal digits grow with the character's UTF-8 length.
    int64_t writtenBytesAtLeast (std::string_view utf8)
    {
        int64_t bytes = 0;

        for (const auto c : utf8)
        {
            const auto byte = (unsigned char)c;

            if (byte < 0x80)
            {
                if (isWrittenAsItIs (byte))
                    bytes += 1;
                else if (byte == '&')
                    bytes += 5; // &amp;
                else if (byte == '"')
                    bytes += 6; // &quot;
                else if (byte == '<' || byte == '>')
                    bytes += 4; // &lt; &gt;
                else
                    bytes += byte < 10 ? 4 : (byte < 100 ? 5 : 6); // &#9; &#10; &#127;
            }
            else if (byte >= 0xF0)
                bytes += 8; // U+10000 and beyond: five digits or more
            else if (byte >= 0xE0)
                bytes += 7; // U+0800 and beyond: four digits or more
            else if (byte >= 0xC0)
                bytes += 6; // U+0080 and beyond: three digits or more
        }

        return bytes;
    }

    // No more bytes than JUCE's writer writes for these values as
    // PropertiesFile::saveAsXml lays them out (an element value counted as
    // nothing), so that a file whose rewrite would be too large is known to be
    // before any of it is built.
    int64_t rewrittenBytesAtLeast (const std::vector<Value>& values)
    {
        constexpr std::string_view header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";
        constexpr std::string_view open = "<PROPERTIES>", close = "\r\n</PROPERTIES>\r\n";
        constexpr std::string_view entry = "\r\n  <VALUE name=\"\"", stored = " val=\"\"/>";

        if (values.empty())
            return (int64_t)(header.size() + std::string_view ("<PROPERTIES/>\r\n").size());

        auto bytes = (int64_t)(header.size() + open.size() + close.size());

        for (const auto& value : values)
        {
            bytes += (int64_t)entry.size() + writtenBytesAtLeast (value.name.toRawUTF8());

            if (value.element == nullptr)
                bytes += (int64_t)stored.size() + writtenBytesAtLeast (value.text);
        }

        return bytes;
    }

    // The settings as JUCE's PropertiesFile reads them from the guarded
    // reader's tree and then writes them back, or why they cannot be.
    juce::String asJuceWritesIt (safexml::Element root, CappedText& out)
    {
        if (! fromUtf8 (root.tag).equalsIgnoreCase (fileTag))
            return "not a settings file";

        const auto limits = fileLimits();
        Counts counts{ 1, 0 };
        std::vector<Value> values;
        std::unordered_map<std::string, std::size_t> byName;

        for (auto& child : root.children)
        {
            // JUCE takes every element whose tag matches ignoring case as a value.
            if (! fromUtf8 (child.tag).equalsIgnoreCase (valueTag))
                continue;

            const auto* name = child.findAttribute (nameAttribute);

            if (name == nullptr || name->empty())
                continue;

            if (! isCheapForJuceReader (*name))
                return "an attribute JUCE reads too slowly";

            Value value;
            value.name = fromUtf8 (*name);
            juce::String problem;

            if (! child.children.empty())
            {
                // Its first element, written out, is the value.
                value.element = toJuceElement (child.children.front(), counts, problem);
            }
            else if (auto* stored = child.findAttribute (valueAttribute); stored != nullptr)
            {
                // JUCE's writer hands every value that starts like XML to its
                // own reader and, when that reads it, writes the element. The
                // value is looked at where it is, and converted only once it
                // is kept.
                if (looksLikeXml (*stored))
                {
                    auto valueLimits = limits;
                    valueLimits.maxDepth -= 2; // under the root and its value
                    // The value's text goes once the reader holds it.
                    auto parsed = safexml::parse (*stored, valueLimits, [stored]
                                                  { std::string().swap (*stored); });

                    if (! parsed.has_value())
                        return "a value that reads as damaged XML";

                    value.element = toJuceElement (*parsed, counts, problem);
                }
                else if (! isCheapForJuceReader (*stored))
                {
                    return "an attribute JUCE reads too slowly";
                }
                else
                {
                    value.text = std::move (*stored);
                }
            }

            if (problem.isNotEmpty())
                return problem;

            for (const auto key : base64Keys)
                if (value.name.equalsIgnoreCase (juce::String (key.data(), key.size()))
                    && (value.element != nullptr || ! isSafeBase64Text (value.text)))
                    return "bad \"" + juce::String (key.data(), key.size()) + "\"";

            // A name seen before keeps its place and takes the later value.
            if (const auto [place, isNew] = byName.try_emplace (*name, values.size()); isNew)
                values.push_back (std::move (value));
            else
                values[place->second] = std::move (value);
        }

        root = {};

        // What is written back must pass this check again unchanged.
        for (const auto& value : values)
        {
            ++counts.elements;
            counts.attributes += value.element != nullptr ? 1 : 2;
        }

        if (counts.elements > limits.maxElements || counts.attributes > limits.maxAttributes)
            return "too many values";

        if (rewrittenBytesAtLeast (values) > maxFileBytes)
            return "too large";

        // As PropertiesFile::saveAsXml writes them.
        juce::XmlElement file (fileTag);

        for (auto value = values.rbegin(); value != values.rend(); ++value)
        {
            auto* entry = new juce::XmlElement (valueTag);
            entry->setAttribute ("name", value->name);

            if (value->element != nullptr)
            {
                entry->addChildElement (value->element.release());
            }
            else
            {
                entry->setAttribute ("val", fromUtf8 (value->text));
                std::string().swap (value->text);
            }

            file.prependChildElement (entry);
        }

        file.writeTo (out, {});

        if (out.written > maxFileBytes)
            return "too large";

        return {};
    }

    // The bytes read into `buffer`, up to `size`: fewer only where the stream ends.
    std::size_t readFully (juce::InputStream& in, char* buffer, std::size_t size)
    {
        std::size_t done = 0;

        while (done < size)
        {
            const auto read = in.read (buffer + done, (int)std::min<std::size_t> (size - done, 1 << 30));

            if (read <= 0)
                break;

            done += (std::size_t)read;
        }

        return done;
    }

    // The settings file read into the guarded reader's tree, or nothing when it
    // is refused; `tooLarge` tells when that is for its size.
    std::optional<safexml::Element> readTree (juce::FileInputStream& in, bool& tooLarge)
    {
        const auto size = in.getTotalLength();

        if (size > maxFileBytes)
        {
            tooLarge = true;
            return std::nullopt;
        }

        if (size > 0)
        {
            // Straight into the reader's own buffer, so that the text is held
            // once; with one byte more read to know that the file ends there.
            auto grew = false;
            auto root = safexml::parse (
                (std::size_t)size, [&] (char* buffer) -> std::size_t
                {
                    const auto read = readFully (in, buffer, (std::size_t)size);
                    char more = 0;
                    grew = read == (std::size_t)size && in.read (&more, 1) > 0;
                    // More than the buffer holds: refused, and read again below.
                    return grew ? (std::size_t)size + 1 : read;
                },
                fileLimits());

            if (! grew)
                return root;

            in.setPosition (0);
        }

        // A file whose size is not known beforehand, or that grew while read:
        // read until it ends, one byte over the limit being enough to know it
        // is too large.
        juce::MemoryBlock bytes;

        if (in.readIntoMemoryBlock (bytes, (juce::pointer_sized_int)maxFileBytes + 1) > (size_t)maxFileBytes)
        {
            tooLarge = true;
            return std::nullopt;
        }

        // The file's bytes go once the reader holds them.
        return safexml::parse ({ static_cast<const char*> (bytes.getData()), bytes.getSize() }, fileLimits(), [&bytes]
                               { bytes.reset(); });
    }

    bool holdsExactly (const juce::File& file, std::string_view text)
    {
        juce::FileInputStream in (file);

        if (! in.openedOk() || in.getTotalLength() != (juce::int64)text.size())
            return false;

        std::vector<char> buffer (1 << 16);

        for (std::size_t done = 0; done < text.size();)
        {
            const auto wanted = (int)std::min (buffer.size(), text.size() - done);

            if (in.read (buffer.data(), wanted) != wanted || std::memcmp (buffer.data(), text.data() + done, (size_t)wanted) != 0)
                return false;

            done += (std::size_t)wanted;
        }

        return true;
    }

    // As XmlElement::writeTo a file, also refusing a write that stops short.
    bool replaceWithBytes (const juce::File& file, std::string_view text)
    {
        juce::TemporaryFile temporary (file);

        {
            juce::FileOutputStream out (temporary.getFile());

            if (out.failedToOpen() || ! out.write (text.data(), text.size()))
                return false;

            out.flush();

            if (out.getStatus().failed())
                return false;
        }

        return temporary.getFile().getSize() == (juce::int64)text.size() && temporary.overwriteTargetFileWithTemporary();
    }
} // namespace

bool isSafeBase64Block (const juce::String& stored)
{
    return isSafeBase64Text (stored.toRawUTF8());
}

juce::String settingsFileProblem (const juce::File& settingsFile)
{
    // As JUCE tests it: a link to nothing is no file.
    if (! settingsFile.exists())
        return {};

    if (! isRegularFile (settingsFile))
        return "not a regular file";

    std::optional<safexml::Element> root;
    CappedText text ((std::size_t)std::clamp<juce::int64> (settingsFile.getSize(), 0, maxFileBytes));

    {
        juce::FileInputStream in (settingsFile);

        if (in.failedToOpen())
            return "cannot be read";

        auto tooLarge = false;
        root = readTree (in, tooLarge);

        if (tooLarge)
            return "too large";
    }

    if (! root.has_value())
        return "damaged XML";

    if (const auto problem = asJuceWritesIt (std::move (*root), text); problem.isNotEmpty())
        return problem;

    if (! holdsExactly (settingsFile, text.text()) && ! replaceWithBytes (settingsFile, text.text()))
        return "cannot be written as JUCE writes it";

    return {};
}

juce::File setSettingsFileAside (const juce::File& settingsFile)
{
    const auto aside = settingsFile.getSiblingFile (settingsFile.getFileName() + ".unreadable").getNonexistentSibling (false);

    // A rename only: JUCE's move falls back to copying, which would block on a
    // FIFO and never end on a device.
    const auto path = [] (const juce::File& file)
    { return std::filesystem::path (std::u8string (reinterpret_cast<const char8_t*> (file.getFullPathName().toRawUTF8()))); };
    std::error_code error;
    std::filesystem::rename (path (settingsFile), path (aside), error);
    return error ? juce::File() : aside;
}
} // namespace pelmor::standalone
