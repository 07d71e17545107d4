// What JUCE and the program do with the program's settings file when the
// program starts and saves, for the tests, the fuzzer and the benchmark that
// check what the settings check lets through: every value read, then each value
// taken as far as the program takes it without opening a device (the device
// setup as JUCE's device manager reads it, the window position, the stored
// state decoded, the mute switch, the last state file), and every value handed
// to JUCE's XML reader again by a save.
#pragma once

#include "WindowPlacement.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <optional>
#include <utility>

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

// The device setup as JUCE's device manager takes it from the stored element,
// before it looks for the devices it names.
struct DeviceSetupReading
{
    juce::String deviceType, inputDeviceName, outputDeviceName;
    int bufferSize = 0;
    double sampleRate = 0.0;
    juce::BigInteger inputChannels, outputChannels;
    bool useDefaultInputChannels = true, useDefaultOutputChannels = true;
    int inputChannelsNeeded = 0, outputChannelsNeeded = 0;
    juce::Array<std::pair<juce::String, juce::String>> midiInputs; // name, identifier
    juce::String defaultMidiOutputName, defaultMidiOutputIdentifier;
};

// AudioDeviceManager::initialise and initialiseFromXML's reading of `stored`,
// read for read (the holder asks for no preferred setup), with the channel count
// setAudioDeviceSetup takes from an explicit mask before it opens the device.
// The manager itself is not made here: it would scan the machine's devices.
inline std::optional<DeviceSetupReading> readDeviceSetupAsJuceDoes (const juce::XmlElement* stored)
{
    if (stored == nullptr || ! stored->hasTagName ("DEVICESETUP"))
        return std::nullopt;

    // The manager keeps a copy to write back while no device is open, and reads that.
    const auto kept = std::make_unique<juce::XmlElement> (*stored);
    const auto& xml = *kept;
    DeviceSetupReading setup;

    if (xml.getStringAttribute ("audioDeviceName").isNotEmpty())
    {
        setup.inputDeviceName = setup.outputDeviceName = xml.getStringAttribute ("audioDeviceName");
    }
    else
    {
        setup.inputDeviceName = xml.getStringAttribute ("audioInputDeviceName");
        setup.outputDeviceName = xml.getStringAttribute ("audioOutputDeviceName");
    }

    setup.deviceType = xml.getStringAttribute ("deviceType");
    setup.bufferSize = xml.getIntAttribute ("audioDeviceBufferSize", setup.bufferSize);
    setup.sampleRate = xml.getDoubleAttribute ("audioDeviceRate", setup.sampleRate);

    setup.inputChannels.parseString (xml.getStringAttribute ("audioDeviceInChans", "11"), 2);
    setup.outputChannels.parseString (xml.getStringAttribute ("audioDeviceOutChans", "11"), 2);

    setup.useDefaultInputChannels = ! xml.hasAttribute ("audioDeviceInChans");
    setup.useDefaultOutputChannels = ! xml.hasAttribute ("audioDeviceOutChans");

    if (! setup.useDefaultInputChannels)
        setup.inputChannelsNeeded = setup.inputChannels.countNumberOfSetBits();

    if (! setup.useDefaultOutputChannels)
        setup.outputChannelsNeeded = setup.outputChannels.countNumberOfSetBits();

    for (auto* c : xml.getChildWithTagNameIterator ("MIDIINPUT"))
        setup.midiInputs.add ({ c->getStringAttribute ("name"), c->getStringAttribute ("identifier") });

    setup.defaultMidiOutputName = xml.getStringAttribute ("defaultMidiOutput");
    setup.defaultMidiOutputIdentifier = xml.getStringAttribute ("defaultMidiOutputDevice");
    return setup;
}

// The program's window at its editor's size, on two displays side by side.
constexpr int programWindowWidth = 1040;

inline juce::Array<juce::Rectangle<int>> madeUpUserAreas()
{
    juce::Array<juce::Rectangle<int>> areas;
    areas.add ({ 0, 0, 1920, 1050 });
    areas.add ({ 1920, 0, 2560, 1410 });
    return areas;
}

// What the program makes of each value it reads at start (and of the last state
// file when the user saves or loads a state).
struct ProgramValues
{
    std::optional<DeviceSetupReading> deviceSetup; // none: JUCE's default devices
    bool muteInput = true;
    std::optional<juce::Point<int>> windowPosition; // none: centred
    bool filterStateDecoded = false;
    juce::MemoryBlock filterState;
    juce::File lastStateFile;
};

// The holder's reloadAudioDeviceState and reloadPluginState, the window's
// storedPosition and the holder's getLastFile, each on `settings`.
inline ProgramValues useValuesAsProgramDoes (const juce::PropertySet& settings)
{
    ProgramValues values;

    const auto savedState = settings.getXmlValue ("audioSetup");
    values.muteInput = settings.getBoolValue ("shouldMuteInput", true);
    values.deviceSetup = readDeviceSetupAsJuceDoes (savedState.get());

    values.filterStateDecoded = values.filterState.fromBase64Encoding (settings.getValue ("filterState"));

    if (settings.containsKey ("windowX") && settings.containsKey ("windowY"))
        values.windowPosition = restoredWindowPosition (settings.getValue ("windowX"), settings.getValue ("windowY"),
                                                        programWindowWidth, madeUpUserAreas());

    values.lastStateFile = juce::File (settings.getValue ("lastStateFile"));

    if (values.lastStateFile == juce::File())
        values.lastStateFile = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    return values;
}

struct JuceReading
{
    bool valid = false;
    juce::StringPairArray values;
    ProgramValues program;
    bool saved = false;
};

// What JUCE and the program read from the opened `settings` at start, every value once.
inline JuceReading readAsProgramStarts (juce::PropertiesFile& settings)
{
    JuceReading reading;
    reading.valid = settings.isValidFile();
    reading.values = settings.getAllProperties();

    for (const auto& key : reading.values.getAllKeys())
        juce::ignoreUnused (settings.getValue (key));

    reading.program = useValuesAsProgramDoes (settings);
    return reading;
}

// Opens `file` as the program does and reads it as its start does.
inline JuceReading readAsProgramStarts (const juce::File& file)
{
    juce::PropertiesFile settings (file, juceSettingsOptions());
    return readAsProgramStarts (settings);
}

// Reads `file` as the program's start does and saves what it read to `copy`.
inline JuceReading readAndSaveAsJuceDoes (const juce::File& file, const juce::File& copy)
{
    juce::PropertiesFile settings (file, juceSettingsOptions());
    auto reading = readAsProgramStarts (settings);

    copy.deleteFile();
    juce::PropertiesFile saved (copy, juceSettingsOptions());
    saved.addAllPropertiesFrom (settings);
    reading.saved = saved.save();
    return reading;
}
} // namespace pelmor::standalone
