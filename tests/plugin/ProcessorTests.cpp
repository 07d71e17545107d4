// Identity, buses, parameters and the pattern text of the processor.
#include "ProcessorHarness.h"

#include <memory>

using namespace pelmortest;

// createPluginFilter is the factory a host calls, so these checks see the processor exactly as a
// host would, default stereo buses included.
TEST (Processor, ReportsItsIdentityToHosts)
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    ASSERT_NE (dynamic_cast<PelmorProcessor*> (p.get()), nullptr);
    EXPECT_EQ (p->getName(), "Pelmor");
    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_TRUE (p->producesMidi());
    EXPECT_FALSE (p->isMidiEffect());
    EXPECT_EQ (p->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (p->hasEditor());
    EXPECT_EQ (p->getNumPrograms(), 1);
    EXPECT_EQ (p->getCurrentProgram(), 0);
    EXPECT_EQ (p->getProgramName (0), "Default");

    ASSERT_EQ (p->getBusCount (true), 1);
    ASSERT_EQ (p->getBusCount (false), 1);
    EXPECT_EQ (p->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (p->getBus (true, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (p->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
}

// Only mono-to-mono and stereo-to-stereo pass; quadraphonic on both sides is refused even though
// its two sides match.
TEST (Processor, AcceptsOnlyMatchingMonoOrStereoLayouts)
{
    using Set = juce::AudioChannelSet;
    const struct
    {
        Set in, out;
        bool accepted;
    } cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::mono(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::quadraphonic(), Set::quadraphonic(), false },
    };

    PelmorProcessor p;
    for (const auto& c : cases)
    {
        // Labels every failure with its layout pair, since all cases share a single loop.
        SCOPED_TRACE ((c.in.getDescription() + " -> " + c.out.getDescription()).toStdString());
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted);
    }
}

TEST (Processor, OffersTheSeventeenParametersInOrder)
{
    const struct
    {
        const char* id;
        const char* name;
        float defaultValue;
        int steps; // choices and bools: their number of entries; floats: 0
    } expected[] = {
        { "attack", "Attack", 2.0f, 0 },
        { "release", "Release", 20.0f, 0 },
        { "length", "Length", 1.0f, 0 },
        { "swing", "Swing", 0.0f, 0 },
        { "drift", "Drift", 0.0f, 0 },
        { "driftvary", "Drift Vary", 0.0f, 2 },
        { "mix", "Mix", 1.0f, 0 },
        { "stereo", "Stereo", 0.0f, 0 },
        { "filter", "Filter", 0.0f, 0 },
        { "midiout", "MIDI Out", 0.0f, 2 },
        { "cycle", "Cycle", 2.0f, 5 },
        { "bypass", "Bypass", 0.0f, 2 },
        { "audition", "Audition", 0.0f, 3 },
        { "sync", "Tempo Source", 0.0f, 2 },
        { "evolve", "Evolve", 0.0f, 6 },
        { "trigger", "Trigger", 0.0f, 2 },
        { "tempo", "Tempo", 120.0f, 0 },
    };

    PelmorProcessor p;
    const auto& params = p.getParameters();
    // Hosts address parameters by index, so both the count and the order are fixed, and params[10]
    // to params[15] below depend on this order.
    ASSERT_EQ (params.size(), 17);

    for (int i = 0; i < 17; ++i)
    {
        const auto& e = expected[i];
        SCOPED_TRACE (e.id);
        // Every one of the 17 must be a ranged parameter, or the remaining checks cannot read an
        // ID or a range.
        auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), e.id);
        EXPECT_EQ (param->getVersionHint(), 1);
        EXPECT_EQ (param->getName (100), e.name);
        EXPECT_EQ (param->getLabel(), "");
        // The default is checked twice in plain units: once through the normalised default and
        // once through the atomic value the processor reads.
        EXPECT_FLOAT_EQ (param->convertFrom0to1 (param->getDefaultValue()), e.defaultValue);
        EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue (e.id)->load(), e.defaultValue);
        // Only choices and bools are checked for steps; the step count of a float depends on its
        // range, which is checked separately below.
        if (e.steps != 0)
        {
            EXPECT_EQ (param->getNumSteps(), e.steps);
        }
    }

    // Indices 10 and 12 to 15 must be cycle, audition, sync, evolve and trigger, in agreement with
    // the order of the table above.
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (params[10])->choices, juce::StringArray ({ "1 beat", "2 beats", "1 bar", "2 bars", "4 bars" }));
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (params[12])->choices, juce::StringArray ({ "Input", "Pad", "Noise" }));
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (params[13])->choices, juce::StringArray ({ "Host", "Manual" }));
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (params[14])->choices, juce::StringArray ({ "Off", "Every cycle", "Every 2", "Every 4", "Every 8", "Every 16" }));
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (params[15])->choices, juce::StringArray ({ "Free", "MIDI note" }));

    auto range = [&] (const char* id)
    { return p.parameters.getParameterRange (id); };
    EXPECT_FLOAT_EQ (range ("attack").start, 0.1f);
    EXPECT_FLOAT_EQ (range ("attack").end, 200.0f);
    // A skew below 1 gives more of the knob's travel to the short attack times.
    EXPECT_FLOAT_EQ (range ("attack").skew, 0.35f);
    EXPECT_FLOAT_EQ (range ("release").start, 1.0f);
    EXPECT_FLOAT_EQ (range ("release").end, 1000.0f);
    EXPECT_FLOAT_EQ (range ("length").start, 0.05f);
    EXPECT_FLOAT_EQ (range ("stereo").start, -1.0f);
    EXPECT_FLOAT_EQ (range ("tempo").start, 40.0f);
    EXPECT_FLOAT_EQ (range ("tempo").end, 240.0f);
    // This 0.1 step is the reason 97.53 bpm is stored as 97.5 in the gesture test.
    EXPECT_FLOAT_EQ (range ("tempo").interval, 0.1f);
}

// Below 10 ms the formatter shows one decimal and from 10 ms on whole milliseconds; percentages
// are shown as whole numbers.
TEST (Processor, ShowsParameterValuesInTheUsersTerms)
{
    // Skewed ranges do not give back 10 ms exactly through a normalised value, so
    // the shared formatters are also checked on their own.
    EXPECT_EQ (formatMilliseconds (9.9f, 0), "9.9 ms");
    EXPECT_EQ (formatMilliseconds (2.0f, 0), "2.0 ms");
    EXPECT_EQ (formatMilliseconds (10.0f, 0), "10 ms");
    EXPECT_EQ (formatMilliseconds (1000.0f, 0), "1000 ms");
    EXPECT_EQ (formatPercent (1.0f, 0), "100 %");
    EXPECT_EQ (formatPercent (0.5f, 0), "50 %");

    // Stereo values close to zero, 0.004 here, read as "centre", and others show a side and a
    // magnitude. Tempo drops its decimal only when the value is whole, and cycle 3 is the fourth
    // choice, "2 bars".
    const struct
    {
        const char* id;
        float value;
        const char* text;
    } cases[] = {
        { "attack", 2.0f, "2.0 ms" },
        { "release", 20.0f, "20 ms" },
        { "swing", 1.0f, "100 %" },
        { "mix", 0.5f, "50 %" },
        { "length", 0.05f, "5 %" },
        { "filter", 0.25f, "25 %" },
        { "stereo", 0.004f, "centre" },
        { "stereo", -1.0f, "L +100 %" },
        { "stereo", -0.25f, "L +25 %" },
        { "stereo", 0.5f, "R +50 %" },
        { "tempo", 120.0f, "120 bpm" },
        { "tempo", 119.9f, "119.9 bpm" },
        { "tempo", 97.5f, "97.5 bpm" },
        { "cycle", 3.0f, "2 bars" },
        { "sync", 1.0f, "Manual" },
        { "trigger", 1.0f, "MIDI note" },
    };

    PelmorProcessor p;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.id) + " " + std::to_string (c.value));
        auto* param = p.parameters.getParameter (c.id);
        // Each value is normalised first and read back through getText, the same path a host's
        // display takes.
        EXPECT_EQ (param->getText (param->convertTo0to1 (c.value), 0), c.text);
    }
}

// Five calls give four begin and end pairs: the clamped and snapped values count like any other,
// but the unknown ID "nonsense" starts no gesture at all.
TEST (Processor, SetParameterValueSnapsToTheRangeInOneGesture)
{
    struct GestureCounter : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
        void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }
        int begins = 0, ends = 0;
    } gestures;

    PelmorProcessor p;
    p.addListener (&gestures);
    p.setParameterValue ("cycle", 2.0f);
    // For a choice, the plain value passed in is the index of the entry.
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter ("cycle"))->getIndex(), 2);
    p.setParameterValue ("cycle", 4.0f);
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice*> (p.parameters.getParameter ("cycle"))->getIndex(), 4);
    p.setParameterValue ("attack", 5000.0f);
    EXPECT_FLOAT_EQ (p.parameters.getRawParameterValue ("attack")->load(), 200.0f);
    p.setParameterValue ("tempo", 97.53f);
    // Compared with a tolerance because the value snapped to the 0.1 grid is stored as a float.
    EXPECT_NEAR (p.parameters.getRawParameterValue ("tempo")->load(), 97.5f, 1e-4f);
    p.setParameterValue ("nonsense", 1.0f);
    EXPECT_EQ (gestures.begins, 4);
    EXPECT_EQ (gestures.ends, 4);
    p.removeListener (&gestures);
}

// A position of -1 is how the processor says there is no error, and the change counter starts at
// 0.
TEST (Processor, StartsWithTheDefaultPatternCompiled)
{
    PelmorProcessor p;
    EXPECT_EQ (p.getPatternText(), "x ~ x [x x]");
    EXPECT_TRUE (p.parseErrorMessage.isEmpty());
    EXPECT_EQ (p.parseErrorPosition, -1);
    ASSERT_NE (p.currentPattern, nullptr);
    EXPECT_FALSE (p.currentPattern->isEmpty());
    EXPECT_EQ (p.changeCounter.load(), 0);
}

// A failed compile still stores the text as typed, but the pointer to the playing pattern stays
// the same object.
TEST (Processor, AFailedCompileKeepsTheLastPatternAndReportsWhere)
{
    PelmorProcessor p;
    const auto before = p.currentPattern;

    p.setPatternText ("x [x");
    EXPECT_EQ (p.getPatternText(), "x [x");
    EXPECT_FALSE (p.parseErrorMessage.isEmpty());
    EXPECT_GE (p.parseErrorPosition, 0);
    EXPECT_EQ (p.currentPattern, before);

    p.setPatternText ("x ~ x [x x]");
    EXPECT_TRUE (p.parseErrorMessage.isEmpty());
    EXPECT_EQ (p.parseErrorPosition, -1);
    EXPECT_NE (p.currentPattern, before);

    // The same text again compiles again and publishes a fresh pattern.
    const auto second = p.currentPattern;
    p.setPatternText ("x ~ x [x x]");
    EXPECT_NE (p.currentPattern, second);

    // Empty text is not an error: it compiles to a non-null pattern that is empty.
    p.setPatternText ("");
    EXPECT_TRUE (p.parseErrorMessage.isEmpty());
    ASSERT_NE (p.currentPattern, nullptr);
    EXPECT_TRUE (p.currentPattern->isEmpty());
}

// The position is the character offset of the refused word in the text: "x ramp" gives 2, and in
// "every(4, invert, ..." invert starts at 9. Each case keeps the playing pattern and stores the
// text anyway.
TEST (Processor, RefusesWordsAndVerbsThatMeanNothingToAGate)
{
    const char* ramp = "ramp() fades velocity, and a gate is open or closed with nothing in between. For a fade in or out, use the Length knob or accel";
    const char* transpose = "transpose() moves notes up the scale, and a gate has no notes to move. To change the rhythm, try rev, off, every, iter, ply, chunk, palindrome, swing or accel";
    const char* invert = "invert() turns a melody upside down, and a gate has no melody. For a rhythm the nearest thing is rev, as in every(4, rev, x ~ x x)";
    const char* cc = "cc() sends MIDI controller values, and Pelmor sends no MIDI controllers. Remove cc( ) and keep the pattern inside it";
    const char* channel = "channel() picks a MIDI channel for notes, and Pelmor's MIDI out has one gate channel. Remove channel( ) and keep the pattern inside it";
    const struct
    {
        const char* text;
        int position;
        const char* message;
    } cases[] = {
        // Plain words.
        { "x ramp", 2, ramp },
        { "transpose x", 0, transpose },
        { "x [x invert]", 5, invert },
        { "cc", 0, cc },
        { "x ~ channel", 4, channel },
        // Verb calls, and a function given to every.
        { "ramp(x ~ x x)", 0, ramp },
        { "x [x ramp(x x)]", 5, ramp },
        { "every(4, invert, x ~ x x)", 9, invert },
        { "transpose(2, x x)", 0, transpose },
        { "cc(x*4)", 0, cc },
    };

    PelmorProcessor p;
    const auto before = p.currentPattern;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        p.setPatternText (c.text);
        // Each expected message is decoded as UTF-8 so it compares with the juce::String the
        // processor holds.
        EXPECT_EQ (p.parseErrorMessage, juce::String::fromUTF8 (c.message));
        EXPECT_EQ (p.parseErrorPosition, c.position);
        EXPECT_EQ (p.currentPattern, before);
        EXPECT_EQ (p.getPatternText(), c.text);
    }

    // The lookup is exact: other spellings are ordinary words.
    p.setPatternText ("Ramp rampage");
    EXPECT_TRUE (p.parseErrorMessage.isEmpty());

    // Verbs a gate understands compile.
    p.setPatternText ("every(4, rev, x ~ x x)");
    EXPECT_TRUE (p.parseErrorMessage.isEmpty());
    EXPECT_NE (p.currentPattern, before);
}

// Only non-parameter state changes are counted. Setting the same text again recompiles but does
// not notify, while a failing text that differs notifies.
TEST (Processor, TellsTheHostWhenThePatternTextChanges)
{
    struct Recorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details) override
        {
            if (details.nonParameterStateChanged)
                ++stateChanges;
        }
        int stateChanges = 0;
    } recorder;

    PelmorProcessor p;
    p.addListener (&recorder);
    p.setPatternText ("x*4");
    EXPECT_EQ (recorder.stateChanges, 1);
    p.setPatternText ("x*4");
    EXPECT_EQ (recorder.stateChanges, 1);
    p.setPatternText ("x [x"); // a failing text is state all the same
    EXPECT_EQ (recorder.stateChanges, 2);
    p.removeListener (&recorder);
}

TEST (Processor, CreatesAnEditorForItsParameters)
{
    PelmorProcessor p;
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    // The editor must keep a reference back to the processor that created it.
    EXPECT_EQ (&editor->processor, &p);
}
