// The program's line about its audio device follows the device: when the device
// counts more connected channels after it opened, as JUCE's JACK device does once
// the server's report of its connections arrives, a line with them follows.
#include "DeviceLog.h"
#include "QuietDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace juce
{
// JUCE's own message pump step (Linux); the test runs the message loop by hand.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

using namespace pelmor::standalone;
using namespace pelmortest;

TEST (DeviceLog, ALineFollowsChannelsConnectedAfterTheDeviceOpened)
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioDeviceManager devices;
    auto type = std::make_unique<QuietDeviceType> (true);
    auto& quiet = *type;
    devices.addAudioDeviceType (std::move (type));
    ASSERT_TRUE (devices.initialise (2, 2, nullptr, true).isEmpty());
    const auto line = [&] (int outputs)
    { return ("QX_STANDALONE: device '" + quiet.name + "' out " + juce::String (outputs) + " in 2 sr 44100").toStdString(); };

    std::vector<std::string> lines;
    const AudioDeviceLog log (devices, [&lines] (const juce::String& written)
                              { lines.push_back (written.toStdString()); });
    ASSERT_EQ (lines, std::vector<std::string> { line (1) });

    quiet.connectAllOutputs();
    // The device manager passes the change on through the message loop.
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (lines.size() < 2 && juce::Time::getMillisecondCounter() < deadline)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    EXPECT_EQ (lines, (std::vector<std::string> { line (1), line (2) }));
}
