// The audio processor that hosts and the standalone program create: parameters,
// the pattern text and its compile, block processing and the state blob.
#pragma once

#include "AuditionGenerator.h"
#include "GateEngine.h"
#include "Parameters.h"
#include "Presets.h"

#include <Mutation.h>
#include <Pattern.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace safexml
{
struct Element;
}

class PelmorProcessor : public juce::AudioProcessor,
                        private juce::Timer
{
public:
    PelmorProcessor();
    ~PelmorProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The host's own bypass: audio passes untouched, MIDI does not pass, and a
    // sounding gate note is ended.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    // Any thread the host chooses; see the .cpp for how they meet the message thread.
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Message thread.
    juce::String getPatternText() const;
    void setPatternText (const juce::String& text);
    void compilePattern();
    void setParameterValue (const char* parameterID, float plainValue);

    // Message thread. Sets the preset's eight parameters, one host gesture each,
    // and its pattern; changeCounter is left alone, the caller refreshes itself.
    void applyPreset (const Preset& preset);
    // Message thread. The current pattern and those eight settings, in "User".
    Preset makeUserPreset (const juce::String& name) const;

    // Message thread. Keeps a replaced pattern text, at most the newest 64.
    void pushUndo (const juce::String& text);
    // Message thread. Goes back to the newest kept text; there is no redo.
    void undo();
    // Message thread. Rewrites the pattern text by one kind of mutation; false
    // when the mutator found nothing to change.
    bool mutate (int kind);
    // Message thread. -1 while Evolve is off, else how many cycles lie between
    // the next cycle and the next evolved one (0: the next cycle evolves).
    int64_t cyclesUntilEvolve() const;

    juce::AudioProcessorValueTreeState parameters;

private:
    // Puts a parameter handed a value that is not a number, by any road (a
    // host, an editor, a restore), back to its default at once: saved states
    // and value texts never see one. Any thread that sets parameters.
    struct FiniteGuard : juce::AudioProcessorParameter::Listener
    {
        explicit FiniteGuard (juce::AudioProcessor& processor);
        ~FiniteGuard() override;
        void parameterValueChanged (int index, float newValue) override;
        void parameterGestureChanged (int, bool) override {}

        juce::AudioProcessor& processor;
    };
    FiniteGuard finiteGuard;

public:
    GateEngine engine;
    AuditionGenerator auditionGenerator;

private:
    static juce::AudioProcessorValueTreeState::ParameterLayout createLayout();
    void timerCallback() override;
    // Sets the tree's "pattern" property; true when the text changed.
    bool storePatternText (const juce::String& text);
    // The state tree a restore installs, built from a guarded read of its XML.
    juce::ValueTree stateFromXml (const safexml::Element& root) const;
    void sendMidiNoteOff (juce::MidiBuffer& midi, int samplePosition) noexcept;

    std::atomic<float>* attackParam = nullptr;
    std::atomic<float>* releaseParam = nullptr;
    std::atomic<float>* lengthParam = nullptr;
    std::atomic<float>* swingParam = nullptr;
    std::atomic<float>* driftParam = nullptr;
    std::atomic<float>* driftVaryParam = nullptr;
    std::atomic<float>* mixParam = nullptr;
    std::atomic<float>* stereoParam = nullptr;
    std::atomic<float>* filterParam = nullptr;
    std::atomic<float>* midiOutParam = nullptr;

    bool midiNoteIsOn = false; // audio thread only

    std::atomic<float>* cycleParam = nullptr;
    std::atomic<float>* bypassParam = nullptr;
    std::atomic<float>* auditionParam = nullptr;
    std::atomic<float>* syncParam = nullptr;
    std::atomic<float>* tempoParam = nullptr;
    std::atomic<float>* evolveParam = nullptr;
    std::atomic<float>* triggerParam = nullptr;

public:
    // Written by the audio thread every block; read elsewhere for display only.
    std::atomic<double> currentBpm{ 120.0 };
    std::atomic<bool> bpmFromHost{ false };

    // The outcome of the last compile. Written and read on the message thread only.
    juce::String parseErrorMessage;
    int parseErrorPosition = -1;
    std::shared_ptr<const vessaro::Pattern> currentPattern;

    // Raised whenever the pattern text changes other than by setPatternText, so
    // that an open editor copies the new text into its field. Message thread.
    std::atomic<int> changeCounter{ 0 };

    // Pattern texts that undo goes back to, oldest first. Message thread.
    std::vector<juce::String> undoHistory;

    // The user presets as loadUserPresets gave them at construction; the editor
    // replaces the list after a successful save. Message thread.
    std::vector<Preset> userPresets;

private:
    friend struct ProcessorTestAccess; // tests drive the timer by hand

    // Draws the seed of every mutation and evolution. Message thread.
    juce::Random random;
    // The mutator's working memory, kept by the processor so that it goes when the
    // processor goes. Message thread.
    vessaro::MutationScratch mutationScratch;
    // The evolved text the engine holds for pendingEvolveCycle; -1: none
    // scheduled. Message thread.
    juce::String pendingEvolvedPattern;
    int64_t pendingEvolveCycle = -1;

    // Guards the state tree and the hand-over of compiled patterns to the engine
    // between the message thread and the host's threads; the audio thread never
    // takes it.
    juce::CriticalSection stateLock;
    // The compile of a restore that arrived off the message thread, waiting to be
    // shown there. Guarded by stateLock.
    std::optional<vessaro::CompileResult> restoredCompile;
    // The pattern last handed to the engine to take at once: what it goes back to
    // when an evolution waiting in its pending slot is withdrawn. Guarded by stateLock.
    std::shared_ptr<const vessaro::Pattern> committedPattern;
    // Whether the engine holds an evolution that nothing has committed, replaced
    // or withdrawn yet. Guarded by stateLock.
    bool evolutionInEngine = false;

    // The "trigger" choice of the last block. Audio thread only.
    int lastTriggerChoice = 0;

    // Caller holds stateLock: compiles the tree's text and hands a success to the
    // engine; a failure withdraws an evolution waiting there.
    vessaro::CompileResult compileAndHandOver();
    // Caller holds stateLock: the engine goes back to the committed pattern when
    // it still holds an uncommitted evolution.
    void withdrawEvolutionFromEngine();
    // Message thread: drops a scheduled evolution, in the engine too.
    void cancelEvolution();
    // Message thread: the commit and scheduling steps of the timer.
    void commitEvolution();
    void scheduleEvolution (int64_t lastCycle);
    // Message thread: makes a compile's outcome what the editor shows.
    void publish (const vessaro::CompileResult& result);
    int32_t cyclesPerEvolution() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PelmorProcessor)
};
