#include "PelmorProcessor.h"

#include "PelmorBinaryData.h"

#include <Compile.h>

#include <cmath>
#include <map>
#include <string>
#include <string_view>

namespace
{
const juce::Identifier stateType{ "STATE" };
const juce::Identifier patternProperty{ "pattern" };
constexpr const char* defaultPattern = "x ~ x [x x]";
constexpr int gateNote = 60;
constexpr juce::uint8 gateVelocity = 100;

using RefusalTable = std::map<std::string, std::string>;

std::string lookupRefusal (const RefusalTable& table, std::string_view verb)
{
    const auto found = table.find (std::string (verb));
    return found != table.end() ? found->second : std::string();
}

vessaro::ParseOptions makeGateOptions()
{
    auto table = std::make_shared<RefusalTable>();
    const auto json = juce::JSON::parse (juce::String::fromUTF8 (PelmorBinaryData::vocabulary_json, PelmorBinaryData::vocabulary_jsonSize));

    if (auto* refusals = json.getProperty ("refuse", {}).getDynamicObject())
        for (const auto& entry : refusals->getProperties())
            (*table)[entry.name.toString().toStdString()] = entry.value.toString().toStdString();

    vessaro::ParseOptions options;
    options.refuse = [table] (std::string_view verb)
    { return lookupRefusal (*table, verb); };
    return options;
}

// The gate's parse options, shared by every processor in the process.
const vessaro::ParseOptions& gateOptions()
{
    static const vessaro::ParseOptions options = makeGateOptions();
    return options;
}

bool onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}
} // namespace

//==============================================================================
PelmorProcessor::PelmorProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateType, createLayout())
{
    attackParam = parameters.getRawParameterValue (ParamIDs::attack);
    releaseParam = parameters.getRawParameterValue (ParamIDs::release);
    lengthParam = parameters.getRawParameterValue (ParamIDs::length);
    swingParam = parameters.getRawParameterValue (ParamIDs::swing);
    driftParam = parameters.getRawParameterValue (ParamIDs::drift);
    driftVaryParam = parameters.getRawParameterValue (ParamIDs::driftVary);
    mixParam = parameters.getRawParameterValue (ParamIDs::mix);
    stereoParam = parameters.getRawParameterValue (ParamIDs::stereo);
    filterParam = parameters.getRawParameterValue (ParamIDs::filter);
    midiOutParam = parameters.getRawParameterValue (ParamIDs::midiOut);
    cycleParam = parameters.getRawParameterValue (ParamIDs::cycle);
    bypassParam = parameters.getRawParameterValue (ParamIDs::bypass);
    auditionParam = parameters.getRawParameterValue (ParamIDs::audition);
    syncParam = parameters.getRawParameterValue (ParamIDs::sync);
    tempoParam = parameters.getRawParameterValue (ParamIDs::tempo);
    evolveParam = parameters.getRawParameterValue (ParamIDs::evolve);
    triggerParam = parameters.getRawParameterValue (ParamIDs::trigger);

    if (! parameters.state.hasProperty (patternProperty))
        parameters.state.setProperty (patternProperty, defaultPattern, nullptr);

    compilePattern();
    userPresets = loadUserPresets();
    startTimer (25);
}

PelmorProcessor::~PelmorProcessor()
{
    stopTimer();
    engine.releaseRetired();
}

//==============================================================================
const juce::String PelmorProcessor::getName() const { return "Pelmor"; }

double PelmorProcessor::getTailLengthSeconds() const { return 0.0; }
bool PelmorProcessor::acceptsMidi() const { return true; }
bool PelmorProcessor::producesMidi() const { return true; }

juce::AudioProcessorEditor* PelmorProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool PelmorProcessor::hasEditor() const { return true; }

int PelmorProcessor::getNumPrograms() { return 1; }
int PelmorProcessor::getCurrentProgram() { return 0; }
void PelmorProcessor::setCurrentProgram (int) {}
// VST 3 validators reject a program without a name.
const juce::String PelmorProcessor::getProgramName (int) { return "Default"; }
void PelmorProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
void PelmorProcessor::prepareToPlay (double sampleRate, int)
{
    engine.prepare (sampleRate);
    auditionGenerator.prepare (sampleRate);
}

void PelmorProcessor::releaseResources() {}

bool PelmorProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();
    return input == output
           && (output == juce::AudioChannelSet::mono() || output == juce::AudioChannelSet::stereo());
}

void PelmorProcessor::sendMidiNoteOff (juce::MidiBuffer& midi, int samplePosition) noexcept
{
    const juce::uint8 noteOff[] = { 0x80, (juce::uint8)gateNote, 0 };
    midi.addEvent (noteOff, 3, samplePosition);
    midiNoteIsOn = false;
}

void PelmorProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    const auto numSamples = buffer.getNumSamples();

    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    // Tempo: the host's while it supplies one, else the "tempo" parameter with
    // free-running time. Non-finite host numbers count as missing, and so does a
    // missing position: restarting every block from 0 would stutter.
    GateEngine::TempoInfo tempo;
    auto fromHost = false;

    if (choiceIndex (readParameter (syncParam, ParamDefaults::sync), syncChoices.size()) == 0)
    {
        if (auto* playHead = getPlayHead())
        {
            if (const auto position = playHead->getPosition())
            {
                if (const auto bpm = position->getBpm(); bpm.hasValue() && std::isfinite (*bpm))
                {
                    tempo.bpm = *bpm;
                    fromHost = true;
                }

                if (const auto ppq = position->getPpqPosition(); ppq.hasValue() && std::isfinite (*ppq))
                {
                    tempo.ppqPosition = *ppq;
                    tempo.isPlaying = position->getIsPlaying();
                }
            }
        }
    }

    if (! fromHost)
    {
        tempo.bpm = readParameter (tempoParam, ParamDefaults::tempo);
        tempo.isPlaying = false;
    }

    bpmFromHost.store (fromHost, std::memory_order_relaxed);
    currentBpm.store (tempo.bpm, std::memory_order_relaxed);

    const auto trigger = choiceIndex (readParameter (triggerParam, ParamDefaults::trigger), triggerChoices.size());

    // Back to free running after MIDI triggers: cycles line up with beat 0 again.
    if (trigger == 0 && lastTriggerChoice == 1)
        engine.resetCycleOrigin();
    lastTriggerChoice = trigger;

    if (trigger == 1)
    {
        for (const auto event : midi)
        {
            if (event.numBytes >= 3 && (event.data[0] & 0xf0) == 0x90 && event.data[2] > 0)
            {
                engine.triggerSample = event.samplePosition;
                break;
            }
        }
    }

    const auto audition = choiceIndex (readParameter (auditionParam, ParamDefaults::audition), auditionChoices.size());

    if (audition != 0 && numSamples > 0)
        auditionGenerator.render (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples, audition);

    GateEngine::BlockParams params;
    params.attackMs = readParameter (attackParam, ParamDefaults::attack);
    params.releaseMs = readParameter (releaseParam, ParamDefaults::release);
    params.length = readParameter (lengthParam, ParamDefaults::length);
    params.mix = readParameter (mixParam, ParamDefaults::mix);
    params.swing = readParameter (swingParam, ParamDefaults::swing);
    params.drift = readParameter (driftParam, ParamDefaults::drift);
    params.stereo = readParameter (stereoParam, ParamDefaults::stereo);
    params.filter = readParameter (filterParam, ParamDefaults::filter);
    params.driftVary = isOn (readParameter (driftVaryParam, ParamDefaults::driftVary));
    params.bypass = isOn (readParameter (bypassParam, ParamDefaults::bypass));
    params.beatsPerCycle = beatsPerCycleFor (readParameter (cycleParam, ParamDefaults::cycle));

    engine.process (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), numSamples, tempo, params);

    midi.clear();

    if (isOn (readParameter (midiOutParam, ParamDefaults::midiOut)))
    {
        for (int i = 0; i < engine.edgeCount; ++i)
        {
            const auto& edge = engine.edges[i];

            if (edge.gateOn && ! midiNoteIsOn)
            {
                const juce::uint8 noteOn[] = { 0x90, (juce::uint8)gateNote, gateVelocity };
                midi.addEvent (noteOn, 3, edge.sample);
                midiNoteIsOn = true;
            }
            else if (! edge.gateOn && midiNoteIsOn)
            {
                sendMidiNoteOff (midi, edge.sample);
            }
        }
    }
    else if (midiNoteIsOn)
    {
        sendMidiNoteOff (midi, 0);
    }
}

void PelmorProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    for (auto channel = getTotalNumInputChannels(); channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, buffer.getNumSamples());

    midi.clear();

    if (midiNoteIsOn)
        sendMidiNoteOff (midi, 0);
}

//==============================================================================
juce::String PelmorProcessor::getPatternText() const
{
    const juce::ScopedLock lock (stateLock);
    return parameters.state.getProperty (patternProperty).toString();
}

bool PelmorProcessor::storePatternText (const juce::String& text)
{
    const juce::ScopedLock lock (stateLock);
    auto& state = parameters.state;
    const auto changed = ! state.hasProperty (patternProperty) || state.getProperty (patternProperty).toString() != text;
    state.setProperty (patternProperty, text, nullptr);
    return changed;
}

void PelmorProcessor::setPatternText (const juce::String& text)
{
    const auto changed = storePatternText (text);
    compilePattern();

    // The text is state the host cannot see; without this a typed pattern would
    // not mark the host's project as modified.
    if (changed)
        updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

vessaro::CompileResult PelmorProcessor::compileAndHandOver()
{
    const auto text = parameters.state.getProperty (patternProperty).toString().toStdString();
    auto result = vessaro::compile (text, gateOptions());

    if (result.ok)
        engine.setPattern (std::make_unique<vessaro::Pattern> (result.pattern), -1);

    return result;
}

void PelmorProcessor::publish (const vessaro::CompileResult& result)
{
    if (result.ok)
    {
        parseErrorMessage = {};
        parseErrorPosition = -1;
        currentPattern = std::make_shared<const vessaro::Pattern> (result.pattern);
    }
    else
    {
        parseErrorMessage = juce::String::fromUTF8 (result.error.data(), (int)result.error.size());
        parseErrorPosition = (int)result.errorOffset;
    }
}

void PelmorProcessor::compilePattern()
{
    vessaro::CompileResult result;
    {
        const juce::ScopedLock lock (stateLock);
        result = compileAndHandOver();
        // This compile is newer than any restore still waiting to be shown.
        restoredCompile.reset();
    }
    publish (result);
}

void PelmorProcessor::setParameterValue (const char* parameterID, float plainValue)
{
    if (auto* parameter = parameters.getParameter (parameterID))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
        parameter->endChangeGesture();
    }
}

void PelmorProcessor::applyPreset (const Preset& preset)
{
    setParameterValue (ParamIDs::attack, preset.attack);
    setParameterValue (ParamIDs::release, preset.release);
    setParameterValue (ParamIDs::length, preset.length);
    setParameterValue (ParamIDs::swing, preset.swing);
    setParameterValue (ParamIDs::drift, preset.drift);
    setParameterValue (ParamIDs::driftVary, preset.driftVary ? 1.0f : 0.0f);
    setParameterValue (ParamIDs::mix, preset.mix);
    setParameterValue (ParamIDs::cycle, static_cast<float> (preset.cycle));
    setPatternText (preset.pattern);
}

Preset PelmorProcessor::makeUserPreset (const juce::String& name) const
{
    // A host can leave "nan" in a parameter; the preset takes the default then,
    // as the audio thread does, rather than writing a value no file can hold.
    Preset preset;
    preset.category = "User";
    preset.name = name;
    preset.pattern = getPatternText();
    preset.attack = readParameter (attackParam, ParamDefaults::attack);
    preset.release = readParameter (releaseParam, ParamDefaults::release);
    preset.length = readParameter (lengthParam, ParamDefaults::length);
    preset.swing = readParameter (swingParam, ParamDefaults::swing);
    preset.drift = readParameter (driftParam, ParamDefaults::drift);
    preset.mix = readParameter (mixParam, ParamDefaults::mix);
    preset.cycle = juce::roundToInt (readParameter (cycleParam, ParamDefaults::cycle));
    preset.driftVary = isOn (readParameter (driftVaryParam, ParamDefaults::driftVary));
    return preset;
}

//==============================================================================
void PelmorProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::ValueTree copy;
    {
        const juce::ScopedLock lock (stateLock);
        copy = parameters.copyState();
    }

    if (auto xml = copy.createXml())
        copyXmlToBinary (*xml, destData);
}

void PelmorProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    // Compared without regard to case; XmlElement::hasTagName would assert on "state".
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return;

    // Rebuilt under our own type, so that a root written as "state" is saved
    // back as "STATE".
    juce::ValueTree restored (stateType);
    restored.copyPropertiesAndChildrenFrom (juce::ValueTree::fromXml (*xml), nullptr);

    // The engine takes the restored pattern at once, on this thread, so that a
    // render right after a restore already plays it. What the editor reads is only
    // ever written on the message thread, so a restore from elsewhere leaves its
    // outcome for the timer.
    std::optional<vessaro::CompileResult> result;
    {
        const juce::ScopedLock lock (stateLock);
        parameters.replaceState (restored);
        auto compiled = compileAndHandOver();

        if (onMessageThread())
            result = std::move (compiled);
        else
            restoredCompile = std::move (compiled);
    }

    if (result.has_value())
    {
        publish (*result);
        // An open editor then shows the restored text instead of typing over it.
        ++changeCounter;
    }
}

void PelmorProcessor::timerCallback()
{
    std::optional<vessaro::CompileResult> restored;
    {
        const juce::ScopedLock lock (stateLock);
        restored.swap (restoredCompile);
    }

    if (restored.has_value())
    {
        publish (*restored);
        ++changeCounter;
    }
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PelmorProcessor();
}
