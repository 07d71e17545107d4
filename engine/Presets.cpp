#include "Presets.h"

#include "PelmorBinaryData.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <system_error>

namespace
{
// A preset file is a few hundred bytes; anything far larger is not one, and
// reading it inside the host would only cost time and memory.
constexpr size_t maxPresetFileBytes = 64 * 1024;

// A preset is one flat object. JUCE's JSON parser recurses once per level, so
// a file of nothing but brackets could exhaust the host thread's stack.
constexpr int maxJsonNesting = 8;

const Preset defaults;

float readFloat (const juce::var& object, const juce::Identifier& key, float fallback)
{
    const auto value = static_cast<double> (object.getProperty (key, fallback));

    // "nan", "inf" and numbers beyond a float's range would reach the
    // parameters as garbage, so they keep the default.
    if (! std::isfinite (value) || std::abs (value) > std::numeric_limits<float>::max())
        return fallback;

    return static_cast<float> (value);
}

int readCycle (const juce::var& object)
{
    const auto value = static_cast<double> (object.getProperty ("cycle", defaults.cycle));

    if (! std::isfinite (value))
        return defaults.cycle;

    // Clamped first: converting a double outside int's range is undefined.
    return static_cast<int> (std::clamp (value, static_cast<double> (INT_MIN), static_cast<double> (INT_MAX)));
}

bool isRegularFile (const juce::File& file)
{
    // A FIFO or a device named *.json would block or never end when read.
    const std::u8string path (reinterpret_cast<const char8_t*> (file.getFullPathName().toRawUTF8()));
    std::error_code error;
    return std::filesystem::is_regular_file (std::filesystem::path (path), error);
}

// Deepest nesting of objects and arrays, counting brackets outside strings as
// JUCE's parser reads them (it also accepts single-quoted strings). Stops
// counting once past the limit.
int jsonNesting (const juce::String& text)
{
    int depth = 0;
    int deepest = 0;
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); ! p.isEmpty() && deepest <= maxJsonNesting;)
    {
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == '\\' && ! p.isEmpty())
                p.getAndAdvance();
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
            quote = c;
        else if (c == '{' || c == '[')
            deepest = std::max (deepest, ++depth);
        else if ((c == '}' || c == ']') && depth > 0)
            --depth;
    }

    return deepest;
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

    if (jsonNesting (text) > maxJsonNesting)
        return {};

    return juce::JSON::parse (text);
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
    preset.driftVary = static_cast<bool> (value.getProperty ("driftVary", defaults.driftVary));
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
    const auto folder = userPresetsFolder();

    if (folder.createDirectory().failed())
        return false;

    const auto legalName = juce::File::createLegalFileName (preset.name);

    if (legalName.isEmpty())
        return false;

    const auto file = childInside (folder, legalName + ".json");

    if (file == juce::File())
        return false;

    return replaceWithCheckedText (file, juce::JSON::toString (presetToVar (preset), false, 15));
}

bool comparePresetNames (const Preset& a, const Preset& b)
{
    return a.name.compareIgnoreCase (b.name) < 0;
}
