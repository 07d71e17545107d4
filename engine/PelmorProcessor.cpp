#include "PelmorProcessor.h"

#include "HostTempo.h"
#include "PelmorBinaryData.h"
#include "PelmorEditor.h"
#include "SafeXml.h"

#include <Compile.h>
#include <Mutation.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

namespace
{
const juce::Identifier stateType{ "STATE" };
const juce::Identifier patternProperty{ "pattern" };
constexpr const char* defaultPattern = "x ~ x [x x]";
constexpr int gateNote = 60;
constexpr juce::uint8 gateVelocity = 100;
constexpr size_t undoLimit = 64;
// The share of a cycle from which the next cycle's evolution is prepared.
constexpr double evolvePhase = 0.8;

// Looked up by the word itself: a word can be as long as the whole text.
using RefusalTable = std::map<std::string, std::string, std::less<>>;

std::string lookupRefusal (const RefusalTable& table, std::string_view verb)
{
    const auto found = table.find (verb);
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

// JUCE's XML state block: "VC2!", a 32-bit little-endian byte count, the text.
constexpr char stateMagic[] = { 'V', 'C', '2', '!' };
constexpr int stateHeaderBytes = 8;

// A state is two levels deep, a root and its parameters; a few megabytes of
// pattern text restore, so the size cap is generous.
const safexml::Limits stateLimits{ .maxBytes = 32 * 1024 * 1024, .maxDepth = 4 };

// The XML inside a state block, read as JUCE's own reader delimits it (the
// smaller of the byte count and the data, up to a zero byte) but with the
// guarded reader; nothing for anything else.
std::optional<safexml::Element> readStateBlock (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= stateHeaderBytes)
        return std::nullopt;

    const auto* bytes = static_cast<const char*> (data);
    if (std::memcmp (bytes, stateMagic, sizeof (stateMagic)) != 0)
        return std::nullopt;

    const auto count = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    if (count <= 0)
        return std::nullopt;

    std::string_view text (bytes + stateHeaderBytes, (size_t)std::min (count, sizeInBytes - stateHeaderBytes));
    text = text.substr (0, text.find ('\0'));
    return safexml::parse (text, stateLimits);
}

// The value a parameter settles on: JUCE's parameter state takes a restored
// value to 0..1 and back twice, and on a skewed range each pass can move it by
// a rounding step. A settled value passes unchanged, so that what a restore
// installs is what the next save writes and the restore after it reads back.
float settledValue (const juce::RangedAudioParameter& parameter, float plainValue)
{
    auto value = plainValue;

    for (int pass = 0; pass < 8; ++pass)
    {
        const auto next = parameter.convertFrom0to1 (parameter.convertTo0to1 (value));
        if (next == value)
            break;
        value = next;
    }

    return value;
}

void appendParam (juce::ValueTree& state, const juce::RangedAudioParameter& parameter, float plainValue)
{
    juce::ValueTree param ("PARAM");
    param.setProperty ("id", parameter.getParameterID(), nullptr);
    param.setProperty ("value", settledValue (parameter, plainValue), nullptr);
    state.appendChild (param, nullptr);
}

// A saved plain value: the whole text one finite number, else nothing.
std::optional<float> readPlainValue (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t\r\n");
    const auto last = text.find_last_not_of (" \t\r\n");
    if (first == std::string::npos)
        return std::nullopt;

    double value = 0.0;
    const auto* begin = text.data() + first;
    const auto* end = text.data() + last + 1;
    const auto [stop, error] = std::from_chars (begin, end, value);

    if (error != std::errc() || stop != end || ! std::isfinite (value))
        return std::nullopt;

    constexpr double largest = std::numeric_limits<float>::max();
    return static_cast<float> (std::clamp (value, -largest, largest));
}

bool onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

juce::String fromUtf8 (const std::string& bytes)
{
    return juce::String::fromUTF8 (bytes.data(), (int)bytes.size());
}

// The gate supplies no note mapping, reference or frozen definitions, so the
// melodic kinds leave its patterns as they are.
std::string mutateText (const std::string& text, uint32_t seed, int kind, vessaro::MutationScratch& scratch)
{
    static const vessaro::MutationContext noContext;
    return vessaro::mutate (text, seed, kind, noContext, scratch);
}
} // namespace

//==============================================================================
PelmorProcessor::PelmorProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, stateType, createLayout()),
      finiteGuard (*this)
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

PelmorProcessor::FiniteGuard::FiniteGuard (juce::AudioProcessor& p)
    : processor (p)
{
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);
}

PelmorProcessor::FiniteGuard::~FiniteGuard()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

void PelmorProcessor::FiniteGuard::parameterValueChanged (int index, float newValue)
{
    // Added after the parameter state's own listeners, so called before them:
    // they read the parameter after this has put it back to its default.
    if (auto* parameter = processor.getParameters()[index])
        if (! std::isfinite (newValue) || ! std::isfinite (parameter->getValue()))
            parameter->setValueNotifyingHost (parameter->getDefaultValue());
}

//==============================================================================
const juce::String PelmorProcessor::getName() const { return "Pelmor"; }

double PelmorProcessor::getTailLengthSeconds() const { return 0.0; }
bool PelmorProcessor::acceptsMidi() const { return true; }
bool PelmorProcessor::producesMidi() const { return true; }

juce::AudioProcessorEditor* PelmorProcessor::createEditor()
{
    return new PelmorEditor (*this);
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

    // Tempo: the host's while it supplies a usable one (hosttempo::usableBpm),
    // else the "tempo" parameter with free-running time. A missing position
    // counts as missing too: restarting every block from 0 would stutter.
    GateEngine::TempoInfo tempo;
    auto fromHost = false;

    if (choiceIndex (readParameter (syncParam, ParamDefaults::sync), syncChoices.size()) == 0)
    {
        if (auto* playHead = getPlayHead())
        {
            if (const auto position = playHead->getPosition())
            {
                if (const auto bpm = position->getBpm(); bpm.hasValue())
                {
                    if (const auto usable = hosttempo::usableBpm (*bpm))
                    {
                        tempo.bpm = *usable;
                        fromHost = true;
                    }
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
    // Compiled from the tree's own bytes: a restored text can be megabytes long.
    const auto text = parameters.state.getProperty (patternProperty).toString();
    auto result = vessaro::compile (std::string_view (text.toRawUTF8()), gateOptions());

    if (result.ok)
    {
        committedPattern = std::make_shared<const vessaro::Pattern> (result.pattern);
        engine.setPattern (std::make_unique<vessaro::Pattern> (result.pattern), -1);
        evolutionInEngine = false; // the hand-over above replaced it
    }
    else
    {
        // The gate goes on with the last pattern that compiled, not with an
        // evolution of it that will now never be committed.
        withdrawEvolutionFromEngine();
    }

    return result;
}

void PelmorProcessor::withdrawEvolutionFromEngine()
{
    if (! evolutionInEngine)
        return;

    evolutionInEngine = false;

    // Handing the committed pattern over again replaces the evolution while it
    // waits, and takes it back should the audio thread have switched to it a
    // moment ago.
    if (committedPattern != nullptr)
        engine.setPattern (std::make_unique<vessaro::Pattern> (*committedPattern), -1);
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
    std::optional<vessaro::CompileResult> restored;
    {
        const juce::ScopedLock lock (stateLock);
        result = compileAndHandOver();
        // This compile is newer than any restore still waiting to be shown.
        restored.swap (restoredCompile);
    }

    // Whatever set the text, an evolution of the text before it no longer
    // applies; the compile above has replaced or withdrawn it in the engine.
    pendingEvolveCycle = -1;

    // A restore the engine took keeps playing when this text fails, so it is
    // what the editor shows.
    if (restored.has_value())
        publish (*restored);
    publish (result);
}

void PelmorProcessor::setParameterValue (const char* parameterID, float plainValue)
{
    if (auto* parameter = parameters.getParameter (parameterID))
    {
        const auto normalised = std::isfinite (plainValue) ? parameter->convertTo0to1 (plainValue) : parameter->getDefaultValue();
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    }
}

void PelmorProcessor::applyPreset (const Preset& preset)
{
    // Undo takes a preset back like any other change of the text.
    const auto replaced = getPatternText();
    if (preset.pattern != replaced)
        pushUndo (replaced);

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
    // JUCE's XML reader can hang, overflow the stack or throw on a crafted
    // block, so the block is read with the guarded reader instead. The tree it
    // reads goes before the pattern is compiled, so that a long text is not
    // held three times at once.
    const auto restored = [&]() -> std::optional<juce::ValueTree>
    {
        const auto xml = readStateBlock (data, sizeInBytes);

        // The root's name is compared without regard to case.
        if (! xml.has_value() || ! fromUtf8 (xml->tag).equalsIgnoreCase (stateType.toString()))
            return std::nullopt;

        return stateFromXml (*xml);
    }();

    if (! restored.has_value())
        return;

    // The engine takes the restored pattern at once, on this thread, so that a
    // render right after a restore already plays it. What the editor reads is only
    // ever written on the message thread, so a restore from elsewhere leaves its
    // outcome for the timer.
    std::optional<vessaro::CompileResult> result;
    {
        const juce::ScopedLock lock (stateLock);
        parameters.replaceState (*restored);
        auto compiled = compileAndHandOver();

        if (onMessageThread())
        {
            result = std::move (compiled);
            // Newer than a restore from another thread still waiting to be shown.
            restoredCompile.reset();
        }
        else
            restoredCompile = std::move (compiled);
    }

    if (result.has_value())
    {
        publish (*result);
        // An open editor then shows the restored text instead of typing over it.
        ++changeCounter;
        pendingEvolveCycle = -1; // the restore has replaced or withdrawn it in the engine
    }
}

juce::ValueTree PelmorProcessor::stateFromXml (const safexml::Element& root) const
{
    // Only what this processor knows is taken: the pattern text and one value
    // per known parameter, in the order saved. Anything else in the block is
    // dropped, so that saving again writes what was restored and nothing more.
    // Rebuilt under our own type, so that a root written as "state" is saved
    // back as "STATE".
    juce::ValueTree state (stateType);

    if (const auto* pattern = root.findAttribute (patternProperty.toString().toStdString()))
        state.setProperty (patternProperty, fromUtf8 (*pattern), nullptr);

    std::unordered_set<std::string> seen;

    for (const auto& child : root.children)
    {
        const auto* id = child.findAttribute ("id");

        if (child.tag != "PARAM" || id == nullptr || ! seen.insert (*id).second)
            continue;

        auto* parameter = parameters.getParameter (fromUtf8 (*id));
        if (parameter == nullptr)
            continue;

        // A value that is missing, unreadable or not finite is the default.
        const auto* text = child.findAttribute ("value");
        const auto value = text != nullptr ? readPlainValue (*text) : std::nullopt;

        appendParam (state, *parameter, value.value_or (parameter->convertFrom0to1 (parameter->getDefaultValue())));
    }

    // A parameter the block does not mention keeps its value, as JUCE's parameter
    // state would keep it; written out here, or the next save would leave it
    // without one.
    for (auto* param : getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (seen.insert (parameter->getParameterID().toStdString()).second)
                appendParam (state, *parameter, parameter->convertFrom0to1 (parameter->getValue()));

    return state;
}

//==============================================================================
void PelmorProcessor::pushUndo (const juce::String& text)
{
    undoHistory.push_back (text);
    if (undoHistory.size() > undoLimit)
        undoHistory.erase (undoHistory.begin());
}

void PelmorProcessor::undo()
{
    if (undoHistory.empty())
        return;

    const auto previous = undoHistory.back();
    undoHistory.pop_back();
    pendingEvolveCycle = -1;
    setPatternText (previous);
    ++changeCounter;
}

bool PelmorProcessor::mutate (int kind)
{
    const auto text = getPatternText();
    const auto current = text.toStdString();
    const auto mutated = mutateText (current, static_cast<uint32_t> (random.nextInt()), kind, mutationScratch);

    if (mutated == current)
        return false;

    pushUndo (text);
    setPatternText (fromUtf8 (mutated));
    ++changeCounter;
    return true;
}

int32_t PelmorProcessor::cyclesPerEvolution() const
{
    return cyclesPerEvolutionFor (readParameter (evolveParam, ParamDefaults::evolve));
}

int64_t PelmorProcessor::cyclesUntilEvolve() const
{
    const int64_t n = cyclesPerEvolution();
    if (n < 1)
        return -1;

    const auto next = engine.lastCycleIndex.load (std::memory_order_relaxed) + 1;
    const auto r = (next % n + n) % n;
    return r == 0 ? 0 : n - r;
}

void PelmorProcessor::cancelEvolution()
{
    pendingEvolveCycle = -1;
    const juce::ScopedLock lock (stateLock);
    withdrawEvolutionFromEngine();
}

void PelmorProcessor::timerCallback()
{
    // Nothing the audio thread replaced waits for an editor to be freed.
    engine.releaseRetired();

    std::optional<vessaro::CompileResult> restored;
    {
        const juce::ScopedLock lock (stateLock);
        restored.swap (restoredCompile);
    }

    if (restored.has_value())
    {
        publish (*restored);
        ++changeCounter;
        cancelEvolution();
    }

    const auto lastCycle = engine.lastCycleIndex.load (std::memory_order_relaxed);

    if (pendingEvolveCycle >= 0 && lastCycle >= pendingEvolveCycle)
    {
        commitEvolution();
        return;
    }

    if (cyclesPerEvolution() < 1)
    {
        if (pendingEvolveCycle >= 0)
            cancelEvolution();
        return;
    }

    scheduleEvolution (lastCycle);
}

void PelmorProcessor::commitEvolution()
{
    pendingEvolveCycle = -1;

    juce::String replaced;
    vessaro::CompileResult result;
    {
        const juce::ScopedLock lock (stateLock);

        // A restore from another thread came first and replaced it in the engine.
        if (! evolutionInEngine)
            return;

        evolutionInEngine = false;
        replaced = parameters.state.getProperty (patternProperty).toString();
        // The engine switched by itself at the cycle: nothing is handed over again.
        parameters.state.setProperty (patternProperty, pendingEvolvedPattern, nullptr);
        result = vessaro::compile (pendingEvolvedPattern.toStdString(), gateOptions());
        if (result.ok)
            committedPattern = std::make_shared<const vessaro::Pattern> (result.pattern);
    }

    pushUndo (replaced);
    publish (result);
    ++changeCounter;
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void PelmorProcessor::scheduleEvolution (int64_t lastCycle)
{
    const auto next = lastCycle + 1;
    // Read once: a host thread restoring a state may switch evolution off at any moment,
    // also after the tick's own check.
    const int64_t every = cyclesPerEvolution();

    if (every < 1
        || ! engine.running.load (std::memory_order_relaxed)
        || next == pendingEvolveCycle
        || next % every != 0
        || engine.lastPhase.load (std::memory_order_relaxed) < evolvePhase)
        return;

    const auto text = getPatternText();
    const auto current = text.toStdString();
    const auto evolved = mutateText (current, static_cast<uint32_t> (random.nextInt()), vessaro::surpriseMe, mutationScratch);

    // Failing attempts leave it to the following ticks, each with a new seed.
    if (evolved == current)
        return;

    auto result = vessaro::compile (evolved, gateOptions());
    if (! result.ok)
        return;

    {
        const juce::ScopedLock lock (stateLock);

        // A restore from another thread set a new text while this one was mutated.
        if (restoredCompile.has_value() || parameters.state.getProperty (patternProperty).toString() != text)
            return;

        engine.setPattern (std::make_unique<vessaro::Pattern> (std::move (result.pattern)), next);
        evolutionInEngine = true;
    }

    pendingEvolvedPattern = fromUtf8 (evolved);
    pendingEvolveCycle = next;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PelmorProcessor();
}
