/*
 * Turns the current audio device into one status line (its name, counts of active output and input
 * channels, and its rounded sample rate) and passes it to the writer. This happens at construction
 * and on each change the device manager broadcasts, skipping a line equal to the one before.
 */
#include "DeviceLog.h"

#include <utility>

namespace pelmor::standalone
{
juce::String audioDeviceLine (juce::AudioDeviceManager& devices)
{
    auto* device = devices.getCurrentAudioDevice();

    if (device == nullptr)
        return "QX_STANDALONE: no audio device opened";

    return "QX_STANDALONE: device '" + device->getName() + "' out "
         + juce::String (device->getActiveOutputChannels().countNumberOfSetBits()) + " in "
         + juce::String (device->getActiveInputChannels().countNumberOfSetBits()) + " sr "
         + juce::String (juce::roundToInt (device->getCurrentSampleRate()));
}

AudioDeviceLog::AudioDeviceLog (juce::AudioDeviceManager& devicesToWatch, std::function<void (const juce::String&)> writer)
    : devices (devicesToWatch),
      write (std::move (writer))
{
    // Written before listening starts, so lastLine already holds a line when the first callback
    // compares against it.
    writeIfChanged();
    devices.addChangeListener (this);
}

AudioDeviceLog::~AudioDeviceLog() { devices.removeChangeListener (this); }

void AudioDeviceLog::changeListenerCallback (juce::ChangeBroadcaster*) { writeIfChanged(); }

void AudioDeviceLog::writeIfChanged()
{
    auto line = audioDeviceLine (devices);

    if (line != lastLine)
        write (line);

    lastLine = std::move (line);
}
} // namespace pelmor::standalone
