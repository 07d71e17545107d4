/*
 * Builds the processor's parameter layout: choice lists, value-to-text formatters and small
 * factories that give every parameter the ID version 1. Float ranges are continuous except tempo.
 * Attack and release are skewed towards short times.
 */
#include "Parameters.h"

#include "PelmorProcessor.h"

#include <cmath>

// The order must match beatsPerCycleTable, so that index 2, "1 bar", means 4 beats.
const juce::StringArray cycleChoices{ "1 beat", "2 beats", "1 bar", "2 bars", "4 bars" };
const juce::StringArray auditionChoices{ "Input", "Pad", "Noise" };
const juce::StringArray syncChoices{ "Host", "Manual" };
// The order must match cyclesPerEvolutionTable, so that index 0, "Off", means no evolution.
const juce::StringArray evolveChoices{ "Off", "Every cycle", "Every 2", "Every 4", "Every 8", "Every 16" };
// The processor reads index 1 as "start the cycle on note-on".
const juce::StringArray triggerChoices{ "Free", "MIDI note" };

juce::String formatPercent (float value, int)
{
    // For example, 0.456 shows as "46 %".
    const float scaled = value * 100.0f;
    return juce::String (juce::roundToInt (scaled)) + " %";
}

juce::String formatMilliseconds (float value, int)
{
    // Values below 10 ms keep one decimal: 2 shows as "2.0 ms", while 20 shows as "20 ms".
    if (value < 10.0f)
        return juce::String (value, 1) + " ms";
    return juce::String (juce::roundToInt (value)) + " ms";
}

namespace
{
juce::ParameterID pid (const char* id) { return juce::ParameterID (id, 1); }

std::unique_ptr<juce::AudioParameterFloat> floatParam (const char* id, const char* name, juce::NormalisableRange<float> range, float defaultValue,
                                                       std::function<juce::String (float, int)> text)
{
    return std::make_unique<juce::AudioParameterFloat> (pid (id), name, range, defaultValue,
                                                        juce::AudioParameterFloatAttributes().withStringFromValueFunction (std::move (text)));
}

std::unique_ptr<juce::AudioParameterBool> boolParam (const char* id, const char* name)
{
    return std::make_unique<juce::AudioParameterBool> (pid (id), name, false);
}

std::unique_ptr<juce::AudioParameterChoice> choiceParam (const char* id, const char* name, const juce::StringArray& choices, int defaultIndex)
{
    return std::make_unique<juce::AudioParameterChoice> (pid (id), name, choices, defaultIndex);
}

juce::NormalisableRange<float> range (float start, float end, float interval, float skew)
{
    // An interval of 0 leaves the range continuous. The last argument keeps the skew one-sided,
    // from the start of the range.
    return juce::NormalisableRange<float> (start, end, interval, skew, false);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout PelmorProcessor::createLayout()
{
    auto stereoText = [] (float value, int) -> juce::String
    {
        const auto n = juce::roundToInt (value * 100.0f);
        // Values within half a percent of zero read as centre. For example, -0.25 shows as "L +25
        // %".
        if (n == 0)
            return "centre";
        if (n < 0)
            return "L +" + juce::String (-n) + " %";
        return "R +" + juce::String (n) + " %";
    };

    auto tempoText = [] (float value, int) -> juce::String
    {
        // For example, 120.02 shows as "120 bpm", while 120.3 shows as "120.3 bpm".
        if (std::abs (value - std::round (value)) < 0.05f)
            return juce::String (juce::roundToInt (value)) + " bpm";
        return juce::String (value, 1) + " bpm";
    };

    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    // A skew below 1 gives the low end more of the control's travel. This matters most across
    // attack's range of 0.1 to 200 ms.
    layout.add (floatParam (ParamIDs::attack, "Attack", range (0.1f, 200.0f, 0.0f, 0.35f), ParamDefaults::attack, formatMilliseconds));
    layout.add (floatParam (ParamIDs::release, "Release", range (1.0f, 1000.0f, 0.0f, 0.35f), ParamDefaults::release, formatMilliseconds));
    layout.add (floatParam (ParamIDs::length, "Length", range (0.05f, 1.0f, 0.0f, 1.0f), ParamDefaults::length, formatPercent));
    layout.add (floatParam (ParamIDs::swing, "Swing", range (0.0f, 1.0f, 0.0f, 1.0f), ParamDefaults::swing, formatPercent));
    layout.add (floatParam (ParamIDs::drift, "Drift", range (0.0f, 1.0f, 0.0f, 1.0f), ParamDefaults::drift, formatPercent));
    layout.add (boolParam (ParamIDs::driftVary, "Drift Vary"));
    layout.add (floatParam (ParamIDs::mix, "Mix", range (0.0f, 1.0f, 0.0f, 1.0f), ParamDefaults::mix, formatPercent));
    layout.add (floatParam (ParamIDs::stereo, "Stereo", range (-1.0f, 1.0f, 0.0f, 1.0f), ParamDefaults::stereo, stereoText));
    layout.add (floatParam (ParamIDs::filter, "Filter", range (0.0f, 1.0f, 0.0f, 1.0f), ParamDefaults::filter, formatPercent));
    layout.add (boolParam (ParamIDs::midiOut, "MIDI Out"));
    // The default of 2.0 becomes choice index 2, "1 bar".
    layout.add (choiceParam (ParamIDs::cycle, "Cycle", cycleChoices, (int)ParamDefaults::cycle));
    layout.add (boolParam (ParamIDs::bypass, "Bypass"));
    layout.add (choiceParam (ParamIDs::audition, "Audition", auditionChoices, 0));
    layout.add (choiceParam (ParamIDs::sync, "Tempo Source", syncChoices, 0));
    layout.add (choiceParam (ParamIDs::evolve, "Evolve", evolveChoices, 0));
    layout.add (choiceParam (ParamIDs::trigger, "Trigger", triggerChoices, 0));
    // An interval of 0.1 snaps tempo to tenths, and tempoText then prints whole values without a
    // decimal.
    layout.add (floatParam (ParamIDs::tempo, "Tempo", range (40.0f, 240.0f, 0.1f, 1.0f), ParamDefaults::tempo, tempoText));
    return layout;
}
