// The audio device the program runs on, as a line for whoever started it with
// QX_STANDALONE_LOG set: at start, and again whenever the device manager reports
// a change. JUCE's JACK device reads which of its ports are connected from the
// server's graph, which takes new connections only at its next cycle: right
// after opening it may count fewer channels than it has a moment later, when the
// server's report of the connections arrives. The last line is the device's.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

namespace pelmor::standalone
{
// "device 'NAME' out N in M sr RATE", or that no device is open. Message thread.
juce::String audioDeviceLine (juce::AudioDeviceManager& devices);

class AudioDeviceLog : private juce::ChangeListener
{
public:
    // Message thread. write gets each line that differs from the one before.
    AudioDeviceLog (juce::AudioDeviceManager& devices, std::function<void (const juce::String&)> write);
    ~AudioDeviceLog() override;

    AudioDeviceLog (const AudioDeviceLog&) = delete;
    AudioDeviceLog& operator= (const AudioDeviceLog&) = delete;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void writeIfChanged();

    juce::AudioDeviceManager& devices;
    std::function<void (const juce::String&)> write;
    juce::String lastLine;
};
} // namespace pelmor::standalone
