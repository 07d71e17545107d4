// Block processing: tempo sources, gate edges, MIDI in and out, bypass, audition.
#include "ProcessorHarness.h"

#include <cmath>
#include <limits>

using namespace pelmortest;

namespace
{
// Note 60, velocity 100 on and 0 off; expected lists compare whole MidiNote values, sample
// position included.
MidiNote on (juce::int64 sample) { return { noteOn, 60, 100, sample }; }
MidiNote off (juce::int64 sample) { return { noteOff, 60, 0, sample }; }

// True only when no sample is NaN or infinite.
bool allFinite (const std::vector<float>& samples)
{
    for (auto s : samples)
        if (! std::isfinite (s))
            return false;
    return true;
}
} // namespace

TEST (Block, ManualTempoPlacesEdgesAndNotesOnExactSamples)
{
    Rig rig;
    rig.useSimpleGate ("x ~"); // one beat at 120 bpm = 24000 samples
    // Incoming notes never come out, whatever the trigger setting.
    rig.render (100, { { noteOn, 64, 90, 5000 }, { noteOff, 64, 0, 30000 } });

    // "x ~" fills one beat and is open in its first half: on at 0, off half a beat later at 12000,
    // on again at the next beat, 24000.
    EXPECT_EQ (rig.notes, (std::vector<MidiNote>{ on (0), off (12000), on (24000), off (36000) }));
    // Sample 11999 is the last before the gate closes; 600 samples after it closes the output is
    // below 0.01.
    EXPECT_GT (rig.output[11999], 0.99f);
    EXPECT_LT (rig.output[12600], 0.01f);
    EXPECT_GT (rig.output[24100], 0.99f);
    // Manual tempo: the bpm comes from the parameter, not the host.
    EXPECT_DOUBLE_EQ (rig.processor.currentBpm.load(), 120.0);
    EXPECT_FALSE (rig.processor.bpmFromHost.load());
}

TEST (Block, FollowsTheHostsTempoAndPosition)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    // At 60 bpm a beat is 48000 samples: from beat 0.25 the gate stays open until beat 0.5, 12000
    // samples in, and reopens at beat 1, 36000; pre-roll from beat -0.5 reaches beat 0 at 24000
    // and closes at 48000.
    const struct
    {
        const char* name;
        bool manual;
        double bpm;
        bool hasPpq;
        double ppq;
        bool playing;
        int blocks;
        std::vector<MidiNote> expected;
        double expectedBpm;
        bool fromHost;
    } cases[] = {
        // One beat at 60 bpm is 48000 samples.
        { "playing from beat 0.25", false, 60.0, true, 0.25, true, 100, { on (0), off (12000), on (36000) }, 60.0, true },
        { "pre-roll from beat -0.5", false, 60.0, true, -0.5, true, 101, { on (24000), off (48000) }, 60.0, true },
        { "stopped: free at the host's tempo", false, 60.0, true, 0.25, false, 60, { on (0), off (24000) }, 60.0, true },
        { "no position: free, not restarted every block", false, 60.0, false, 0.0, true, 60, { on (0), off (24000) }, 60.0, true },
        { "position not finite: free", false, 60.0, true, nan, true, 60, { on (0), off (24000) }, 60.0, true },
        { "tempo not finite: the tempo parameter", false, nan, true, 0.0, true, 30, { on (0), off (12000) }, 120.0, false },
        { "tempo infinite: the tempo parameter", false, inf, true, 0.0, true, 30, { on (0), off (12000) }, 120.0, false },
        { "tempo zero: the tempo parameter", false, 0.0, true, 0.0, true, 30, { on (0), off (12000) }, 120.0, false },
        { "tempo below zero: the tempo parameter", false, -60.0, true, 0.0, true, 30, { on (0), off (12000) }, 120.0, false },
        // One beat at 1000 bpm is 2880 samples.
        { "tempo far beyond music: held at 1000 bpm", false, 4e9, true, 0.0, false, 10, { on (0), off (1440), on (2880), off (4320) }, 1000.0, true },
        { "manual ignores a playing host", true, 60.0, true, 0.25, true, 30, { on (0), off (12000) }, 120.0, false },
    };

    // Each case gets a fresh rig whose tempo parameter is 120, so an expectedBpm of 120 shows the
    // parameter was used rather than the host.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.useSimpleGate ("x ~", 120.0f);
        // Sync 1 is manual, 0 follows the host.
        rig.set (ParamIDs::sync, c.manual ? 1.0f : 0.0f);
        rig.playHead.info.setBpm (c.bpm);
        rig.playHead.info.setIsPlaying (c.playing);
        // Without hasPpq no position is set at all, unlike the NaN case, which sets one that is
        // not finite.
        if (c.hasPpq)
            rig.playHead.info.setPpqPosition (c.ppq);
        rig.processor.setPlayHead (&rig.playHead);

        rig.render (c.blocks);

        EXPECT_EQ (rig.notes, c.expected);
        EXPECT_TRUE (allFinite (rig.output));
        EXPECT_DOUBLE_EQ (rig.processor.currentBpm.load(), c.expectedBpm);
        EXPECT_EQ (rig.processor.bpmFromHost.load(), c.fromHost);
    }
}

TEST (Block, AStoppedHostLeavesTheGateRunningFromWhereItWas)
{
    Rig rig;
    rig.useSimpleGate ("x ~");
    rig.set (ParamIDs::sync, 0.0f);
    rig.playHead.info.setBpm (60.0);
    rig.playHead.info.setIsPlaying (true);
    rig.playHead.info.setPpqPosition (0.0);
    rig.processor.setPlayHead (&rig.playHead);

    // At 60 bpm a beat is 48000 samples, so 50 blocks reaching beat 0.5 makes each block 480
    // samples.
    rig.render (50); // up to beat 0.5
    rig.playHead.info.setIsPlaying (false);
    // Resuming at beat 0.49 on sample 24000, the gate closes at beat 0.5, 480 samples later at
    // 24480, and reopens a beat later at 48480.
    rig.render (60);

    // The free run resumes from the last playing block's first sample (beat 0.49).
    EXPECT_EQ (rig.notes, (std::vector<MidiNote>{ on (0), off (24480), on (48480) }));
}

TEST (Block, AMidiNoteRestartsTheCycle)
{
    Rig rig;
    rig.useSimpleGate ("x ~");
    // With trigger on, a note-on with nonzero velocity restarts the cycle.
    rig.set (ParamIDs::trigger, 1.0f);

    rig.render (60, {
                        { noteOn, 40, 0, 12500 },  // velocity 0: no trigger
                        { noteOn, 41, 90, 13000 }, // restarts the cycle here
                        { noteOn, 42, 90, 13100 }, // same block: ignored
                        { noteOff, 41, 0, 13200 },
                    });

    // The restart at 13000 opens the gate and closes it half a beat later, at 13000 + 12000 =
    // 25000; the later note-on and the note-off change nothing.
    EXPECT_EQ (rig.notes, (std::vector<MidiNote>{ on (0), off (12000), on (13000), off (25000) }));
}

TEST (Block, SwitchingTriggerBackToFreeLinesCyclesUpWithBeatZero)
{
    Rig rig;
    rig.useSimpleGate ("x ~");
    rig.set (ParamIDs::trigger, 1.0f);
    rig.render (60, { { noteOn, 41, 90, 13000 } });

    // After 60 blocks of 480 samples the free run starts at sample 28800; the gate then closes at
    // beat 1.5, 36000, and reopens at beat 2, 48000.
    rig.set (ParamIDs::trigger, 0.0f);
    rig.render (70);

    // Sample 28800 is beat 1.2: a fifth into a cycle counted from beat 0, so the gate is open.
    EXPECT_EQ (rig.notes, (std::vector<MidiNote>{ on (0), off (12000), on (13000), off (25000),
                                                  on (28800), off (36000), on (48000), off (60000) }));
}

TEST (Block, SwitchingMidiOutOffEndsTheSoundingNote)
{
    Rig rig;
    rig.useSimpleGate ("x ~");
    rig.render (2);
    // The note opened at 0 ends on the first sample after the two rendered blocks, 960.
    rig.set (ParamIDs::midiOut, 0.0f);
    rig.render (30);
    EXPECT_EQ (rig.notes, (std::vector<MidiNote>{ on (0), off (960) }));
}

TEST (Block, TheBypassParameterHoldsTheGateOpenAndEndsTheNote)
{
    Rig rig;
    rig.useSimpleGate ("x ~");
    rig.render (2);
    rig.set (ParamIDs::bypass, 1.0f);
    rig.render (30);

    EXPECT_EQ (rig.notes, (std::vector<MidiNote>{ on (0), off (960) }));
    // Sample 12500 lies in the closed half of the first beat, yet bypass holds the gate at 1.
    EXPECT_FLOAT_EQ (rig.output[12500], 1.0f);
}

TEST (Block, HostBypassPassesAudioAndEndsTheNoteButNoMidi)
{
    Rig rig;
    rig.useSimpleGate ("x ~");
    rig.render (2);
    ASSERT_EQ (rig.notes, (std::vector<MidiNote>{ on (0) }));

    // Constant input of 0.5; the final true renders these blocks with the host's bypass.
    rig.input = 0.5f;
    rig.render (2, { { noteOn, 50, 100, 1000 }, { noteOn, 51, 100, 1500 } }, true);

    // Incoming notes neither trigger nor pass through; only the note-off ending the sounding note
    // appears.
    EXPECT_EQ (rig.notes, (std::vector<MidiNote>{ on (0), off (960) }));
    // From the bypass on, output equals input exactly.
    for (size_t i = 960; i < rig.output.size(); ++i)
        ASSERT_EQ (rig.output[i], 0.5f) << i;
}

TEST (Block, AuditionReplacesTheInput)
{
    for (const int channels : { 1, 2 })
    {
        SCOPED_TRACE (channels);
        Rig rig (channels);
        rig.input = 0.0f;
        // The input is silent, so any output can only come from audition.
        rig.set (ParamIDs::audition, 2.0f);
        rig.render (10);

        float peak = 0.0f;
        for (auto s : rig.output)
            peak = std::max (peak, std::abs (s));
        EXPECT_GT (peak, 0.01f);
        EXPECT_LE (peak, 1.0f);
    }

    // Without audition, silent input gives exact silence.
    Rig silent;
    silent.input = 0.0f;
    silent.render (10);
    for (auto s : silent.output)
        ASSERT_EQ (s, 0.0f);
}

TEST (Block, AParameterThatIsNotANumberFallsBackToItsDefault)
{
    Rig rig;
    // Tempo is set to 90 and then overwritten with "nan" below, so reading 120 afterwards shows
    // the default is used, not the last value.
    rig.useSimpleGate ("x ~", 90.0f);
    auto xml = juce::parseXML (xmlOf (saveState (rig.processor)));
    ASSERT_NE (xml, nullptr);
    // Replaces the saved values of attack, mix and tempo with "nan", leaving the other parameters
    // as saved.
    for (auto* param : xml->getChildIterator())
        if (juce::StringArray{ "attack", "mix", "tempo" }.contains (param->getStringAttribute ("id")))
            param->setAttribute ("value", "nan");

    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    rig.processor.setStateInformation (blob.getData(), (int)blob.getSize());
    // The restore itself must already leave the default tempo in place.
    ASSERT_EQ (rig.processor.parameters.getRawParameterValue ("tempo")->load(), ParamDefaults::tempo);

    // Tempo at its default 120 bpm: one beat is 24000 samples.
    rig.render (30);
    EXPECT_DOUBLE_EQ (rig.processor.currentBpm.load(), 120.0);
    EXPECT_TRUE (allFinite (rig.output));
    EXPECT_EQ (rig.notes, (std::vector<MidiNote>{ on (0), off (12000) }));
    EXPECT_LT (rig.output[13000], 0.01f); // mix at its default 1: the closed gate is silent
}
