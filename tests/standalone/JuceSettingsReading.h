// What JUCE does with the program's settings file when the program starts and
// saves, for the tests and the fuzzer that check what the settings check lets
// through: every value read, the device setup through JUCE's XML reader, the
// stored state decoded, and every value handed to that reader again by a save.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace pelmor::standalone
{
// The program's settings options, as far as reading and writing go.
inline juce::PropertiesFile::Options juceSettingsOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = "Pelmor";
    options.filenameSuffix = ".settings";
    options.ignoreCaseOfKeyNames = false;
    options.millisecondsBeforeSaving = -1;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    return options;
}

struct JuceReading
{
    bool valid = false;
    juce::StringPairArray values;
    bool saved = false;
};

// Reads `file` as the program's start does and saves what it read to `copy`.
inline JuceReading readAndSaveAsJuceDoes (const juce::File& file, const juce::File& copy)
{
    JuceReading reading;
    juce::PropertiesFile settings (file, juceSettingsOptions());
    reading.valid = settings.isValidFile();
    reading.values = settings.getAllProperties();

    for (const auto& key : reading.values.getAllKeys())
        juce::ignoreUnused (settings.getValue (key));

    juce::ignoreUnused (settings.getXmlValue ("audioSetup"));
    juce::MemoryBlock state;
    juce::ignoreUnused (state.fromBase64Encoding (settings.getValue ("filterState")));

    copy.deleteFile();
    juce::PropertiesFile saved (copy, juceSettingsOptions());
    saved.addAllPropertiesFrom (settings);
    reading.saved = saved.save();
    return reading;
}
} // namespace pelmor::standalone
