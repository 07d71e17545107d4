#include "SettingsCheck.h"

#include <Presets.h>
#include <SafeXml.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace pelmor::standalone
{
namespace
{
    // A file of the program's size never comes near this: a device setup and one
    // stored state in Base64 (four characters for three bytes) fit with room to
    // spare; hostile files stop here.
    constexpr int64_t maxFileBytes = 64 * 1024 * 1024;

    // The largest stored state a restore reads: 32 MiB of XML in JUCE's block,
    // with its eight bytes of header and closing zero.
    constexpr int64_t maxStateBytes = 32 * 1024 * 1024 + 9;

    // Far beyond any real machine, yet small enough that JUCE's readers of these
    // values (a channel mask costs the square of its length) stay instant.
    constexpr std::size_t maxNameBytes = 1024;
    constexpr std::size_t maxChannels = 1024;
    constexpr std::size_t maxMidiInputs = 256;
    constexpr int64_t maxBufferSize = 1 << 20;
    constexpr int maxSampleRateDigits = 6; // below 1 MHz, where JUCE writes no exponent
    constexpr int maxFractionDigits = 20;
#ifdef PATH_MAX
    constexpr std::size_t maxPathBytes = PATH_MAX;
#else
    constexpr std::size_t maxPathBytes = 4096;
#endif

    // The file's root and its values, a device setup and its MIDI inputs, and
    // their attributes, with room to spare.
    safexml::Limits fileLimits()
    {
        safexml::Limits limits;
        limits.maxBytes = (std::size_t)maxFileBytes;
        limits.maxDepth = 4;
        limits.maxElements = 16 + maxMidiInputs;
        limits.maxAttributes = 32 + 2 * maxMidiInputs;
        return limits;
    }

    bool isDigit (char c) { return c >= '0' && c <= '9'; }

    bool allDigits (std::string_view text)
    {
        return ! text.empty() && std::all_of (text.begin(), text.end(), isDigit);
    }

    // Decimal digits as JUCE writes a number: no sign, no leading zero.
    std::optional<int64_t> plainNumber (std::string_view digits, std::size_t maxDigits)
    {
        if (! allDigits (digits) || digits.size() > maxDigits || (digits.size() > 1 && digits[0] == '0'))
            return std::nullopt;

        int64_t value = 0;

        for (const auto c : digits)
            value = value * 10 + (c - '0');

        return value;
    }

    // A window position: an int as JUCE writes one.
    bool isWindowPosition (std::string_view text)
    {
        const auto negative = ! text.empty() && text[0] == '-';
        const auto value = plainNumber (text.substr (negative ? 1 : 0), 10);
        return value.has_value() && ! (negative && *value == 0)
               && (negative ? -*value >= std::numeric_limits<int>::min() : *value <= std::numeric_limits<int>::max());
    }

    bool isFlag (std::string_view text) { return text == "0" || text == "1"; }

    // The characters of JUCE's Base64 form, digits and its size's point among them.
    constexpr std::string_view base64Alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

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

        if (size.size() > 10 || ! allDigits (size))
            return false;

        const auto bytes = std::stoll (std::string (size));
        const auto characters = (int64_t)std::count_if (stored.begin() + (std::ptrdiff_t)dot + 1, stored.end(), [] (char c)
                                                        { return ((unsigned char)c & 0xC0) != 0x80; });
        // Six bits a character: the size may not exceed what the text encodes.
        return bytes <= std::numeric_limits<int>::max() && bytes * 8 <= characters * 6;
    }

    // The stored state: "size.text" as MemoryBlock::toBase64Encoding writes it,
    // every character of its alphabet and exactly as many as the size needs, so
    // that it passes the Base64 screen above by its form alone.
    bool isStoredState (std::string_view text)
    {
        const auto dot = text.find ('.');

        if (dot == std::string_view::npos)
            return false;

        const auto size = plainNumber (text.substr (0, dot), 10);
        const auto encoded = text.substr (dot + 1);

        return size.has_value() && *size <= maxStateBytes && (int64_t)encoded.size() == (*size * 8 + 5) / 6
               && encoded.find_first_not_of (base64Alphabet) == std::string_view::npos;
    }

    // The last state file: JUCE stores full path names.
    bool isPath (std::string_view text)
    {
        return ! text.empty() && text[0] == '/' && text.size() <= maxPathBytes;
    }

    bool isName (std::string_view text) { return text.size() <= maxNameBytes; }

    // A sample rate as JUCE writes a double of this size: digits, a point and
    // digits, no sign or exponent, at least 1; or none, for a device chosen
    // with no channels, which is not opened and knows no rate.
    bool isSampleRate (std::string_view text)
    {
        if (text == "0.0")
            return true;

        const auto point = text.find ('.');
        const auto whole = plainNumber (text.substr (0, point), maxSampleRateDigits);

        if (! whole.has_value() || *whole < 1)
            return false;

        return point == std::string_view::npos
               || (allDigits (text.substr (point + 1)) && text.size() - point - 1 <= (std::size_t)maxFractionDigits);
    }

    // 0 for a device that is not opened, as for its rate.
    bool isBufferSize (std::string_view text)
    {
        const auto value = plainNumber (text, 7);
        return value.has_value() && *value <= maxBufferSize;
    }

    // A channel mask as BigInteger::toString (2) writes it.
    bool isChannelMask (std::string_view text)
    {
        return ! text.empty() && text.size() <= maxChannels && text.find_first_not_of ("01") == std::string_view::npos
               && (text == "0" || text[0] == '1');
    }

    using Check = bool (*) (std::string_view);

    struct Rule
    {
        std::string_view name;
        Check check;            // of the value's text
        bool isElement = false; // or an element in its place, when there is one
    };

    // What AudioDeviceManager writes of a device setup, and of each MIDI input.
    constexpr Rule deviceSetupAttributes[] = {
        { "deviceType", isName },
        { "audioOutputDeviceName", isName },
        { "audioInputDeviceName", isName },
        { "audioDeviceRate", isSampleRate },
        { "audioDeviceBufferSize", isBufferSize },
        { "audioDeviceInChans", isChannelMask },
        { "audioDeviceOutChans", isChannelMask },
        { "defaultMidiOutput", isName },
        { "defaultMidiOutputDevice", isName },
    };

    constexpr Rule midiInputAttributes[] = {
        { "name", isName },
        { "identifier", isName },
    };

    template <std::size_t count>
    bool hasOnly (const safexml::Element& element, const Rule (&rules)[count])
    {
        return std::all_of (element.attributes.begin(), element.attributes.end(), [&] (const safexml::Attribute& attribute)
                            { return std::any_of (std::begin (rules), std::end (rules), [&] (const Rule& rule)
                                                  { return rule.name == attribute.name && rule.check (attribute.value); }); });
    }

    bool isDeviceSetup (const safexml::Element& setup)
    {
        return setup.tag == "DEVICESETUP" && hasOnly (setup, deviceSetupAttributes) && setup.children.size() <= maxMidiInputs
               && std::all_of (setup.children.begin(), setup.children.end(), [] (const safexml::Element& input)
                               { return input.tag == "MIDIINPUT" && input.children.empty() && hasOnly (input, midiInputAttributes); });
    }

    // Until a device is chosen in the audio settings the device manager has no
    // setup to give, and the holder stores an empty value.
    bool isNoDeviceSetup (std::string_view text) { return text.empty(); }

    // The values the program and JUCE's plug-in holder keep; "audioSetup" alone
    // is stored as an element.
    constexpr Rule valueRules[] = {
        { "audioSetup", isNoDeviceSetup, true },
        { "shouldMuteInput", isFlag },
        { "filterState", isStoredState },
        { "lastStateFile", isPath },
        { "windowX", isWindowPosition },
        { "windowY", isWindowPosition },
    };

    juce::String fromUtf8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), (int)text.size());
    }

    std::unique_ptr<juce::XmlElement> toJuceElement (const safexml::Element& element)
    {
        auto result = std::make_unique<juce::XmlElement> (fromUtf8 (element.tag));

        for (const auto& attribute : element.attributes)
            result->setAttribute (juce::Identifier (fromUtf8 (attribute.name)), fromUtf8 (attribute.value));

        for (const auto& child : element.children)
            result->addChildElement (toJuceElement (child).release());

        return result;
    }

    // The settings as PropertiesFile::saveAsXml writes the values understood, or
    // why they are not the program's: an unknown or repeated key, or a value out
    // of its shape. What the file holds beside them (text, other attributes or
    // elements, another layout) only shows when the bytes are compared.
    juce::String asTheProgramWritesIt (const safexml::Element& root, juce::MemoryOutputStream& out)
    {
        if (root.tag != "PROPERTIES")
            return "not a settings file";

        juce::XmlElement file ("PROPERTIES");
        std::vector<std::string_view> seen;

        for (const auto& child : root.children)
        {
            const auto* name = child.findAttribute ("name");
            const auto* rule = name == nullptr ? nullptr
                                               : std::find_if (std::begin (valueRules), std::end (valueRules), [&] (const Rule& r)
                                                               { return r.name == *name; });

            if (child.tag != "VALUE" || rule == nullptr || rule == std::end (valueRules))
                return "an unknown value";

            if (std::find (seen.begin(), seen.end(), rule->name) != seen.end())
                return "\"" + juce::String (rule->name.data(), rule->name.size()) + "\" twice";

            seen.push_back (rule->name);
            const auto* stored = child.findAttribute ("val");
            auto* entry = file.createNewChildElement ("VALUE");
            entry->setAttribute ("name", fromUtf8 (*name));

            const auto isElement = rule->isElement && ! child.children.empty();

            if (! (isElement ? child.children.size() == 1 && isDeviceSetup (child.children.front())
                             : stored != nullptr && rule->check (*stored)))
                return "bad \"" + juce::String (rule->name.data(), rule->name.size()) + "\"";

            if (isElement)
                entry->addChildElement (toJuceElement (child.children.front()).release());
            else
                entry->setAttribute ("val", fromUtf8 (*stored));
        }

        file.writeTo (out, {});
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

    // In a file the program writes, everything but the stored state is small:
    // 256 MIDI inputs of two names at most, a few more names and a path, each
    // byte written in at most six ("&quot;"), come to under 3.5 MB with their
    // layout. The state itself is one run of Base64 characters in its own form.
    // A larger file whose longest such run is no stored state, or that holds
    // more beside it, is not the program's, and is refused before the reader
    // spends on it what a long text costs.
    constexpr std::size_t maxBytesBesideState = 4 * 1024 * 1024;

    bool mayBeTheProgramsFile (const char* bytes, std::size_t size)
    {
        if (size <= maxBytesBesideState)
            return true;

        static const auto isRunByte = []
        {
            std::array<bool, 256> table{};
            for (const auto c : base64Alphabet)
                table[(unsigned char)c] = true;
            return table;
        }();

        std::size_t longest = 0, longestEnd = 0, run = 0;

        for (std::size_t i = 0; i < size; ++i)
        {
            run = isRunByte[(unsigned char)bytes[i]] ? run + 1 : 0;

            if (run > longest)
            {
                longest = run;
                longestEnd = i + 1;
            }
        }

        return size - longest <= maxBytesBesideState && isStoredState ({ bytes + longestEnd - longest, longest });
    }

    // The settings file read into the guarded reader's tree, or nothing and why.
    std::optional<safexml::Element> readTree (juce::FileInputStream& in, juce::String& problem)
    {
        const auto size = in.getTotalLength();
        const auto notTheProgramsFile = "not as the program writes it";

        if (size > maxFileBytes)
        {
            problem = "too large";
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

                    if (! grew && ! mayBeTheProgramsFile (buffer, read))
                        problem = notTheProgramsFile;

                    // More than the buffer holds, or not the program's: refused
                    // (and when it grew, read again below).
                    return grew || problem.isNotEmpty() ? (std::size_t)size + 1 : read; },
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
            problem = "too large";
            return std::nullopt;
        }

        if (! mayBeTheProgramsFile (static_cast<const char*> (bytes.getData()), bytes.getSize()))
        {
            problem = notTheProgramsFile;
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

    {
        juce::FileInputStream in (settingsFile);

        if (in.failedToOpen())
            return "cannot be read";

        juce::String problem;
        root = readTree (in, problem);

        if (problem.isNotEmpty())
            return problem;
    }

    if (! root.has_value())
        return "damaged XML";

    // Only a file JUCE's writer would write for these very values is handed to
    // JUCE's reader: what it reads is then what was checked. Nothing else is
    // written over: the user finds it as it was in the file set aside.
    juce::MemoryOutputStream written;

    if (const auto problem = asTheProgramWritesIt (*root, written); problem.isNotEmpty())
        return problem;

    root.reset();

    if (! holdsExactly (settingsFile, { static_cast<const char*> (written.getData()), written.getDataSize() }))
        return "not as the program writes it";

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
