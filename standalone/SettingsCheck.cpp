#include "SettingsCheck.h"

#include <SafeXml.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace pelmor::standalone
{
namespace
{
    // JUCE's names in a properties file.
    constexpr std::string_view fileTag = "PROPERTIES";
    constexpr std::string_view valueTag = "VALUE";
    constexpr std::string_view nameAttribute = "name";
    constexpr std::string_view valueAttribute = "val";

    // Settings hold a device setup and one processor state, in Base64 (four
    // characters for three bytes): room for the largest state a restore accepts.
    constexpr int64_t maxFileBytes = 64 * 1024 * 1024;

    // Stored blocks of the holder, decoded with MemoryBlock::fromBase64Encoding.
    constexpr std::string_view base64Keys[] = { "filterState" };

    bool isSafeForJuceXmlReader (const std::string& value)
    {
        const auto text = juce::String::fromUTF8 (value.data(), (int)value.size()).trimStart();
        return ! text.startsWithChar ('<') || safexml::parse (value).has_value();
    }
} // namespace

bool isSafeBase64Block (const juce::String& stored)
{
    const auto dot = stored.indexOfChar ('.');

    // Without a dot JUCE decodes nothing.
    if (dot < 0)
        return true;

    const auto size = stored.substring (0, dot);

    if (size.isEmpty() || size.length() > 10 || ! size.containsOnly ("0123456789"))
        return false;

    // Six bits a character: the size may not exceed what the text encodes.
    const auto bytes = size.getLargeIntValue();
    const auto characters = (int64_t)stored.length() - dot - 1;
    return bytes <= std::numeric_limits<int>::max() && bytes * 8 <= characters * 6;
}

juce::String settingsFileProblem (const juce::File& settingsFile)
{
    if (! settingsFile.existsAsFile())
        return {};

    if (settingsFile.getSize() > maxFileBytes)
        return "too large";

    juce::MemoryBlock bytes;

    if (! settingsFile.loadFileAsData (bytes))
        return "cannot be read";

    safexml::Limits limits;
    limits.maxBytes = (std::size_t)maxFileBytes;
    const auto root = safexml::parse ({ static_cast<const char*> (bytes.getData()), bytes.getSize() }, limits);

    if (! root.has_value())
        return "damaged XML";

    if (root->tag != fileTag)
        return "not a settings file";

    for (const auto& value : root->children)
    {
        if (value.tag != valueTag)
            continue;

        const auto* name = value.findAttribute (nameAttribute);
        const auto* stored = value.findAttribute (valueAttribute);

        // JUCE's writer hands every value that starts like XML to its own reader
        // at each save.
        if (stored != nullptr && ! isSafeForJuceXmlReader (*stored))
            return "a value that reads as damaged XML";

        for (const auto key : base64Keys)
        {
            if (name == nullptr || *name != key)
                continue;

            if (! value.children.empty()
                || (stored != nullptr && ! isSafeBase64Block (juce::String::fromUTF8 (stored->data(), (int)stored->size()))))
                return "bad \"" + juce::String (key.data(), key.size()) + "\"";
        }
    }

    return {};
}

juce::File setSettingsFileAside (const juce::File& settingsFile)
{
    const auto aside = settingsFile.getSiblingFile (settingsFile.getFileName() + ".unreadable").getNonexistentSibling (false);
    return settingsFile.moveFileTo (aside) ? aside : juce::File();
}
} // namespace pelmor::standalone
