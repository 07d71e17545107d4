// The standalone program's pure parts: the top bar's status and layout, the
// content's split, the choice of MIDI output, where the window reopens, which
// settings files are set aside before JUCE reads them, and that every file the
// program saves is read.
#include "JuceSettingsReading.h"
#include "MidiRoute.h"
#include "PelmorProcessor.h"
#include "Presets.h"
#include "QuietDevice.h"
#include "SettingsCheck.h"
#include "TopBarLayout.h"
#include "VessaroLookAndFeel.h"
#include "WindowPlacement.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

using namespace pelmor::standalone;
using namespace pelmortest;
using juce::Rectangle;

// Each case hands topBarStatus three things: whether the device has inputs, whether they are
// muted, and the MIDI port name. It expects the text and the dot colour exactly. With inputs, the
// mute flag alone picks the message. Without inputs, the port name picks it: an empty name gives
// the no-port text in the muted colour. The mute flag then no longer matters, as the last case has
// it set.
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

// Traced at 1040 by 44: Options is 84 wide and ends at 1018, leaving a 22-pixel right margin.
// Audio settings ends at 926, 8 before it, and the status text runs from 36 to the same 1018. Both
// buttons sit 8 down and are 28 tall. When the width runs short, Options keeps its 84 and Audio
// settings takes what is left, down to zero. Their x stays at the 22 margin, so no rectangle gets
// a negative size.
TEST (TopBar, LayoutShrinksButtonsFromTheLeftAndNeverGoesNegative)
{
    const struct
    {
        int width, height;
        // Expected rectangles, each as x, y, width, height.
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
        // The dot is 6 by 6 at x 22 whatever the width, and its y is height / 2 - 3: 19 for a
        // 44-pixel bar, 2 for a 10-pixel one.
        EXPECT_EQ (layout.statusDot, Rectangle<int> (22, c.height / 2 - 3, 6, 6));
    }
}

// contentLayout gives the bar a 44-pixel strip at the top and the editor the rest. At a height of
// 30 the bar takes all 30, and the editor is left with zero height rather than a negative one.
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
// The object the MIDI-output factory returns here; only whether one came back is checked, through
// route.ownOutput.
struct FakeOutput
{
    juce::String name;
};
} // namespace

// chooseMidiRoute calls the factory and prefers a port it makes, owning it under the program's own
// name. Otherwise it falls back to the given default output's name, and with neither the port name
// is empty.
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
        // Counts factory calls. Exactly one is expected in every case, so the factory is tried
        // even when a default output exists, and it is not called again after it fails.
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

// Two displays: 0..1600 by 0..1000 and, to its right, 1600..2880 by 100..900; the window is 1040
// wide. At x -900 its right edge is at 140, which still counts as reachable; at -1039 only one
// pixel shows and it is refused. At 1700, 50 the top lies above the second display and right of
// the first, so no display holds it. Empty text, text that is not a plain integer, values out of
// int range, and an x large enough that x plus the width overflows are all refused; a leading
// space is accepted.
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
        // A mismatch ends the test here, before *position could be read from an empty optional.
        ASSERT_EQ (position.has_value(), c.restored);

        if (c.restored)
        {
            // The expected point is the strings' getIntValue, so " 300" must come back as 300.
            EXPECT_EQ (*position, juce::Point<int> (juce::String (c.x).getIntValue(), juce::String (c.y).getIntValue()));
        }
    }
}

// JUCE writes a block as its byte count, a dot and Base64. Four Base64 characters carry 24 bits,
// so "3.AAAA" fits and "4.AAAA" claims more than its text holds. Text with no dot, the empty
// string included, counts as safe here. A sign, a missing count, a negative count or a far too
// large one does not.
TEST (SettingsFile, Base64SizeMustFitItsText)
{
    // Five bytes, so its encoding begins "5.", a form the check must accept, as it must the "0."
    // of the empty block below.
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

namespace
{
// An environment variable set for a scope and put back after it.
class ScopedEnvironment
{
public:
    // The old value is copied into a std::string before setenv, since setenv may replace the
    // storage getenv pointed at. previous stays empty only when the variable was unset, so a
    // variable that was set to an empty string comes back set.
    ScopedEnvironment (const char* nameToUse, const std::string& value) : name (nameToUse)
    {
        if (const auto* old = std::getenv (name))
            previous = old;

        setenv (name, value.c_str(), 1);
    }

    // Puts the variable back as it was, removing it if it was unset before.
    ~ScopedEnvironment()
    {
        if (previous.has_value())
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every use here passes a
    // string literal.
    const char* name;
    std::optional<std::string> previous;
};

// A temporary folder as HOME for the test's life, removed afterwards.
class TemporaryHome
{
public:
    // createTempFile only picks an unused name in the temporary folder. The directory is made here
    // and removed with its contents when the object goes.
    TemporaryHome() { folder.createDirectory(); }
    ~TemporaryHome() { folder.deleteRecursively(); }

    // Declared before home, and members are built in declaration order, so the folder exists when
    // home reads its path.
    const juce::File folder = juce::File::createTempFile ("home");

private:
    // HOME points at the folder for the object's life. It is restored after the destructor's body
    // has deleted the folder.
    const ScopedEnvironment home{ "HOME", folder.getFullPathName().toStdString() };
};

// What JUCE does with the settings file when the program starts and saves.
juce::StringPairArray readAsJuceDoes (const juce::File& file)
{
    // The save is aimed at a sibling copy, which is deleted afterwards; both the read and the save
    // must report success.
    const auto copy = file.getSiblingFile ("saved.settings");
    const auto reading = readAndSaveAsJuceDoes (file, copy);
    EXPECT_TRUE (reading.valid);
    EXPECT_TRUE (reading.saved);
    copy.deleteFile();
    return reading.values;
}

// The XML declaration and blank line, with CRLF endings, that JUCE's PropertiesFile writes before
// the root. asJuceWritesRaw puts it in front of hand-built files so they are laid out as JUCE lays
// them out.
const juce::String jucesHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";

// The settings file as the program leaves it after a run: written by JUCE's
// PropertiesFile, with the device setup from JUCE's device manager and a
// processor state in JUCE's Base64 form.
juce::String settingsJuceWrote (const juce::File& file)
{
    // Only the quiet type is added, so initialise with two inputs, two outputs and no saved state
    // opens a quiet device. The setup is then changed so the saved XML carries a chosen buffer
    // size and an explicit channel mask.
    juce::AudioDeviceManager devices;
    devices.addAudioDeviceType (std::make_unique<QuietDeviceType>());
    // initialise and setAudioDeviceSetup return an error text that is empty on success.
    EXPECT_TRUE (devices.initialise (2, 2, nullptr, true).isEmpty());
    auto setup = devices.getAudioDeviceSetup();
    setup.bufferSize = 256;
    setup.useDefaultInputChannels = false;
    // A BigInteger of 1 sets bit 0 only: the first input alone.
    setup.inputChannels = 1;
    EXPECT_TRUE (devices.setAudioDeviceSetup (setup, true).isEmpty());
    // Must not be null: the setup chosen above, with true, is what the device manager writes.
    const auto audioSetup = devices.createStateXml();
    EXPECT_NE (audioSetup, nullptr);

    juce::XmlElement stateXml ("STATE");
    // The pattern mixes non-ASCII text, quotes, an ampersand, angle brackets and a control
    // character, all of which the XML writer must escape in some form.
    stateXml.setAttribute ("pattern", juce::String::fromUTF8 ("x ~ x [x x] \"\xc3\xa9\" & <\x01>"));
    stateXml.createNewChildElement ("PARAM")->setAttribute ("id", "mix");
    juce::MemoryBlock state;
    // The state goes through JUCE's XML-to-binary form and then Base64, as a processor's state
    // does.
    juce::AudioProcessor::copyXmlToBinary (stateXml, state);

    juce::PropertiesFile settings (file, juceSettingsOptions());
    settings.setValue ("audioSetup", audioSetup.get());
    settings.setValue ("shouldMuteInput", true);
    settings.setValue ("filterState", state.toBase64Encoding());
    settings.setValue ("lastStateFile", juce::String::fromUTF8 ("/tmp/Zust\xc3\xa4nde/\xc3\xa9tat <1> & \"2\"\t.state"));
    // A negative X, as a window on a display left of the main one has.
    settings.setValue ("windowX", -20);
    settings.setValue ("windowY", 300);
    EXPECT_TRUE (settings.save());
    // The file's exact text, compared after the check.
    return file.loadFileAsString();
}
} // namespace

// settingsFileProblem must find nothing wrong with a file JUCE wrote, and must leave it alone:
// same text, same modification time.
TEST (SettingsFile, FilesJuceWroteStayAsTheyAre)
{
    TemporaryHome home;
    const auto file = home.folder.getChildFile ("Pelmor.settings");
    const auto written = settingsJuceWrote (file);
    // Proves the device setup was written as an element, so the check went through a real
    // DEVICESETUP.
    ASSERT_TRUE (written.contains ("<DEVICESETUP deviceType=\"Quiet\""));
    const auto modified = file.getLastModificationTime();

    EXPECT_EQ (settingsFileProblem (file), "");
    EXPECT_EQ (file.loadFileAsString(), written);
    EXPECT_EQ (file.getLastModificationTime(), modified);

    // And JUCE reads back what it wrote.
    const auto values = readAsJuceDoes (file);
    // The six values set in settingsJuceWrote.
    EXPECT_EQ (values.size(), 6);
    EXPECT_EQ (values["windowX"], "-20");
    EXPECT_TRUE (values["lastStateFile"].startsWith (juce::String::fromUTF8 ("/tmp/Zust\xc3\xa4nde/")));
}

namespace
{
// JUCE's plug-in holder as App::initialise makes it, on these settings.
std::unique_ptr<juce::StandalonePluginHolder> holderAsTheProgramMakesIt (juce::PropertySet& settings)
{
    // The arguments are: the caller's settings, not owned by the holder; no preferred device name;
    // no preferred setup; no channel configuration; and MIDI devices not opened automatically.
    // Since the holder does not own the settings, they must outlive it.
    return std::make_unique<juce::StandalonePluginHolder> (&settings, false, juce::String(), nullptr,
                                                           juce::Array<juce::StandalonePluginHolder::PluginInOuts>(), false);
}

// The quiet device chosen in the audio settings, as the dialog chooses a device type.
void chooseQuietDevice (juce::AudioDeviceManager& devices)
{
    // setCurrentAudioDeviceType with true treats the change as the user's own choice. If the
    // ASSERT fails it returns only from this helper, and the caller carries on.
    devices.addAudioDeviceType (std::make_unique<QuietDeviceType>());
    devices.setCurrentAudioDeviceType ("Quiet", true);
    ASSERT_NE (devices.getCurrentAudioDevice(), nullptr);
}

// A device setup that an earlier run saved while its MIDI inputs, and perhaps
// its default MIDI output, were plugged in, written as the device manager writes one.
std::unique_ptr<juce::XmlElement> earlierSetup (bool midiOutput)
{
    // An ALSA device "hw:9", for which the empty ALSA configuration set in the test gives no card.
    auto setup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    setup->setAttribute ("deviceType", "ALSA");
    setup->setAttribute ("audioOutputDeviceName", "hw:9");
    setup->setAttribute ("audioInputDeviceName", "hw:9");
    setup->setAttribute ("audioDeviceRate", 48000.0);

    for (const auto* name : { "Keys & Pads <1>", "Drums \"2\"" })
    {
        auto* input = setup->createNewChildElement ("MIDIINPUT");
        input->setAttribute ("name", juce::String::fromUTF8 (name));
        // The identifier only needs some value per input; the name's hash gives one.
        input->setAttribute ("identifier", juce::String (name).hashCode());
    }

    if (midiOutput)
    {
        // A device name with non-ASCII text and characters XML must escape, so the setup written
        // back must escape them too.
        setup->setAttribute ("defaultMidiOutput", juce::String::fromUTF8 ("Synth \xc3\xa9 & <Z>"));
        setup->setAttribute ("defaultMidiOutputDevice", "128-0");
    }

    return setup;
}
} // namespace

// Every form of every value the program saves, saved by the program's own code:
// JUCE's plug-in holder (its device setup and input mute when it goes, its
// processor state when asked), the window's position, and the last state file.
// The check reads each file, and JUCE and the program read back what was saved.
TEST (SettingsFile, EveryFileTheProgramSavesIsRead)
{
    // HOME is the temporary folder for the whole test, so nothing resolved from HOME touches the
    // user's own files.
    TemporaryHome home;
    // The holder and its device manager need JUCE's message manager set up.
    juce::ScopedJuceInitialiser_GUI juce;
    // No audio device of the machine's: no JACK server is started or reached, and
    // ALSA finds no configuration and so no card.
    const ScopedEnvironment noJackStart ("JACK_NO_START_SERVER", "1");
    const ScopedEnvironment noJackServer ("JACK_DEFAULT_SERVER", "pelmor-test-no-server");
    const auto noAlsaConfiguration = home.folder.getChildFile ("alsa.conf");
    // An empty file, which ALSA_CONFIG_PATH below points at.
    ASSERT_TRUE (noAlsaConfiguration.create().wasOk());
    const ScopedEnvironment noAlsa ("ALSA_CONFIG_PATH", noAlsaConfiguration.getFullPathName().toStdString());

    const auto file = home.folder.getChildFile ("Pelmor.settings");
    // The state file lies in a folder whose name has XML-special characters and quotes, and its
    // own name holds a control character and a newline. It is never created; only its path is
    // saved.
    const auto stateFile = home.folder.getChildFile (juce::String::fromUTF8 ("Zust\xc3\xa4nde & <\xc3\xa9tats> \"1\" 'a'/saved\x01 state\n.state"));

    // What the user did in one run of the program before it quit, after starting
    // from the device setup an earlier run saved, if any.
    enum Earlier
    {
        // The settings file starts empty.
        noEarlierRun,
        // Starts from earlierSetup(false): MIDI inputs, no default MIDI output.
        midiInputsPlugged,
        // Starts from earlierSetup(true): MIDI inputs and a default MIDI output.
        midiInputsAndOutputPlugged
    };

    const struct
    {
        const char* name;
        bool muteInput;
        // Where the window stands at quit; each position is chosen to be restorable on the
        // displays below.
        juce::Point<int> windowPosition;
        juce::File lastStateFile;
        Earlier earlier;
        // What the user did during the run, applied to the holder before it saves.
        std::function<void (juce::StandalonePluginHolder&)> use;
    } runs[] = {
        { "first start: no device chosen", true, { 280, 240 }, {}, noEarlierRun, [] (auto&) {} },
        { "a device chosen and open, its rate, buffer size and channels set, the input unmuted", false, { -1500, 100 }, {}, noEarlierRun, [] (auto& holder)
          {
              chooseQuietDevice (holder.deviceManager);
              auto setup = holder.deviceManager.getAudioDeviceSetup();
              // 44100 and 256 are among the quiet device's rates and buffer sizes.
              setup.sampleRate = 44100.0;
              setup.bufferSize = 256;
              setup.useDefaultInputChannels = false;
              // Bit 0 only: the first input.
              setup.inputChannels = 1;
              setup.useDefaultOutputChannels = false;
              // 3 sets bits 0 and 1: both of the device's outputs.
              setup.outputChannels = 3;
              ASSERT_EQ (holder.deviceManager.setAudioDeviceSetup (setup, true), "");
          } },
        { "every channel turned off, then another device chosen", false, { 10, 10 }, {}, noEarlierRun, [] (auto& holder)
          {
              chooseQuietDevice (holder.deviceManager);
              auto setup = holder.deviceManager.getAudioDeviceSetup();
              // The chained assignment turns both default flags off before both masks are cleared.
              setup.useDefaultInputChannels = setup.useDefaultOutputChannels = false;
              setup.inputChannels.clear();
              setup.outputChannels.clear();
              ASSERT_EQ (holder.deviceManager.setAudioDeviceSetup (setup, true), "");
              // As the dialog's device list asks for it: the new device, with its
              // default channels, of which none are wanted now; it is not opened.
              setup = holder.deviceManager.getAudioDeviceSetup();
              // "Quiet 2" is the quiet type's second device name.
              setup.inputDeviceName = setup.outputDeviceName = "Quiet 2";
              setup.useDefaultOutputChannels = true;
              ASSERT_EQ (holder.deviceManager.setAudioDeviceSetup (setup, true), "");
          } },
        { "a device type chosen with no device open", true, { 200, -900 }, {}, noEarlierRun, [] (auto& holder)
          {
              chooseQuietDevice (holder.deviceManager);
              auto setup = holder.deviceManager.getAudioDeviceSetup();
              // Empty device names close the device, leaving only the type chosen.
              setup.inputDeviceName = setup.outputDeviceName = {};
              ASSERT_EQ (holder.deviceManager.setAudioDeviceSetup (setup, true), "");
          } },
        { "MIDI inputs enabled in an earlier run, another device chosen", true, { 0, 0 }, {}, midiInputsPlugged, [] (auto& holder)
          { chooseQuietDevice (holder.deviceManager); } },
        { "a default MIDI output and MIDI inputs kept from an earlier run", false, { 300, -1050 }, {}, midiInputsAndOutputPlugged, [] (auto&) {} },
        { "a state saved to and loaded from a path", true, { 1700, 30 }, stateFile, noEarlierRun, [&] (auto& holder)
          {
              // A reference dynamic_cast throws std::bad_cast if the holder's processor is not a
              // PelmorProcessor. The pattern gives the state characters that need escaping.
              dynamic_cast<PelmorProcessor&> (*holder.processor).setPatternText (juce::String::fromUTF8 ("x(3,8) ~ <x [x x]> // \"\xc3\xa9\" & <1>"));
              // As the holder's setLastFile keeps the file chooser's result (the
              // chooser itself needs a display: the end-to-end test goes through it).
              holder.settings->setValue ("lastStateFile", stateFile.getFullPathName());
          } },
    };

    // The first display, one left of it and one above it.
    juce::Array<juce::Rectangle<int>> displays;
    // Used only with restoredWindowPosition below. Each run's position must land on one of these
    // three: for instance -1500, 100 on the left display and 200, -900 on the upper one.
    displays.add ({ 0, 0, 1920, 1080 });
    displays.add ({ -1920, 0, 1920, 1080 });
    displays.add ({ 0, -1080, 1920, 1080 });

    for (const auto& run : runs)
    {
        SCOPED_TRACE (run.name);
        // Removes the last run's file, so each run starts from nothing or from the earlier setup
        // written below.
        file.deleteFile();
        juce::StringPairArray saved;
        juce::MemoryBlock savedState;

        {
            // The block ends the holder, and then settings, before the file is checked.
            juce::PropertiesFile settings (file, juceSettingsOptions());

            if (run.earlier != noEarlierRun)
                settings.setValue ("audioSetup", earlierSetup (run.earlier == midiInputsAndOutputPlugged).get());

            auto holder = holderAsTheProgramMakesIt (settings);
            run.use (*holder);
            // Assigning to the returned Value sets the mute that the holder will save.
            holder->getMuteInputValue() = run.muteInput;

            // As the program quits: the state, the window's position as the window
            // goes, then the holder saves the device setup and the mute as it goes.
            holder->savePluginState();
            // Kept to compare with the state a restarted holder loads.
            holder->processor->getStateInformation (savedState);
            storeWindowPosition (settings, run.windowPosition);
            // The snapshot below has to follow this, or it would lack the device setup and the
            // mute.
            holder = nullptr;

            // Everything the run left in settings, compared with what is read back.
            saved = settings.getAllProperties();
            ASSERT_TRUE (settings.save());
        }

        // Whatever a run leaves behind, the check must find no problem with it.
        EXPECT_EQ (settingsFileProblem (file), "");

        // JUCE reads back every value as it was saved.
        const auto reading = readAsProgramStarts (file);
        EXPECT_TRUE (reading.valid);
        // getDescription lists keys with their values, so this compares both at once.
        EXPECT_EQ (reading.values.getDescription(), saved.getDescription());
        // The program gets a device setup exactly when a non-empty one was saved.
        EXPECT_EQ (reading.program.deviceSetup.has_value(), saved["audioSetup"].isNotEmpty());
        // The saved position survives both the round trip and the placement rule for the displays
        // above.
        EXPECT_EQ (restoredWindowPosition (reading.values["windowX"], reading.values["windowY"], programWindowWidth, displays),
                   std::optional (run.windowPosition));

        // And the program starts from them: the processor's state, the mute and the last state file.
        juce::PropertiesFile settings (file, juceSettingsOptions());
        auto holder = holderAsTheProgramMakesIt (settings);
        juce::MemoryBlock restoredState;
        holder->processor->getStateInformation (restoredState);
        // The restarted processor holds, byte for byte, the state that was saved.
        EXPECT_EQ (restoredState, savedState);
        EXPECT_EQ ((bool)holder->getMuteInputValue().getValue(), run.muteInput);
        // With no state file saved, the holder's last file falls back to the user's documents
        // folder.
        EXPECT_EQ (holder->getLastFile(), run.lastStateFile == juce::File() ? juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                                                            : run.lastStateFile);
    }
}

namespace
{
// The file JUCE's PropertiesFile writes for these values, in this order; a
// value that is XML ("audioSetup") is written as its element.
std::string fileJuceWrites (const juce::File& file, const std::vector<std::pair<juce::String, juce::String>>& values)
{
    // Deleted first so the PropertiesFile does not start from values an earlier call left.
    file.deleteFile();
    juce::PropertiesFile settings (file, juceSettingsOptions());

    for (const auto& [key, value] : values)
        settings.setValue (key, value);

    EXPECT_TRUE (settings.save());
    return file.loadFileAsString().toStdString();
}

// Wraps ready-made VALUE lines in JUCE's header and PROPERTIES root; each line brings its own
// indentation and CRLF.
std::string asJuceWritesRaw (const std::string& values)
{
    return jucesHeader.toStdString() + "<PROPERTIES>\r\n" + values + "</PROPERTIES>\r\n";
}

// The raw bytes, with no text decoding, so comparisons are exact. An empty block gives an empty
// string without touching its data pointer.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.isEmpty() ? std::string() : std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

// Every attribute the device manager writes, plus two MIDI inputs. Channel masks are strings of
// binary digits: "11" sets the first two outputs.
const juce::String fullSetup = "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"hw:0\" audioInputDeviceName=\"hw:0\" "
                               "audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"256\" audioDeviceInChans=\"0\" audioDeviceOutChans=\"11\" "
                               "defaultMidiOutput=\"Midi Through\" defaultMidiOutputDevice=\"14-0\">"
                               "<MIDIINPUT name=\"Keys\" identifier=\"20-0\"/><MIDIINPUT name=\"Pads\" identifier=\"24-0\"/></DEVICESETUP>";

// A DEVICESETUP with one attribute. The value goes in unescaped, so callers pass only values with
// no quote or ampersand.
juce::String setupWith (const juce::String& attribute, const juce::String& value)
{
    return "<DEVICESETUP " + attribute + "=\"" + value + "\"/>";
}
} // namespace

// Each value is written alone by JUCE's PropertiesFile and then checked. The check's verdict must
// match, and the file's bytes must be the same afterwards.
TEST (SettingsFile, OnlyTheProgramsOwnValuesInTheirShapesAreRead)
{
    TemporaryHome home;
    const auto file = home.folder.getChildFile ("Pelmor.settings");
    const auto state = juce::MemoryBlock ("STATE", 5).toBase64Encoding();
    // A channel mask of count ones: 1024 pass and 1025 fail, so a mask holds at most 1024
    // channels.
    const auto ones = [] (int count)
    { return juce::String::repeatedString ("1", count); };
    // A name of that many bytes: 1024 pass and 1025 fail, for every name attribute.
    const auto name = [] (int bytes)
    { return juce::String::repeatedString ("n", bytes); };
    // A setup with count MIDI inputs: 256 pass and 257 fail.
    const auto midiInputs = [] (int count)
    {
        juce::String inputs;
        for (int i = 0; i < count; ++i)
            inputs << "<MIDIINPUT name=\"In " << i << "\" identifier=\"" << i << "\"/>";
        return "<DEVICESETUP deviceType=\"ALSA\">" + inputs + "</DEVICESETUP>";
    };

    // A value JUCE writes as it is handed, whatever its shape: key, value, and
    // the problem the check finds (none: the file is read).
    const struct
    {
        // Outside the setup: the mute must be "1", as JUCE writes a bool, not "true". A state must
        // be the count-dot-Base64 form, with an exact length and no leading zero. A state file
        // path must be absolute and at most 4096 bytes. Window coordinates must be plain ints,
        // with no plus sign, no leading zero and no "-0".
        juce::String key, value;
        // Empty when the value is accepted. In the setup, "0.0" passes as a rate but "0" and
        // "0.00" fail, as do 1000000 or more, negative rates, 0.5 and over-long fractions. Buffer
        // sizes run from 0 to 1048576, with no sign or leading zero.
        juce::String problem;
    } values[] = {
        { "audioSetup", fullSetup, "" },
        { "audioSetup", setupWith ("audioDeviceInChans", ones (2000000)), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioDeviceInChans", ones (1024)), "" },
        { "audioSetup", setupWith ("audioDeviceOutChans", ones (1025)), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioDeviceInChans", "0110"), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioDeviceOutChans", "12"), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioDeviceRate", "1e99999999999"), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioDeviceRate", "44100.5"), "" },
        { "audioSetup", setupWith ("audioDeviceRate", "999999.0"), "" },
        { "audioSetup", setupWith ("audioDeviceRate", "1000000.0"), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioDeviceRate", "-48000.0"), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioDeviceRate", "0.5"), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioDeviceRate", "0.0"), "" },
        { "audioSetup", setupWith ("audioDeviceRate", "0"), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioDeviceRate", "0.00"), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioDeviceRate", "48000." + ones (21)), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioDeviceBufferSize", "1048576"), "" },
        { "audioSetup", setupWith ("audioDeviceBufferSize", "1048577"), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioDeviceBufferSize", "0"), "" },
        { "audioSetup", setupWith ("audioDeviceBufferSize", "00"), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioDeviceBufferSize", "-1"), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioDeviceBufferSize", "99999999999"), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("deviceType", name (1024)), "" },
        { "audioSetup", setupWith ("deviceType", name (1025)), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioOutputDeviceName", name (1025)), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioInputDeviceName", name (1025)), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("defaultMidiOutput", name (1025)), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("defaultMidiOutputDevice", name (1025)), "bad \"audioSetup\"" },
        { "audioSetup", setupWith ("audioDeviceName", "hw:0"), "bad \"audioSetup\"" },
        { "audioSetup", midiInputs (256), "" },
        { "audioSetup", midiInputs (257), "bad \"audioSetup\"" },
        { "audioSetup", "<DEVICESETUP><MIDIINPUT name=\"" + name (1025) + "\"/></DEVICESETUP>", "bad \"audioSetup\"" },
        { "audioSetup", "<DEVICESETUP><MIDIINPUT name=\"a\" port=\"1\"/></DEVICESETUP>", "bad \"audioSetup\"" },
        { "audioSetup", "<DEVICESETUP><MIDIINPUT name=\"a\"><MIDIINPUT/></MIDIINPUT></DEVICESETUP>", "damaged XML" },
        { "audioSetup", "<DEVICESETUP><OTHER/></DEVICESETUP>", "bad \"audioSetup\"" },
        { "audioSetup", "<devicesetup/>", "bad \"audioSetup\"" },
        { "audioSetup", "hw:0", "bad \"audioSetup\"" },
        { "shouldMuteInput", "1", "" },
        { "shouldMuteInput", "true", "bad \"shouldMuteInput\"" },
        { "filterState", state, "" },
        { "filterState", "0.", "" },
        { "filterState", "-1.AAAA", "bad \"filterState\"" },
        { "filterState", "4.AAAA", "bad \"filterState\"" },
        { "filterState", "3.AAAAA", "bad \"filterState\"" },
        { "filterState", "3.AA-A", "bad \"filterState\"" },
        { "filterState", "03.AAAA", "bad \"filterState\"" },
        { "filterState", "<STATE/>", "bad \"filterState\"" },
        { "lastStateFile", juce::String::fromUTF8 ("/tmp/\xc3\xa9tat <1> & \"2\".state"), "" },
        { "lastStateFile", "/" + name (4095), "" },
        { "lastStateFile", "/" + name (4096), "bad \"lastStateFile\"" },
        { "lastStateFile", "saved.state", "bad \"lastStateFile\"" },
        { "windowX", "-2147483648", "" },
        { "windowY", "2147483647", "" },
        { "windowX", "2147483648", "bad \"windowX\"" },
        { "windowY", "99999999999", "bad \"windowY\"" },
        { "windowX", "+40", "bad \"windowX\"" },
        { "windowX", "040", "bad \"windowX\"" },
        { "windowX", "-0", "bad \"windowX\"" },
        { "windowX", "4e2", "bad \"windowX\"" },
        { "windowX", "", "bad \"windowX\"" },
        { "another", "1", "an unknown value" },
    };

    for (const auto& v : values)
    {
        // Values reach millions of characters, so the trace shows only the first 120.
        SCOPED_TRACE ((v.key + " = " + v.value.substring (0, 120)).toStdString());
        const auto text = fileJuceWrites (file, { { v.key, v.value } });
        EXPECT_EQ (settingsFileProblem (file), v.problem);
        // The check reads the file without writing to it.
        EXPECT_EQ (bytesOf (file), text);

        // What is read, JUCE and the program take as it was written.
        if (v.problem.isEmpty())
        {
            // Accepted values reach JUCE and the program unchanged. For audioSetup, only that the
            // program got a device setup is checked.
            const auto reading = readAsProgramStarts (file);
            EXPECT_TRUE (reading.valid);

            if (v.key == "audioSetup")
                EXPECT_TRUE (reading.program.deviceSetup.has_value());
            else
                EXPECT_EQ (reading.values[v.key], v.value);
        }
    }
}

// Files that JUCE would not write in the program's shape, or that are damaged, get a named problem
// and are moved aside byte for byte. The two cases JUCE would write pass with no problem.
TEST (SettingsFile, HandMadeAndDamagedFilesAreSetAsideUntouched)
{
    TemporaryHome home;
    const auto file = home.folder.getChildFile ("Pelmor.settings");
    const auto state = juce::MemoryBlock ("STATE", 5).toBase64Encoding().toStdString();
    // Tags escaped as entities, so they are text inside the attribute. nested(2) is
    // "&lt;a&gt;&lt;a&gt;&lt;/a&gt;&lt;/a&gt;", which unescapes to "<a><a></a></a>". A setup
    // 100000 levels deep is refused as a bad setup.
    const auto nested = [] (int depth)
    { return juce::String::repeatedString ("&lt;a&gt;", depth) + juce::String::repeatedString ("&lt;/a&gt;", depth); };
    // The line JUCE writes for windowX = 40, with its indentation and CRLF.
    const auto windowX = std::string ("  <VALUE name=\"windowX\" val=\"40\"/>\r\n");

    // JUCE's whole form for a state just over what a restore reads.
    const auto overCap = [] (int64_t bytes)
    { return std::to_string (bytes) + "." + std::string ((size_t)((bytes * 8 + 5) / 6), 'A'); };

    // overCap's character count, (bytes * 8 + 5) / 6, is the Base64 length rounded up. 3 bytes
    // give 4 characters, as in "3.AAAA". 32 MiB + 10 = 33554442 bytes give 44739256 characters, so
    // that case is a well-formed state just over the cap.
    const struct
    {
        const char* name;
        std::string text;
        juce::String problem;
    } cases[] = {
        { "as the program writes it", asJuceWritesRaw (windowX), "" },
        { "no values", jucesHeader.toStdString() + "<PROPERTIES/>\r\n", "" },
        { "written by hand", "<PROPERTIES>\n<VALUE name=\"windowX\" val=\"40\"/>\n</PROPERTIES>\n", "not as the program writes it" },
        { "windowX as element text", asJuceWritesRaw ("  <VALUE name=\"windowX\">40</VALUE>\r\n"), "bad \"windowX\"" },
        { "windowY as element text", asJuceWritesRaw ("  <VALUE name=\"windowY\">40</VALUE>\r\n"), "bad \"windowY\"" },
        { "shouldMuteInput as element text", asJuceWritesRaw ("  <VALUE name=\"shouldMuteInput\">1</VALUE>\r\n"), "bad \"shouldMuteInput\"" },
        { "filterState as element text", asJuceWritesRaw ("  <VALUE name=\"filterState\">" + state + "</VALUE>\r\n"), "bad \"filterState\"" },
        { "lastStateFile as element text", asJuceWritesRaw ("  <VALUE name=\"lastStateFile\">/tmp/a.state</VALUE>\r\n"), "bad \"lastStateFile\"" },
        { "audioSetup as element text", asJuceWritesRaw ("  <VALUE name=\"audioSetup\">&lt;DEVICESETUP/&gt;</VALUE>\r\n"), "bad \"audioSetup\"" },
        { "audioSetup as a value", asJuceWritesRaw ("  <VALUE name=\"audioSetup\" val=\"&lt;DEVICESETUP/&gt;\"/>\r\n"), "bad \"audioSetup\"" },
        { "no device chosen yet", asJuceWritesRaw ("  <VALUE name=\"audioSetup\" val=\"\"/>\r\n"), "" },
        { "audioSetup with no value", asJuceWritesRaw ("  <VALUE name=\"audioSetup\"/>\r\n"), "bad \"audioSetup\"" },
        { "an empty audioSetup beside its element",
          asJuceWritesRaw ("  <VALUE name=\"audioSetup\" val=\"\">\r\n    <DEVICESETUP deviceType=\"ALSA\"/>\r\n  </VALUE>\r\n"), "not as the program writes it" },
        { "text beside a value", asJuceWritesRaw ("  <VALUE name=\"windowX\" val=\"40\">40</VALUE>\r\n"), "not as the program writes it" },
        { "text in the device setup", asJuceWritesRaw ("  <VALUE name=\"audioSetup\">\r\n    <DEVICESETUP>b</DEVICESETUP>\r\n  </VALUE>\r\n"), "not as the program writes it" },
        { "a processing instruction before text", "<PROPERTIES><?x?>b</PROPERTIES>", "not as the program writes it" },
        { "an attribute more", asJuceWritesRaw ("  <VALUE name=\"windowX\" val=\"40\" x=\"1\"/>\r\n"), "not as the program writes it" },
        { "a value twice", asJuceWritesRaw (windowX + windowX), "\"windowX\" twice" },
        { "tags in another case", "<properties><value name=\"windowX\" val=\"40\"/></properties>", "not a settings file" },
        { "a value in another case", asJuceWritesRaw ("  <vALUE name=\"filterState\" val=\"-1.AAAA\"/>\r\n"), "an unknown value" },
        { "an element JUCE ignores", asJuceWritesRaw ("  <other/>\r\n"), "an unknown value" },
        { "a deep device setup", asJuceWritesRaw ("  <VALUE name=\"audioSetup\" val=\"" + nested (100000).toStdString() + "\"/>\r\n"), "bad \"audioSetup\"" },
        { "a large state as the program writes it",
          asJuceWritesRaw ("  <VALUE name=\"filterState\" val=\"" + juce::MemoryBlock (5 * 1024 * 1024, true).toBase64Encoding().toStdString() + "\"/>\r\n"), "" },
        { "megabytes beside the longest run of Base64",
          asJuceWritesRaw ("  <VALUE name=\"lastStateFile\" val=\"/" + juce::String::repeatedString ("&#1;", 1100000).toStdString() + "\"/>\r\n"),
          "not as the program writes it" },
        { "a state over the cap", asJuceWritesRaw ("  <VALUE name=\"filterState\" val=\"" + overCap (32 * 1024 * 1024 + 10) + "\"/>\r\n"), "not as the program writes it" },
        { "a channel mask of megabytes",
          asJuceWritesRaw ("  <VALUE name=\"audioSetup\">\r\n    <DEVICESETUP deviceType=\"ALSA\" audioDeviceInChans=\"" + std::string (5000000, '1') + "\"/>\r\n  </VALUE>\r\n"),
          "not as the program writes it" },
        { "deep nesting", "<PROPERTIES>" + juce::String::repeatedString ("<a>", 50000).toStdString(), "damaged XML" },
        { "a text JUCE's reader loops on", "<PROPERTIES><?\"?>\"", "damaged XML" },
        { "another root", "<STATE/>", "not a settings file" },
        { "binary properties", "PROP\x01", "damaged XML" },
        { "empty", "", "damaged XML" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // JUCE removes the file for no bytes; an empty file is made apart.
        ASSERT_TRUE (c.text.empty() ? file.deleteFile() && file.create().wasOk() : file.replaceWithData (c.text.data(), c.text.size()));

        EXPECT_EQ (settingsFileProblem (file), c.problem);
        EXPECT_EQ (bytesOf (file), c.text); // never written over

        if (c.problem.isNotEmpty())
        {
            // setSettingsFileAside moves the file within its folder, keeping its bytes, and
            // returns where it went.
            const auto aside = setSettingsFileAside (file);
            EXPECT_FALSE (file.exists());
            EXPECT_EQ (aside.getParentDirectory(), home.folder);
            EXPECT_EQ (bytesOf (aside), c.text);
            // Removed so the folder holds only the settings file when the next case starts.
            aside.deleteFile();
        }
    }

    // Nothing to check when there is no file yet.
    EXPECT_TRUE (settingsFileProblem (home.folder.getChildFile ("none.settings")).isEmpty());
}

// Each kind of entry that is not a regular file is named "not a regular file" and moved aside as
// it is: the links themselves are moved, not the devices they point to.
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
        // exists follows links, so isSymbolicLink is what catches a link still left at the path.
        EXPECT_FALSE (file.exists() || file.isSymbolicLink());
        EXPECT_TRUE (aside.exists() || aside.isSymbolicLink());
        // The aside is still the FIFO, link or folder, not a copy of its contents.
        EXPECT_FALSE (isRegularFile (aside));
        // deleteRecursively(false) removes links without following them, so nothing under /dev is
        // touched.
        ASSERT_TRUE (aside.deleteRecursively (false));
    }

    // A link to nothing is no file, as JUCE sees it.
    ASSERT_TRUE (home.folder.getChildFile ("missing").createSymbolicLink (file, false));
    // The link points at "missing", which does not exist, so JUCE sees no file and the check has
    // nothing to report.
    EXPECT_EQ (settingsFileProblem (file), "");
}
