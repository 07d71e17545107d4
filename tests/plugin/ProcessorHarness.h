// Helpers for driving PelmorProcessor as a host would, without a device.
#pragma once

#include "PelmorProcessor.h"

#include <gtest/gtest.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace juce
{
// JUCE's own message pump step (Linux); the tests run the message loop by hand.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace pelmortest
{
// Delivers the message thread's pending messages (timers, async calls) for a while.
inline void runMessageLoop (int milliseconds)
{
    // The deadline is taken once, so the loop pumps for the whole span even when messages keep
    // arriving; 200 ms is enough for the state tests below to see a restore reach the message
    // thread.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    // With true passed, the dispatch returns false when nothing is queued, and the loop then
    // sleeps 1 ms rather than spinning until the deadline.
    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}

// A play head whose answer the tests set by hand; clearing hasPosition makes getPosition return an
// empty Optional, as a host that reports no transport does.
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};
        return info;
    }

    bool hasPosition = true;
    PositionInfo info;
};

// One three-byte MIDI message placed by its absolute sample, so the whole captured output of a run
// compares to an expected vector with ==.
struct MidiNote
{
    juce::uint8 status;
    int note;
    int velocity;
    juce::int64 sample; // from the start of the render

    bool operator== (const MidiNote&) const = default;
};

// Lets gtest print mismatching notes readably, with the status byte in hex so note-on and note-off
// are told apart at a glance.
inline std::ostream& operator<< (std::ostream& os, const MidiNote& n)
{
    return os << "{0x" << std::hex << (int)n.status << std::dec << " " << n.note << " " << n.velocity << " @" << n.sample << "}";
}

// Status bytes on the first MIDI channel; captured events are compared byte for byte, so a message
// on another channel would not equal these.
constexpr juce::uint8 noteOn = 0x90;
constexpr juce::uint8 noteOff = 0x80;

// A processor prepared at 48 kHz with stereo buses, fed a constant input.
struct Rig
{
    static constexpr double sampleRate = 48000.0;

    // The layout is set before the rate and block size and before prepareToPlay, so the processor
    // prepares for the channel count the buffer will have. The default of 480 samples is 10 ms at
    // 48 kHz.
    explicit Rig (int channels = 2, int blockSize = 480)
        : block (blockSize)
    {
        const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        EXPECT_TRUE (processor.setBusesLayout (layout));
        processor.setRateAndBufferSizeDetails (sampleRate, block);
        processor.prepareToPlay (sampleRate, block);
        buffer.setSize (channels, block);
        // Reserves room in advance so that adding incoming events does not have to grow the buffer
        // during a render.
        midi.ensureSize (4096);
    }

    void set (const char* id, float plainValue) { processor.setParameterValue (id, plainValue); }

    // Manual tempo, one-beat cycles, fast envelopes: edges are easy to place.
    void useSimpleGate (const juce::String& pattern, float bpm = 120.0f)
    {
        // Sync 1 picks Manual, cycle 0 picks one beat, and attack and release sit at their range
        // minimums. At 120 bpm a cycle is then 24000 samples, and pattern "~ x" opens at sample
        // 12000.
        set (ParamIDs::sync, 1.0f);
        set (ParamIDs::tempo, bpm);
        set (ParamIDs::cycle, 0.0f);
        set (ParamIDs::attack, 0.1f);
        set (ParamIDs::release, 1.0f);
        set (ParamIDs::midiOut, 1.0f);
        processor.setPatternText (pattern);
    }

    // Renders `count` blocks of constant input; MIDI in `incoming` is given to the
    // block that holds its (absolute) sample position.
    void render (int count, const std::vector<MidiNote>& incoming = {}, bool hostBypass = false)
    {
        for (int b = 0; b < count; ++b)
        {
            const auto blockStart = rendered;
            // The input is written again before every block because processBlock replaces the
            // buffer's contents with its output.
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (c), input, block);

            // The buffer still holds last block's output MIDI and is cleared so that it is not fed
            // back in. Example: with 480-sample blocks, a note at sample 1000 goes to the third
            // block, 960 to 1439, at offset 40.
            midi.clear();
            for (const auto& n : incoming)
                if (n.sample >= blockStart && n.sample < blockStart + block)
                {
                    const juce::uint8 bytes[] = { n.status, (juce::uint8)n.note, (juce::uint8)n.velocity };
                    midi.addEvent (bytes, 3, (int)(n.sample - blockStart));
                }

            // hostBypass takes the path a host uses when its own bypass switch is on.
            if (hostBypass)
                processor.processBlockBypassed (buffer, midi);
            else
                processor.processBlock (buffer, midi);

            // After processing, the buffer holds the processor's MIDI out; each event's offset is
            // turned into an absolute sample so notes from every block fall on one timeline.
            for (const auto event : midi)
                notes.push_back ({ event.data[0], event.data[1], event.data[2], blockStart + event.samplePosition });

            // Only channel 0 is recorded, which is enough for the tests because every input
            // channel holds the same constant.
            for (int i = 0; i < block; ++i)
                output.push_back (buffer.getSample (0, i));

            rendered += block;

            // Moves the fake transport forward by the block's length in beats; at 120 bpm, 480
            // samples add 480 * 120 / 60 / 48000 = 0.02 beats. With no bpm set, 120 is used.
            if (playHead.info.getIsPlaying())
                if (auto ppq = playHead.info.getPpqPosition())
                    playHead.info.setPpqPosition (*ppq + block * playHead.info.getBpm().orFallback (120.0) / 60.0 / sampleRate);
        }
    }

    PelmorProcessor processor;
    FakePlayHead playHead;
    int block;
    float input = 1.0f;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    // rendered, notes and output accumulate across render calls until the Rig is destroyed.
    juce::int64 rendered = 0;
    std::vector<MidiNote> notes;
    std::vector<float> output;
};

inline juce::MemoryBlock saveState (PelmorProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

// xmlText must parse, since the result of parseXML is dereferenced without a check.
inline juce::MemoryBlock blobFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), block);
    return block;
}

inline juce::String xmlOf (const juce::MemoryBlock& blob)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int)blob.getSize());
    // One line without a header lets tests compare the saved XML with startsWith; a blob that
    // cannot be decoded gives the empty string.
    return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String();
}
} // namespace pelmortest
