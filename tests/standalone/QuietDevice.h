// An audio device that opens without hardware, so that JUCE's device manager
// writes its setup and reports its channels as it does for a real one.
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace pelmortest
{
class QuietDevice final : public juce::AudioIODevice
{
public:
    QuietDevice (const juce::String& name, bool connectsLate) : AudioIODevice (name, "Quiet"), outputsConnectLate (connectsLate) {}

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return { "In 1", "In 2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256, 512 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int block) override
    {
        activeInputs = inputs;
        openedOutputs = activeOutputs = outputs;
        if (outputsConnectLate)
        {
            activeOutputs = 0;
            activeOutputs.setBit (outputs.findNextSetBit (0));
        }
        sampleRate = rate;
        bufferSize = block;
        opened = true;
        return {};
    }

    // Every output opened counts from now on.
    void connectAllOutputs() { activeOutputs = openedOutputs; }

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
    const bool outputsConnectLate;
    juce::BigInteger activeInputs, activeOutputs, openedOutputs;
    // Like JUCE's ALSA device, no rate or buffer size until it is opened.
    double sampleRate = 0.0;
    int bufferSize = 0;
    bool opened = false, playing = false;
};

class QuietDeviceType final : public juce::AudioIODeviceType
{
public:
    // With `connectsLate`, its devices count only the first output opened until
    // connectAllOutputs, as JUCE's JACK device counts only the outputs the server has
    // reported connected.
    explicit QuietDeviceType (bool connectsLate = false) : AudioIODeviceType ("Quiet"), outputsConnectLate (connectsLate) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { name, otherName }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? getDeviceNames (false).indexOf (device->getName()) : -1; }
    bool hasSeparateInputsAndOutputs() const override { return false; }
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String&) override
    {
        lastDevice = new QuietDevice (outputName, outputsConnectLate);
        return lastDevice;
    }

    // The last device made counts every output it opened, and says so as JUCE's JACK
    // device type does. The device manager must still hold that device.
    void connectAllOutputs()
    {
        if (lastDevice != nullptr)
            lastDevice->connectAllOutputs();
        callDeviceChangeListeners();
    }

    // A name JUCE's writer spells partly as references.
    const juce::String name = juce::String::fromUTF8 ("Quiet \xe2\x80\x93 Ausg\xc3\xa4nge <1> & \"2\"");
    const juce::String otherName = "Quiet 2";

private:
    const bool outputsConnectLate;
    QuietDevice* lastDevice = nullptr;
};
} // namespace pelmortest
