// Run under the thread sanitizer: an audio thread renders blocks while the
// message thread changes the pattern and evolves it, and a host thread saves
// and restores state.
#include "ProcessorHarness.h"
#include "ProcessorTestAccess.h"

#include <atomic>
#include <thread>

using namespace pelmortest;

// Three threads share one processor: audio renders an impulse in every block, a host thread saves,
// restores and moves swing, and the test's own thread edits and ticks. Evolve 1 means every cycle,
// and cycle 0 means one beat.
TEST (Threads, RenderingTypingAndStateRestoresDoNotRace)
{
    PelmorProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    p.setParameterValue (ParamIDs::midiOut, 1.0f);
    p.setParameterValue (ParamIDs::cycle, 0.0f);
    p.setParameterValue (ParamIDs::evolve, 1.0f); // every cycle

    PelmorProcessor other;
    other.setPatternText ("x x ~ x");
    other.setParameterValue (ParamIDs::mix, 0.5f);
    const auto otherState = saveState (other);

    std::atomic<bool> stop{ false };
    std::atomic<long> blocks{ 0 }, restores{ 0 };

    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        while (! stop.load())
        {
            buffer.clear();
            buffer.setSample (0, 0, 1.0f);
            midi.clear();
            p.processBlock (buffer, midi);
            blocks.fetch_add (1);
            // Displays read these on the message thread.
            (void) p.currentBpm.load (std::memory_order_relaxed);
        } });

    std::thread host ([&]
                      {
        while (! stop.load())
        {
            auto saved = saveState (p);
            // Restoring another state and then the one just saved keeps the processor near its own
            // settings while still exercising both paths.
            p.setStateInformation (otherState.getData(), (int) otherState.getSize());
            p.setStateInformation (saved.getData(), (int) saved.getSize());
            p.parameters.getParameter (ParamIDs::swing)->setValueNotifyingHost (0.25f);
            restores.fetch_add (1);
            juce::Thread::sleep (1);
        } });

    const char* patterns[] = { "x ~ x [x x]", "x x x", "<x [x x]>", "x [", "" };
    const auto end = juce::Time::getMillisecondCounter() + 1500;
    for (int i = 0; juce::Time::getMillisecondCounter() < end; ++i)
    {
        // Over eight turns: i = 0 and 4 set the next text, failing "x [" and empty text included;
        // i = 1 and 5 mutate; i = 2 undoes; the others only tick and read.
        if (i % 4 == 0)
            p.setPatternText (patterns[(i / 4) % std::size (patterns)]);
        else if (i % 4 == 1)
            p.mutate (i % 8);
        else if (i % 8 == 2)
            p.undo();
        // The timer tick is run by hand as well as by the message loop, so its work overlaps
        // rendering more often.
        ProcessorTestAccess::tick (p);
        (void)p.cyclesUntilEvolve();
        (void)p.getPatternText();
        (void)p.parseErrorMessage.length();
        (void)p.currentPattern;
        (void)p.changeCounter.load();
        (void)p.engine.lastCycleIndex.load();
        runMessageLoop (5);
    }

    stop.store (true);
    audio.join();
    host.join();
    runMessageLoop (50);

    // The lower bounds show that every thread actually made progress, so the lack of a race report
    // means something.
    EXPECT_GT (blocks.load(), 100);
    EXPECT_GT (restores.load(), 10);
    EXPECT_GT (p.changeCounter.load(), 0);
}

// The audio thread renders silence while the message thread ticks; at least one evolution must
// reach the change counter and leave an undo entry.
TEST (Threads, EvolutionFollowsBlocksRenderedOnAnotherThread)
{
    PelmorProcessor p;
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);
    p.setParameterValue (ParamIDs::cycle, 0.0f);
    p.setParameterValue (ParamIDs::evolve, 1.0f);

    std::atomic<bool> stop{ false };
    std::thread audio ([&]
                       {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            buffer.clear();
            midi.clear();
            p.processBlock (buffer, midi);
            // Yields the thread so the message thread also gets time to tick between blocks.
            juce::Thread::sleep (0);
        } });

    const auto end = juce::Time::getMillisecondCounter() + 1000;
    while (juce::Time::getMillisecondCounter() < end)
    {
        ProcessorTestAccess::tick (p);
        (void)p.cyclesUntilEvolve();
        runMessageLoop (1);
    }

    stop.store (true);
    audio.join();

    EXPECT_GT (p.changeCounter.load(), 0);
    EXPECT_FALSE (p.undoHistory.empty());
}
