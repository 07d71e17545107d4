#include "Presets.h"

#include "PelmorBinaryData.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace
{
// A preset file is a few hundred bytes, more with a long pattern; anything far
// larger is not one, and reading it inside the host would only cost time and
// memory. Saving keeps to the same limit, so that every saved preset loads.
constexpr size_t maxPresetFileBytes = 8 * 1024 * 1024;

// A preset is one flat object. JUCE's JSON parser recurses once per level, so
// a file of nothing but brackets could exhaust the host thread's stack.
constexpr int maxJsonNesting = 8;

const Preset defaults;

// A member that is missing, or null (as a screened number is), is the default.
juce::var readMember (const juce::var& object, const juce::Identifier& key, const juce::var& fallback)
{
    const auto value = object.getProperty (key, fallback);
    return value.isVoid() ? fallback : value;
}

float readFloat (const juce::var& object, const juce::Identifier& key, float fallback)
{
    const auto value = static_cast<double> (readMember (object, key, fallback));

    // "nan", "inf" and numbers beyond a float's range would reach the
    // parameters as garbage, so they keep the default.
    if (! std::isfinite (value) || std::abs (value) > std::numeric_limits<float>::max())
        return fallback;

    return static_cast<float> (value);
}

int readCycle (const juce::var& object)
{
    const auto value = static_cast<double> (readMember (object, "cycle", defaults.cycle));

    if (! std::isfinite (value))
        return defaults.cycle;

    // Clamped first: converting a double outside int's range is undefined.
    return static_cast<int> (std::clamp (value, static_cast<double> (INT_MIN), static_cast<double> (INT_MAX)));
}

bool isHexDigit (char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The UTF-16 unit of a "\uXXXX" escape at `p`, or -1.
int escapedUnit (std::string_view text, size_t p)
{
    if (p + 6 > text.size() || text[p] != '\\' || text[p + 1] != 'u')
        return -1;
    for (size_t i = p + 2; i < p + 6; ++i)
        if (! isHexDigit (text[i]))
            return -1;
    int unit = 0;
    std::from_chars (text.data() + p + 2, text.data() + p + 6, unit, 16);
    return unit;
}

bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

size_t digitsFrom (std::string_view text, size_t p)
{
    size_t n = 0;
    while (p + n < text.size() && isDigit (text[p + n]))
        ++n;
    return n;
}

// Where JUCE's reader goes on after the number it reads at `start` (a '-' or a
// digit outside a string), and whether it can read it.
struct NumberReading
{
    size_t end;
    bool readable;
};

// JUCE's reader skips white space after a '-' and gathers the next character,
// whatever it is, and the digits after it in a 64-bit integer, without a
// check. A '.', 'e' or 'E' after them hands the text from that character to
// its double reader: a sign, digits around one point, then an exponent
// gathered in an int, again without a check; when that finds no digit it
// leaves the reader at the character, which is read again from there.
NumberReading readNumber (std::string_view text, size_t start)
{
    constexpr size_t maxGatheredDigits = 15;
    constexpr size_t maxExponentDigits = 4;
    constexpr size_t maxNumberLength = 64;

    auto first = start;

    if (text[start] == '-')
    {
        first = start + 1;
        while (first < text.size() && (text[first] == ' ' || (text[first] >= '\t' && text[first] <= '\r')))
            ++first;

        // At the end of the text the reader takes the terminator as a digit
        // and reads on past it; beyond printable ASCII, whether it skips the
        // character as white space depends on the locale.
        if (first == text.size() || text[first] < '!' || text[first] > '~')
            return { first, false };
    }

    // Any printable ASCII character gathered first is worth less than 80.
    const auto gathered = digitsFrom (text, first + 1);
    const auto end = first + 1 + gathered;
    const auto gatherable = gathered + (isDigit (text[first]) ? 1 : 0) <= maxGatheredDigits;

    if (end == text.size() || (text[end] != '.' && text[end] != 'e' && text[end] != 'E'))
        return { end, gatherable };

    // "nan" and "inf" cannot be read here: the character after the first is
    // a digit, a point or an 'e'.
    auto p = first;
    if (text[p] == '-' || text[p] == '+')
        ++p;

    auto mantissaDigits = digitsFrom (text, p);
    p += mantissaDigits;

    if (p < text.size() && text[p] == '.')
    {
        const auto fraction = digitsFrom (text, p + 1);
        mantissaDigits += fraction;
        p += 1 + fraction;
    }

    if (mantissaDigits == 0)
        return { first, gatherable };

    if (p < text.size() && (text[p] == 'e' || text[p] == 'E'))
    {
        auto digitsStart = p + 1;
        if (digitsStart < text.size() && (text[digitsStart] == '+' || text[digitsStart] == '-'))
            ++digitsStart;

        // Without digits the exponent is not read.
        if (const auto exponentDigits = digitsFrom (text, digitsStart); exponentDigits > 0)
        {
            p = digitsStart + exponentDigits;

            if (exponentDigits > maxExponentDigits)
                return { p, false };
        }
    }

    return { p, gatherable && p - first <= maxNumberLength };
}

// Prepares a preset file's text for JUCE's JSON reader, outside of which it is
// read as JUCE reads it (single-quoted strings too): nothing when objects and
// arrays nest deeper than a preset ever does (the reader recurses once per
// level, and a file of brackets could exhaust the host thread's stack);
// numbers the reader would overflow on, read as it reads them, become null,
// so the field takes its default; and escaped UTF-16 surrogate pairs, which JUCE's writer emits for
// characters beyond U+FFFF and its reader does not join, become the character.
std::optional<std::string> screenJson (std::string_view text)
{
    // The reader stops at the first NUL.
    text = text.substr (0, text.find ('\0'));

    std::string out;
    out.reserve (text.size());
    int depth = 0;
    char quote = 0;

    for (size_t p = 0; p < text.size();)
    {
        const auto c = text[p];

        if (quote != 0)
        {
            if (c == '\\')
            {
                const auto high = escapedUnit (text, p);
                const auto low = high >= 0xD800 && high <= 0xDBFF ? escapedUnit (text, p + 6) : -1;

                if (low >= 0xDC00 && low <= 0xDFFF)
                {
                    out += juce::String::charToString ((juce::juce_wchar)(0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00))).toStdString();
                    p += 12;
                }
                else
                {
                    out.append (text.substr (p, 2));
                    p += 2;
                }
                continue;
            }

            if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '{' || c == '[')
        {
            if (++depth > maxJsonNesting)
                return std::nullopt;
        }
        else if ((c == '}' || c == ']') && depth > 0)
            --depth;
        else if (c == '-' || isDigit (c))
        {
            // Replaced by null, the number is read as null and the reader
            // goes on where it would have gone on after the number.
            const auto number = readNumber (text, p);
            out.append (number.readable ? text.substr (p, number.end - p) : std::string_view ("null"));
            p = number.end;
            continue;
        }

        out += c;
        ++p;
    }

    return out;
}

// A preset file's text as JUCE's JSON reader gives it, screened first; void
// for anything screened out.
juce::var parsePresetText (const juce::String& text)
{
    const auto screened = screenJson (text.toStdString());

    if (! screened.has_value())
        return {};

    return juce::JSON::parse (juce::String::fromUTF8 (screened->data(), (int)screened->size()));
}

// The parsed content of a user preset file, or void for anything that cannot
// be a preset.
juce::var readPresetFile (const juce::File& file)
{
    if (! isRegularFile (file))
        return {};

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return {};

    // One byte over the limit is enough to know the file is too long.
    juce::MemoryBlock bytes;

    if (in.readIntoMemoryBlock (bytes, static_cast<juce::pointer_sized_int> (maxPresetFileBytes + 1)) > maxPresetFileBytes)
        return {};

    // Decoded as File::loadFileAsString decodes: byte-order marks and UTF-16 are honoured.
    const auto text = juce::MemoryInputStream (bytes, false).readEntireStreamAsString();

    return parsePresetText (text);
}

// File reads a leading '~' as a home folder, and createLegalFileName keeps
// it, so the path is joined by hand and must land directly inside the folder.
juce::File childInside (const juce::File& folder, const juce::String& fileName)
{
    const juce::File file (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);

    if (file.getParentDirectory() != folder || file.getFileName() != fileName)
        return {};

    return file;
}

// As File::replaceWithText, but a write that fails or stops short (a full
// disk, a quota) leaves the old file in place and reports false, where
// replaceWithText would install the cut file and report success.
bool replaceWithCheckedText (const juce::File& file, const juce::String& text)
{
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    juce::int64 bytesGiven = 0;

    {
        juce::FileOutputStream out (temporary.getFile());

        if (out.failedToOpen() || ! out.writeText (text, false, false, "\r\n"))
            return false;

        out.flush();

        if (out.getStatus().failed())
            return false;

        bytesGiven = out.getPosition();
    }

    // A short write is not reported by the stream; the file's size shows it.
    if (temporary.getFile().getSize() != bytesGiven)
        return false;

    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace

bool isRegularFile (const juce::File& file)
{
    const std::u8string path (reinterpret_cast<const char8_t*> (file.getFullPathName().toRawUTF8()));
    std::error_code error;
    return std::filesystem::is_regular_file (std::filesystem::path (path), error);
}

Preset presetFromVar (const juce::var& value)
{
    Preset preset;
    preset.category = value.getProperty ("category", "User").toString();
    preset.name = value.getProperty ("name", {}).toString();
    preset.pattern = value.getProperty ("pattern", {}).toString();
    preset.attack = readFloat (value, "attack", defaults.attack);
    preset.release = readFloat (value, "release", defaults.release);
    preset.length = readFloat (value, "length", defaults.length);
    preset.swing = readFloat (value, "swing", defaults.swing);
    preset.drift = readFloat (value, "drift", defaults.drift);
    preset.mix = readFloat (value, "mix", defaults.mix);
    preset.cycle = readCycle (value);
    preset.driftVary = static_cast<bool> (readMember (value, "driftVary", defaults.driftVary));
    return preset;
}

juce::var presetToVar (const Preset& preset)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("category", preset.category);
    object->setProperty ("name", preset.name);
    object->setProperty ("pattern", preset.pattern);
    object->setProperty ("attack", static_cast<double> (preset.attack));
    object->setProperty ("release", static_cast<double> (preset.release));
    object->setProperty ("length", static_cast<double> (preset.length));
    object->setProperty ("swing", static_cast<double> (preset.swing));
    object->setProperty ("drift", static_cast<double> (preset.drift));
    object->setProperty ("mix", static_cast<double> (preset.mix));
    object->setProperty ("cycle", preset.cycle);
    object->setProperty ("driftVary", preset.driftVary);
    return juce::var (object);
}

std::vector<Preset> loadFactoryPresets()
{
    const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (PelmorBinaryData::presets_json, PelmorBinaryData::presets_jsonSize));
    const auto list = parsed.getProperty ("presets", {});
    std::vector<Preset> presets;

    if (const auto* entries = list.getArray())
    {
        for (const auto& entry : *entries)
        {
            auto preset = presetFromVar (entry);

            if (preset.name.isNotEmpty() && preset.pattern.isNotEmpty())
                presets.push_back (std::move (preset));
        }
    }

    return presets;
}

const std::vector<Preset>& factoryPresets()
{
    static const std::vector<Preset> presets = loadFactoryPresets();
    return presets;
}

juce::File appDataFile (const char* name)
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Vessaro Audio")
        .getChildFile (name);
}

juce::File appDataFolder() { return appDataFile ("Pelmor"); }

juce::File userPresetsFolder() { return appDataFolder().getChildFile ("Presets"); }

std::vector<Preset> loadUserPresets()
{
    std::vector<Preset> presets;

    for (const auto& file : userPresetsFolder().findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        const auto parsed = readPresetFile (file);

        if (! parsed.isObject())
            continue;

        auto preset = presetFromVar (parsed);

        if (preset.name.isEmpty())
            preset.name = file.getFileNameWithoutExtension();

        preset.category = "User";

        if (preset.pattern.isNotEmpty())
            presets.push_back (std::move (preset));
    }

    std::sort (presets.begin(), presets.end(), comparePresetNames);
    return presets;
}

bool saveUserPreset (const Preset& preset)
{
    // What loading would drop or change is refused before anything is
    // written: the editor says so, rather than the preset vanishing later.
    const auto legalName = juce::File::createLegalFileName (preset.name);

    if (legalName.isEmpty() || preset.pattern.isEmpty())
        return false;

    const auto text = juce::JSON::toString (presetToVar (preset), false, 15);
    const auto utf8 = text.toStdString();
    // At most one byte more a line once the lines end in CR LF.
    if (utf8.size() + (size_t)std::count (utf8.begin(), utf8.end(), '\n') > maxPresetFileBytes)
        return false;

    const auto reloaded = presetFromVar (parsePresetText (text));
    if (reloaded.pattern != preset.pattern || reloaded.name != preset.name)
        return false;

    const auto folder = userPresetsFolder();

    if (folder.createDirectory().failed())
        return false;

    const auto file = childInside (folder, legalName + ".json");

    if (file == juce::File())
        return false;

    return replaceWithCheckedText (file, text);
}

bool comparePresetNames (const Preset& a, const Preset& b)
{
    return a.name.compareIgnoreCase (b.name) < 0;
}
