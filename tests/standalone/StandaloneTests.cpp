// The standalone program's pure parts: the top bar's status and layout, the
// content's split, the choice of MIDI output, where the window reopens and
// which settings files are set aside before JUCE reads them.
#include "JuceSettingsReading.h"
#include "MidiRoute.h"
#include "Presets.h"
#include "SettingsCheck.h"
#include "TopBarLayout.h"
#include "VessaroLookAndFeel.h"
#include "WindowPlacement.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_data_structures/juce_data_structures.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>

using namespace pelmor::standalone;
using juce::Rectangle;

TEST (TopBar, StatusSaysWhatTheUserNeedsToKnow)
{
    const struct
    {
        bool hasInputs;
        bool muted;
        const char* port;
        const char* text;
        juce::Colour dot;
    } cases[] = {
        { true, true, "", "Input muted to avoid feedback; unmute under Options.", Palette::amber },
        { true, false, "", "Input live", Palette::violet },
        // With inputs the input's state is shown, whatever the MIDI output.
        { true, false, "Pelmor", "Input live", Palette::violet },
        { false, false, "", "MIDI out: no port.  The built-in synth still sounds.", Palette::muted },
        { false, true, "Midi Through Port-0", "MIDI out: Midi Through Port-0.  Point a synth at it, or use the built-in one.", Palette::violet },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto status = topBarStatus (c.hasInputs, c.muted, c.port);
        EXPECT_EQ (status.text, juce::String (c.text));
        EXPECT_EQ (status.dotColour, c.dot);
    }
}

TEST (TopBar, LayoutShrinksButtonsFromTheLeftAndNeverGoesNegative)
{
    const struct
    {
        int width, height;
        Rectangle<int> audioSettings, options, text;
    } cases[] = {
        { 1040, 44, { 802, 8, 124, 28 }, { 934, 8, 84, 28 }, { 36, 0, 982, 44 } },
        // 106 pixels of area: Options 84, the gap 8, Audio settings the 14 left.
        { 150, 44, { 22, 8, 14, 28 }, { 44, 8, 84, 28 }, { 36, 0, 92, 44 } },
        // Narrower than the margins: nothing has any width.
        { 40, 44, { 22, 8, 0, 28 }, { 22, 8, 0, 28 }, { 36, 0, 0, 44 } },
        { 40, 10, { 22, 8, 0, 0 }, { 22, 8, 0, 0 }, { 36, 0, 0, 10 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
        const auto layout = topBarLayout (c.width, c.height);
        EXPECT_EQ (layout.audioSettingsButton, c.audioSettings);
        EXPECT_EQ (layout.optionsButton, c.options);
        EXPECT_EQ (layout.statusText, c.text);
        EXPECT_EQ (layout.statusDot, Rectangle<int> (22, c.height / 2 - 3, 6, 6));
    }
}

TEST (Content, BarOnTopEditorBelowTheBarTakesAShortContent)
{
    const struct
    {
        int width, height;
        Rectangle<int> bar, editor;
    } cases[] = {
        { 1040, 520, { 0, 0, 1040, 44 }, { 0, 44, 1040, 476 } },
        { 300, 30, { 0, 0, 300, 30 }, { 0, 30, 300, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.height);
        const auto layout = contentLayout (c.width, c.height);
        EXPECT_EQ (layout.topBar, c.bar);
        EXPECT_EQ (layout.editor, c.editor);
    }
}

namespace
{
struct FakeOutput
{
    juce::String name;
};
} // namespace

TEST (MidiOutput, OwnPortElseTheChosenDefaultElseNone)
{
    const struct
    {
        const char* name;
        bool canCreate;
        const char* defaultOutput;
        bool expectOwn;
        const char* expectedPort;
    } cases[] = {
        { "own port made", true, "Midi Through Port-0", true, "Pelmor" },
        { "no own port: the default output", false, "Midi Through Port-0", false, "Midi Through Port-0" },
        { "neither", false, "", false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        int asked = 0;
        auto route = chooseMidiRoute ([&]
                                      {
                                          ++asked;
                                          return c.canCreate ? std::make_unique<FakeOutput> (FakeOutput { "Pelmor" }) : nullptr; },
                                      "Pelmor", c.defaultOutput);
        EXPECT_EQ (asked, 1);
        EXPECT_EQ (route.ownOutput != nullptr, c.expectOwn);
        EXPECT_EQ (route.portName, juce::String (c.expectedPort));
    }
}

TEST (WindowPlacement, StoredPositionOnlyWhereItsTitleCanBeReached)
{
    const juce::Array<Rectangle<int>> displays (Rectangle<int> (0, 0, 1600, 1000), Rectangle<int> (1600, 100, 1280, 800));

    const struct
    {
        const char* x;
        const char* y;
        bool restored;
    } cases[] = {
        { "300", "200", true },
        { "0", "0", true },
        { "1700", "150", true },   // on the second display
        { "-900", "200", true },   // most of it off the left edge, a grip still on
        { "1598", "200", true },   // across the two displays
        { "-1039", "200", false }, // one pixel left on screen
        { "300", "990", false },   // title strip below the bottom
        { "1700", "50", false },   // above the second display's area
        { "5000", "5000", false },
        { "2147483647", "2147483647", false }, // x + width would overflow an int
        { "-2147483648", "0", false },
        { "99999999999", "0", false },
        { "300", "", false },
        { "", "200", false },
        { "3e2", "200", false },
        { " 300", "200", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.x) + ", " + c.y);
        const auto position = restoredWindowPosition (c.x, c.y, 1040, displays);
        ASSERT_EQ (position.has_value(), c.restored);

        if (c.restored)
        {
            EXPECT_EQ (*position, juce::Point<int> (juce::String (c.x).getIntValue(), juce::String (c.y).getIntValue()));
        }
    }
}

TEST (SettingsFile, Base64SizeMustFitItsText)
{
    juce::MemoryBlock state ("STATE", 5);

    const struct
    {
        juce::String stored;
        bool safe;
    } cases[] = {
        { state.toBase64Encoding(), true },
        { juce::MemoryBlock().toBase64Encoding(), true },
        { "", true },
        { "no dot", true },
        { "-1.AAAA", false },
        { "3.AAAA", true },
        { "4.AAAA", false },
        { "99999999999.AAAA", false },
        { "+3.AAAA", false },
        { ".AAAA", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        EXPECT_EQ (isSafeBase64Block (c.stored), c.safe);
    }
}

TEST (SettingsFile, DamagedFilesAreSetAsideAndKept)
{
    const auto folder = juce::File::createTempFile ("settings");
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("Pelmor.settings");

    const auto good = juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                    "  <VALUE name=\"filterState\" val=\"")
                      + juce::MemoryBlock ("STATE", 5).toBase64Encoding() + "\"/>\n"
                      + "  <VALUE name=\"audioSetup\">\n    <DEVICESETUP deviceType=\"JACK\"/>\n  </VALUE>\n"
                      + "  <VALUE name=\"windowX\" val=\"300\"/>\n</PROPERTIES>\n";

    const auto deep = juce::String::repeatedString ("<a>", 50000);

    const struct
    {
        const char* name;
        juce::String text;
        bool accepted;
    } cases[] = {
        { "as JUCE writes it", good, true },
        { "deep nesting", "<PROPERTIES>" + deep, false },
        { "a text JUCE's reader loops on", "<PROPERTIES><?\"?>\"", false },
        { "bad filterState", "<PROPERTIES><VALUE name=\"filterState\" val=\"-1.AAAA\"/></PROPERTIES>", false },
        { "a value JUCE's writer would read back and loop on", "<PROPERTIES><VALUE name=\"lastStateFile\" val=\" &lt;S&gt;&lt;?&quot;?&gt;&quot;\"/></PROPERTIES>", false },
        { "a value that is XML", "<PROPERTIES><VALUE name=\"lastStateFile\" val=\"&lt;a b=&quot;1&quot;/&gt;\"/></PROPERTIES>", true },
        { "filterState as XML", "<PROPERTIES><VALUE name=\"filterState\"><a/></VALUE></PROPERTIES>", false },
        { "another root", "<STATE/>", false },
        { "binary properties", "PROP\x01", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (file.replaceWithText (c.text));
        EXPECT_EQ (settingsFileProblem (file).isEmpty(), c.accepted);

        if (! c.accepted)
        {
            const auto aside = setSettingsFileAside (file);
            EXPECT_FALSE (file.exists());
            EXPECT_EQ (aside.getParentDirectory(), folder);
            EXPECT_EQ (aside.loadFileAsString(), c.text);
        }
    }

    // Nothing to check when there is no file yet.
    EXPECT_TRUE (settingsFileProblem (folder.getChildFile ("none.settings")).isEmpty());
    folder.deleteRecursively();
}

namespace
{
// A temporary folder as HOME for the test's life, removed afterwards.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        folder.createDirectory();
        const auto* old = std::getenv ("HOME");
        previous = old != nullptr ? old : "";
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        setenv ("HOME", previous.c_str(), 1);
        folder.deleteRecursively();
    }

    const juce::File folder = juce::File::createTempFile ("home");

private:
    std::string previous;
};

// What JUCE does with the settings file when the program starts and saves.
juce::StringPairArray readAsJuceDoes (const juce::File& file)
{
    const auto copy = file.getSiblingFile ("saved.settings");
    const auto reading = readAndSaveAsJuceDoes (file, copy);
    EXPECT_TRUE (reading.valid);
    EXPECT_TRUE (reading.saved);
    copy.deleteFile();
    return reading.values;
}

const juce::String jucesHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";

juce::String asJuceWrites (const juce::String& values)
{
    return jucesHeader + (values.isEmpty() ? "<PROPERTIES/>\r\n" : "<PROPERTIES>\r\n" + values + "</PROPERTIES>\r\n");
}

// An audio device that opens without hardware, so that JUCE's device manager
// writes its setup as it does for a real one.
class QuietDevice final : public juce::AudioIODevice
{
public:
    explicit QuietDevice (const juce::String& name) : AudioIODevice (name, "Quiet") {}

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return { "In 1", "In 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256, 512 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int block) override
    {
        activeInputs = inputs;
        activeOutputs = outputs;
        sampleRate = rate;
        bufferSize = block;
        opened = true;
        return {};
    }

    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback*) override { playing = true; }
    void stop() override { playing = false; }
    bool isPlaying() override { return playing; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger activeInputs, activeOutputs;
    double sampleRate = 48000.0;
    int bufferSize = 512;
    bool opened = false, playing = false;
};

class QuietDeviceType final : public juce::AudioIODeviceType
{
public:
    QuietDeviceType() : AudioIODeviceType ("Quiet") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { name }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new QuietDevice (name); }

    // A name JUCE's writer spells partly as references.
    const juce::String name = juce::String::fromUTF8 ("Quiet \xe2\x80\x93 Ausg\xc3\xa4nge <1> & \"2\"");
};

// The settings file as the program leaves it after a run: written by JUCE's
// PropertiesFile, with the device setup from JUCE's device manager and a
// processor state in JUCE's Base64 form.
juce::String settingsJuceWrote (const juce::File& file)
{
    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType (std::make_unique<QuietDeviceType>());
    EXPECT_TRUE (devices.initialise (2, 2, nullptr, true).isEmpty());
    auto setup = devices.getAudioDeviceSetup();
    setup.bufferSize = 256;
    setup.useDefaultInputChannels = false;
    setup.inputChannels = 1;
    EXPECT_TRUE (devices.setAudioDeviceSetup (setup, true).isEmpty());
    const auto audioSetup = devices.createStateXml();
    EXPECT_NE (audioSetup, nullptr);

    juce::XmlElement stateXml ("STATE");
    stateXml.setAttribute ("pattern", juce::String::fromUTF8 ("x ~ x [x x] \"\xc3\xa9\" & <\x01>"));
    stateXml.createNewChildElement ("PARAM")->setAttribute ("id", "mix");
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (stateXml, state);

    juce::PropertiesFile settings (file, juceSettingsOptions());
    settings.setValue ("audioSetup", audioSetup.get());
    settings.setValue ("shouldMuteInput", true);
    settings.setValue ("filterState", state.toBase64Encoding());
    settings.setValue ("lastStateFile", juce::String::fromUTF8 ("/tmp/Zust\xc3\xa4nde/\xc3\xa9tat <1> & \"2\"\t.state"));
    settings.setValue ("windowX", -20);
    settings.setValue ("windowY", 300);
    EXPECT_TRUE (settings.save());
    return file.loadFileAsString();
}
} // namespace

TEST (SettingsFile, FilesJuceWroteStayAsTheyAre)
{
    TemporaryHome home;
    const auto file = home.folder.getChildFile ("Pelmor.settings");
    const auto written = settingsJuceWrote (file);
    ASSERT_TRUE (written.contains ("<DEVICESETUP deviceType=\"Quiet\""));
    const auto modified = file.getLastModificationTime();

    EXPECT_EQ (settingsFileProblem (file), "");
    EXPECT_EQ (file.loadFileAsString(), written);
    EXPECT_EQ (file.getLastModificationTime(), modified);

    // And JUCE reads back what it wrote.
    const auto values = readAsJuceDoes (file);
    EXPECT_EQ (values.size(), 6);
    EXPECT_EQ (values["windowX"], "-20");
    EXPECT_TRUE (values["lastStateFile"].startsWith (juce::String::fromUTF8 ("/tmp/Zust\xc3\xa4nde/")));
}

TEST (SettingsFile, JucesReaderSeesOnlyWhatItsWriterWrites)
{
    TemporaryHome home;
    const auto file = home.folder.getChildFile ("Pelmor.settings");

    const auto windowX = juce::String ("  <VALUE name=\"windowX\" val=\"300\"/>\r\n");
    const auto setupWithText = juce::String ("  <VALUE name=\"audioSetup\">\r\n    <DEVICESETUP>b</DEVICESETUP>\r\n  </VALUE>\r\n");
    const auto nested = [] (int depth)
    { return juce::String::repeatedString ("&lt;a&gt;", depth) + juce::String::repeatedString ("&lt;/a&gt;", depth); };
    const auto nestedAsJuceWrites = [] (int depth)
    {
        juce::String text;

        for (int level = 0; level < depth; ++level)
            text += juce::String::repeatedString (" ", 4 + 2 * level) + (level + 1 < depth ? "<a>\r\n" : "<a/>\r\n");

        for (int level = depth - 1; level-- > 0;)
            text += juce::String::repeatedString (" ", 4 + 2 * level) + "</a>\r\n";

        return "  <VALUE name=\"audioSetup\">\r\n" + text + "  </VALUE>\r\n";
    };

    juce::String manyValues;

    for (int i = 0; i < 2000; ++i)
        manyValues << "<VALUE name=\"v" << i << "\" val=\"\"/>";

    const struct
    {
        const char* name;
        juce::String text;
        bool accepted;
        juce::String after; // the file JUCE then reads, when accepted
    } cases[] = {
        { "a processing instruction before text", "<PROPERTIES><?x?>b</PROPERTIES>", true, asJuceWrites ("") },
        { "the same inside the device setup", "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP><?x?>b</DEVICESETUP></VALUE></PROPERTIES>", true, asJuceWrites (setupWithText) },
        { "the same in the device setup's text", "<PROPERTIES><VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP&gt;&lt;?x?&gt;b&lt;/DEVICESETUP&gt;\"/></PROPERTIES>", true, asJuceWrites (setupWithText) },
        { "written by hand", "<PROPERTIES>\n<VALUE name=\"windowX\" val=\"300\"/>\n</PROPERTIES>\n", true, asJuceWrites (windowX) },
        { "tags in another case, an element JUCE ignores", "<properties><value name=\"windowX\" val=\"300\"/><other/></properties>", true, asJuceWrites (windowX) },
        { "a name twice: its first place, its last value", "<PROPERTIES><VALUE name=\"windowX\" val=\"1\"/><VALUE name=\"windowY\" val=\"2\"/><VALUE name=\"windowX\" val=\"300\"/></PROPERTIES>", true, asJuceWrites (windowX + "  <VALUE name=\"windowY\" val=\"2\"/>\r\n") },
        { "a device setup as deep as fits", "<PROPERTIES><VALUE name=\"audioSetup\" val=\"" + nested (14) + "\"/></PROPERTIES>", true, asJuceWrites (nestedAsJuceWrites (14)) },
        { "a bad filterState in a tag of another case", "<PROPERTIES><vALUE name=\"filterState\" val=\"-1.AAAA\"/></PROPERTIES>", false, {} },
        { "a deep device setup in a tag of another case", "<PROPERTIES><vALUE name=\"audioSetup\" val=\"" + nested (100000) + "\"/></PROPERTIES>", false, {} },
        { "a device setup one level deeper", "<PROPERTIES><VALUE name=\"audioSetup\" val=\"" + nested (15) + "\"/></PROPERTIES>", false, {} },
        { "a value of many references", "<PROPERTIES><VALUE name=\"lastStateFile\" val=\"" + juce::String::repeatedString ("&amp;", 100000) + "\"/></PROPERTIES>", false, {} },
        { "more values than the program keeps", "<PROPERTIES>" + manyValues + "</PROPERTIES>", false, {} },
        { "text beside elements", "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP>b<MIDIINPUT/></DEVICESETUP></VALUE></PROPERTIES>", false, {} },
        { "a name beyond JUCE's characters", juce::String::fromUTF8 ("<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP\xc3\xa9/></VALUE></PROPERTIES>"), false, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (file.replaceWithText (c.text));
        const auto problem = settingsFileProblem (file);
        EXPECT_EQ (problem.isEmpty(), c.accepted) << problem;

        // JUCE's reader may hang or crash on anything else.
        if (problem.isNotEmpty() || ! c.accepted)
            continue;

        const auto after = file.loadFileAsString();
        EXPECT_EQ (after, c.after);

        if (after != c.after)
            continue;

        readAsJuceDoes (file);

        // Written once: the next start finds it as JUCE's writer writes it.
        const auto modified = file.getLastModificationTime();
        EXPECT_EQ (settingsFileProblem (file), "");
        EXPECT_EQ (file.getLastModificationTime(), modified);
    }
}

TEST (SettingsFile, WhatIsNoRegularFileIsSetAside)
{
    TemporaryHome home;
    const auto file = home.folder.getChildFile ("Pelmor.settings");

    const struct
    {
        const char* name;
        std::function<bool()> make;
    } cases[] = {
        { "a FIFO", [&]
          { return mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "a link to an endless device", [&]
          { return juce::File ("/dev/zero").createSymbolicLink (file, false); } },
        { "a link to an empty device", [&]
          { return juce::File ("/dev/null").createSymbolicLink (file, false); } },
        { "a folder", [&]
          { return file.createDirectory().wasOk(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (c.make());
        EXPECT_EQ (settingsFileProblem (file), "not a regular file");

        const auto aside = setSettingsFileAside (file);
        ASSERT_NE (aside, juce::File());
        EXPECT_FALSE (file.exists() || file.isSymbolicLink());
        EXPECT_TRUE (aside.exists() || aside.isSymbolicLink());
        EXPECT_FALSE (isRegularFile (aside));
        ASSERT_TRUE (aside.deleteRecursively (false));
    }

    // A link to nothing is no file, as JUCE sees it.
    ASSERT_TRUE (home.folder.getChildFile ("missing").createSymbolicLink (file, false));
    EXPECT_EQ (settingsFileProblem (file), "");
}
