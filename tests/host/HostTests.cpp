// Loads the built Pelmor.vst3 through JUCE's VST 3 hosting, as a host would:
// its description, a pattern set through a state blob, the gate and the MIDI
// notes it renders at 48 kHz, and a state that survives save, restore, save.
#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
// 480 samples is 10 ms at 48 kHz.
constexpr int blockSize = 480;

// The bundle path the build passes in.
juce::File pluginBundle() { return juce::File (PELMOR_VST3_PATH); }

// Returns null unless the bundle describes exactly one plug-in type.
std::unique_ptr<juce::PluginDescription> describePlugin (juce::VST3PluginFormat& format)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, pluginBundle().getFullPathName());
    if (found.size() != 1)
        return nullptr;
    return std::make_unique<juce::PluginDescription> (*found[0]);
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::VST3PluginFormat& format, const juce::PluginDescription& description)
{
    juce::String error;
    // Instantiates at the test's rate and block size; a failure shows up both as the error text
    // and as a null instance.
    auto instance = format.createInstanceFromDescription (description, sampleRate, blockSize, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// The host's blob for a VST 3 plug-in carries the plug-in's own state blob
// as its component state.
juce::MemoryBlock hostStateFor (const juce::String& processorXml)
{
    // The plug-in's XML in JUCE's binary wrapping, base64-encoded into the host's IComponent
    // element, and the host's XML wrapped the same way.
    juce::MemoryBlock processorState;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (processorXml), processorState);

    juce::XmlElement host ("VST3PluginState");
    host.createNewChildElement ("IComponent")->addTextElement (processorState.toBase64Encoding());

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (host, blob);
    return blob;
}

// One MIDI message's three bytes and the absolute sample it falls on.
struct Note
{
    int status;
    int note;
    int velocity;
    juce::int64 sample;
    bool operator== (const Note&) const = default;
};

// Lets gtest print notes when a comparison fails.
std::ostream& operator<< (std::ostream& os, const Note& n)
{
    return os << "{" << n.status << " " << n.note << " " << n.velocity << " @" << n.sample << "}";
}
} // namespace

TEST (Host, LoadsPelmorAndReadsItsDescription)
{
    juce::VST3PluginFormat format;
    ASSERT_TRUE (pluginBundle().isDirectory()) << pluginBundle().getFullPathName();
    const auto description = describePlugin (format);
    ASSERT_NE (description, nullptr);

    EXPECT_EQ (description->name, "Pelmor");
    EXPECT_EQ (description->manufacturerName, "Vessaro Audio");
    EXPECT_EQ (description->category, "Fx|Dynamics");
    EXPECT_EQ (description->version, "1.0.3");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_FALSE (description->isInstrument);
    EXPECT_EQ (description->numInputChannels, 2);
    EXPECT_EQ (description->numOutputChannels, 2);

    auto plugin = loadPlugin (format, *description);
    ASSERT_NE (plugin, nullptr);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->producesMidi());
}

TEST (Host, RendersTheGateAndItsNotesFromARestoredState)
{
    juce::VST3PluginFormat format;
    const auto description = describePlugin (format);
    ASSERT_NE (description, nullptr);
    auto plugin = loadPlugin (format, *description);
    ASSERT_NE (plugin, nullptr);

    // Manual 120 bpm, one-beat cycles: "x ~" is open for 12000 samples of every 24000.
    const auto state = hostStateFor (R"(<STATE pattern="x ~">
        <PARAM id="sync" value="1"/><PARAM id="tempo" value="120"/><PARAM id="cycle" value="0"/>
        <PARAM id="midiout" value="1"/><PARAM id="attack" value="0.1"/><PARAM id="release" value="1"/>
        </STATE>)");
    plugin->setStateInformation (state.getData(), (int)state.getSize());

    plugin->prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<Note> notes;
    std::vector<float> left;

    // 100 blocks of 480 samples is 48000 samples: at 24000 samples a beat, two full cycles of "x
    // ~".
    for (int block = 0; block < 100; ++block)
    {
        // A constant input of 1, so each output sample reads as the gate's gain.
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, blockSize);
        midi.clear();
        plugin->processBlock (buffer, midi);

        for (const auto event : midi)
            notes.push_back ({ event.data[0], event.data[1], event.data[2], (juce::int64)block * blockSize + event.samplePosition });
        for (int i = 0; i < blockSize; ++i)
            left.push_back (buffer.getSample (0, i));
    }
    plugin->releaseResources();

    const std::vector<Note> expected{ { 0x90, 60, 100, 0 }, { 0x80, 60, 0, 12000 }, { 0x90, 60, 100, 24000 }, { 0x80, 60, 0, 36000 } };
    EXPECT_EQ (notes, expected);
    // 11999 is the last open sample; 12600 is 600 samples into the closed half, and 24100 is 100
    // samples after the gate reopens.
    EXPECT_GT (left[11999], 0.99f);
    EXPECT_LT (left[12600], 0.01f);
    EXPECT_GT (left[24100], 0.99f);
}

TEST (Host, SaveRestoreSaveGivesTheSameBytes)
{
    juce::VST3PluginFormat format;
    const auto description = describePlugin (format);
    ASSERT_NE (description, nullptr);
    auto first = loadPlugin (format, *description);
    auto second = loadPlugin (format, *description);
    ASSERT_TRUE (first != nullptr && second != nullptr);

    // Sets only the pattern, mix and cycle; every other setting keeps the value the plug-in gives
    // it.
    const auto state = hostStateFor (R"(<STATE pattern="x [x x] ~ x"><PARAM id="mix" value="0.75"/><PARAM id="cycle" value="3"/></STATE>)");
    first->setStateInformation (state.getData(), (int)state.getSize());

    juce::MemoryBlock saved, again;
    first->getStateInformation (saved);
    // A second instance restores the first one's save and saves again; a round trip that changes
    // nothing must give the same bytes.
    second->setStateInformation (saved.getData(), (int)saved.getSize());
    second->getStateInformation (again);

    EXPECT_GT (saved.getSize(), 100u);
    EXPECT_EQ (saved, again);

    // Inside the host's blob sits the plug-in's own state, pattern included.
    auto host = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int)saved.getSize());
    ASSERT_NE (host, nullptr);
    ASSERT_NE (host->getChildByName ("IComponent"), nullptr);
    juce::MemoryBlock component;
    ASSERT_TRUE (component.fromBase64Encoding (host->getChildByName ("IComponent")->getAllSubText()));
    auto processorState = juce::AudioProcessor::getXmlFromBinary (component.getData(), (int)component.getSize());
    ASSERT_NE (processorState, nullptr);
    EXPECT_EQ (processorState->getTagName(), "STATE");
    EXPECT_EQ (processorState->getStringAttribute ("pattern"), "x [x x] ~ x");
}
