/*
 * Tests how PelmorProcessor handles presets. It checks that every factory pattern compiles. It
 * checks that applying a preset reaches the host as begin/end gestures for eight parameters and
 * also sets the pattern. It checks that makeUserPreset reads the parameters back, limited to their
 * ranges and rounded for the choices. The remaining tests cover the constructor loading saved user
 * presets, and state values of "nan" falling back to the defaults. GestureLog records the gestures
 * a host would see; raw and expectNear read parameter values and compare them with a relative
 * tolerance.
 */
#include "PelmorProcessor.h"
#include "Presets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// The host's view of parameter gestures, as "begin attack", "end attack", ...
struct GestureLog : juce::AudioProcessorListener
{
    // The listener registers itself on construction and unregisters in the destructor, so it must
    // not outlive the processor. Only gestures made while it exists are logged, which is why the
    // test creates it after taking its snapshots.
    explicit GestureLog (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
    ~GestureLog() override { processor.removeListener (this); }

    // Value changes and whole-processor changes are ignored; only gesture begin and end reach the
    // log.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { add ("begin ", index); }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { add ("end ", index); }

    void add (const char* what, int index)
    {
        // The index is looked up in getParameters(); a parameter without an ID is logged as "?",
        // so a mismatch shows in the comparison of the event lists.
        const auto* parameter = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]);
        events.push_back (what + (parameter != nullptr ? parameter->paramID.toStdString() : std::string ("?")));
    }

    juce::AudioProcessor& processor;
    std::vector<std::string> events;
};

// Reads the atomic value in the parameter's own units, so attack is compared with 120 directly
// rather than with a normalised value. An unknown id gives no value to read.
float raw (PelmorProcessor& p, const char* id) { return p.parameters.getRawParameterValue (id)->load(); }

void expectNear (float actual, float expected)
{
    // The tolerance scales with the expected value but never drops below 1e-4. For example, 400
    // allows ±0.04, while 0.05 allows ±1e-4.
    EXPECT_NEAR (actual, expected, 1e-4f * std::max (1.0f, std::abs (expected)));
}
} // namespace

TEST (ProcessorPresets, EveryFactoryPatternCompilesForTheGate)
{
    PelmorProcessor processor;
    for (const auto& preset : factoryPresets())
    {
        SCOPED_TRACE (preset.name);
        processor.setPatternText (preset.pattern);
        // The parse error is streamed into the failure message so the broken pattern can be seen
        // next to the preset name.
        EXPECT_TRUE (processor.parseErrorMessage.isEmpty()) << processor.parseErrorMessage;
    }
}

TEST (ProcessorPresets, ApplySetsEightParametersAsGesturesAndThePattern)
{
    PelmorProcessor processor;
    const auto& presets = factoryPresets();
    const auto pad = std::find_if (presets.begin(), presets.end(), [] (const Preset& p)
                                   { return p.name == "Breathing pad"; });
    ASSERT_NE (pad, presets.end());

    const auto counter = processor.changeCounter.load();
    const auto previous = processor.currentPattern;
    GestureLog log (processor);
    processor.applyPreset (*pad);

    std::vector<std::string> expected;
    // The comparison is exact, so each parameter's begin must come directly before its end, in
    // exactly this parameter order.
    for (auto* id : { "attack", "release", "length", "swing", "drift", "driftvary", "mix", "cycle" })
    {
        expected.push_back (std::string ("begin ") + id);
        expected.push_back (std::string ("end ") + id);
    }
    EXPECT_EQ (log.events, expected);

    expectNear (raw (processor, "attack"), 120.0f);
    expectNear (raw (processor, "release"), 400.0f);
    expectNear (raw (processor, "length"), 1.0f);
    EXPECT_EQ (raw (processor, "cycle"), 3.0f); // "2 bars"
    EXPECT_EQ (processor.getPatternText(), "<x ~ x [~ x]>");
    EXPECT_TRUE (processor.parseErrorMessage.isEmpty());
    EXPECT_NE (processor.currentPattern, previous);
    EXPECT_EQ (processor.changeCounter.load(), counter);
}

TEST (ProcessorPresets, MakeUserPresetReadsBackWhatWasApplied)
{
    // Every case uses the pattern "x(3,8)"; name and category stay at the Preset defaults.
    const auto make = [] (float attack, float release, float length, float swing, float drift, float mix, int cycle, bool driftVary)
    {
        Preset p;
        p.pattern = "x(3,8)";
        p.attack = attack;
        p.release = release;
        p.length = length;
        p.swing = swing;
        p.drift = drift;
        p.mix = mix;
        p.cycle = cycle;
        p.driftVary = driftVary;
        return p;
    };
    struct Case
    {
        const char* what;
        Preset applied;
        Preset expected;
    };
    // "outside the ranges" traces as attack 1000→200, release 0→1, length 0→0.05, swing -1→0,
    // drift 2→1, mix 5→1 and cycle 9→4; in "cycle below", -3 reads back as 0.
    const Case cases[] = {
        { "in range", make (0.3f, 123.0f, 0.05f, 0.7f, 0.1f, 0.333f, 3, true), make (0.3f, 123.0f, 0.05f, 0.7f, 0.1f, 0.333f, 3, true) },
        { "defaults", Preset{}, Preset{} },
        { "outside the ranges", make (1000.0f, 0.0f, 0.0f, -1.0f, 2.0f, 5.0f, 9, false), make (200.0f, 1.0f, 0.05f, 0.0f, 1.0f, 1.0f, 4, false) },
        { "cycle below", make (2.0f, 20.0f, 1.0f, 0.0f, 0.0f, 1.0f, -3, false), make (2.0f, 20.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0, false) },
    };

    PelmorProcessor processor;
    // One processor serves all cases, so each case starts from the state the previous case left
    // behind.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        processor.applyPreset (c.applied);
        const auto made = processor.makeUserPreset ("Mine");
        // Category comes back as "User" whatever the applied preset held, and the name is the one
        // passed in.
        EXPECT_EQ (made.category, "User");
        EXPECT_EQ (made.name, "Mine");
        EXPECT_EQ (made.pattern, c.applied.pattern);
        expectNear (made.attack, c.expected.attack);
        expectNear (made.release, c.expected.release);
        expectNear (made.length, c.expected.length);
        expectNear (made.swing, c.expected.swing);
        expectNear (made.drift, c.expected.drift);
        expectNear (made.mix, c.expected.mix);
        EXPECT_EQ (made.cycle, c.expected.cycle);
        EXPECT_EQ (made.driftVary, c.expected.driftVary);
    }
}

TEST (ProcessorPresets, MakeUserPresetRoundsTheChoicesFromRawValues)
{
    PelmorProcessor processor;
    // The values are set directly rather than through a preset, so the test expects cycle 3.0 to
    // read back as 3 and driftvary 1.0 as true.
    processor.setParameterValue ("cycle", 3.0f);
    processor.setParameterValue ("driftvary", 1.0f);
    const auto made = processor.makeUserPreset ("Raw");
    EXPECT_EQ (made.cycle, 3);
    EXPECT_TRUE (made.driftVary);
}

TEST (ProcessorPresets, ConstructorLoadsTheUserPresets)
{
    // The folder is deleted first so the first processor finds no presets; the test also expects
    // constructing a processor not to create that folder.
    userPresetsFolder().deleteRecursively();
    {
        PelmorProcessor processor;
        EXPECT_TRUE (processor.userPresets.empty());
        EXPECT_FALSE (userPresetsFolder().exists());
    }

    Preset mine;
    mine.name = "Mine";
    mine.pattern = "x*3";
    // The preset is saved before the second processor is constructed, so that constructor must
    // load it from disk.
    ASSERT_TRUE (saveUserPreset (mine));
    PelmorProcessor processor;
    ASSERT_EQ (processor.userPresets.size(), 1u);
    EXPECT_EQ (processor.userPresets[0].pattern, "x*3");
    // The folder is removed again so later tests start without this preset.
    userPresetsFolder().deleteRecursively();
}

TEST (ProcessorPresets, MakeUserPresetTakesDefaultsForValuesThatAreNotNumbers)
{
    PelmorProcessor processor;
    processor.applyPreset (factoryPresets().front());

    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int)blob.getSize());
    ASSERT_NE (xml, nullptr);
    // Each child of the state XML carries an "id" and a "value"; only attack's and release's
    // values are replaced by "nan" before the blob is loaded back.
    for (auto* param : xml->getChildIterator())
        if (juce::StringArray{ "attack", "release" }.contains (param->getStringAttribute ("id")))
            param->setAttribute ("value", "nan");
    juce::AudioProcessor::copyXmlToBinary (*xml, blob);
    processor.setStateInformation (blob.getData(), (int)blob.getSize());
    // The parameter itself holds its default, and so does the preset.
    ASSERT_FLOAT_EQ (raw (processor, "attack"), Preset{}.attack);

    // The preset made from this state is expected to hold the Preset defaults for attack and
    // release.
    const auto made = processor.makeUserPreset ("Odd");
    EXPECT_FLOAT_EQ (made.attack, Preset{}.attack);
    EXPECT_FLOAT_EQ (made.release, Preset{}.release);
    expectNear (made.length, factoryPresets().front().length);
}
